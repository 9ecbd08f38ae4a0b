// Billing address of a payment: sixteen optional texts. Shared by reference between the records that hold it
// (std::shared_ptr<const PLBillingAddress>); immutable after construction, so safe to read from any thread.
//
// JSON: every key is written, an absent member as null; reading accepts missing or null keys, fails with
// typeMismatch for a non-string value and ignores unknown keys.
#pragma once

#include <array>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/TextValues.h"

namespace pelora {

class PELORA_EXPORT PLBillingAddress {
 public:
  using OptString = std::optional<std::string>;

  PLBillingAddress(OptString firstName, OptString lastName, OptString country, OptString state, OptString county,
                   OptString city, OptString address, OptString addressLine2, OptString addressLine3, OptString zip,
                   OptString addressMatch, OptString email, OptString phone, OptString cell, OptString homePhone,
                   OptString workPhone);
  virtual ~PLBillingAddress() = default;

  const OptString& firstName() const { return v_[0]; }
  const OptString& lastName() const { return v_[1]; }
  const OptString& country() const { return v_[2]; }
  const OptString& state() const { return v_[3]; }
  const OptString& county() const { return v_[4]; }
  const OptString& city() const { return v_[5]; }
  const OptString& address() const { return v_[6]; }
  const OptString& addressLine2() const { return v_[7]; }
  const OptString& addressLine3() const { return v_[8]; }
  const OptString& zip() const { return v_[9]; }
  const OptString& addressMatch() const { return v_[10]; }
  const OptString& email() const { return v_[11]; }
  const OptString& phone() const { return v_[12]; }
  const OptString& cell() const { return v_[13]; }
  const OptString& homePhone() const { return v_[14]; }
  const OptString& workPhone() const { return v_[15]; }

  virtual nlohmann::json toJson() const;
  // Throws DecodingError.
  static std::shared_ptr<const PLBillingAddress> fromJson(const nlohmann::json& j);

  static const std::array<const char*, 16> kKeys;

 protected:
  explicit PLBillingAddress(detail::TextValues<16> values) : v_(std::move(values)) {}

 private:
  detail::TextValues<16> v_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const PLBillingAddress& a);

}  // namespace pelora
