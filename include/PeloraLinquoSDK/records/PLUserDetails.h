// Details of the paying user: ten optional texts. Value record; immutable after construction.
// JSON: every key written, absent as null; reading: keys optional, non-string fails (typeMismatch).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <array>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/TextValues.h"

namespace pelora {

class PELORA_EXPORT PLUserDetails {
 public:
  using OptString = std::optional<std::string>;

  PLUserDetails(OptString firstName, OptString lastName, OptString address, OptString zip, OptString state,
                OptString email, OptString phone, OptString city, OptString country, OptString county);

  const OptString& firstName() const { return v_[0]; }
  const OptString& lastName() const { return v_[1]; }
  const OptString& address() const { return v_[2]; }
  const OptString& zip() const { return v_[3]; }
  const OptString& state() const { return v_[4]; }
  const OptString& email() const { return v_[5]; }
  const OptString& phone() const { return v_[6]; }
  const OptString& city() const { return v_[7]; }
  const OptString& country() const { return v_[8]; }
  const OptString& county() const { return v_[9]; }

  nlohmann::json toJson() const;
  static PLUserDetails fromJson(const nlohmann::json& j);  // throws DecodingError

  bool operator==(const PLUserDetails&) const = default;

  static const std::array<const char*, 10> kKeys;

 private:
  explicit PLUserDetails(detail::TextValues<10> values) : v_(std::move(values)) {}
  detail::TextValues<10> v_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const PLUserDetails& d);

}  // namespace pelora
