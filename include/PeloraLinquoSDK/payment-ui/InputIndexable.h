// What the checkout needs of any row input: the table row that owns it, so the screen can find the row's cell again.
#pragma once

#include <optional>

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/IndexPath.h"

namespace pelora {

class PELORA_EXPORT InputIndexable {
 public:
  virtual ~InputIndexable() = default;
  // Empty outside the checkout table.
  virtual std::optional<platform::IndexPath> indexPath() const = 0;
  virtual void setIndexPath(std::optional<platform::IndexPath> indexPath) = 0;
};

}  // namespace pelora
