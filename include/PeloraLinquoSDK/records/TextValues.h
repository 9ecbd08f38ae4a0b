// Storage of the records whose members are all optional texts (addresses, user, merchant and descriptor details).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace pelora::detail {

template <std::size_t N>
using TextValues = std::array<std::optional<std::string>, N>;

}  // namespace pelora::detail
