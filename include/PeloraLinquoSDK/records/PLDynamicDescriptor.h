// Merchant name and phone sent as the dynamic descriptor. Value record; immutable.
// JSON: both keys written, absent as null; reading: keys optional, non-string fails (typeMismatch).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <array>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/TextValues.h"

namespace pelora {

class PELORA_EXPORT PLDynamicDescriptor {
 public:
  using OptString = std::optional<std::string>;

  PLDynamicDescriptor(OptString merchantName, OptString merchantPhone);

  const OptString& merchantName() const { return v_[0]; }
  const OptString& merchantPhone() const { return v_[1]; }

  nlohmann::json toJson() const;
  static PLDynamicDescriptor fromJson(const nlohmann::json& j);  // throws DecodingError

  bool operator==(const PLDynamicDescriptor&) const = default;

  static const std::array<const char*, 2> kKeys;

 private:
  explicit PLDynamicDescriptor(detail::TextValues<2> values) : v_(std::move(values)) {}
  detail::TextValues<2> v_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const PLDynamicDescriptor& d);

}  // namespace pelora
