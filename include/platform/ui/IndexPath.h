// A row's place in a table: its section and its row within the section.
#pragma once

#include <compare>

#include "PeloraLinquoSDK/Export.h"

namespace pelora::platform {

struct PELORA_EXPORT IndexPath {
  int section = 0;
  int row = 0;
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

}  // namespace pelora::platform
