// Shipping address of a payment: the first fourteen members of the billing address (no home or work phone).
// Shared by reference (std::shared_ptr<const PLShippingAddress>); immutable after construction.
//
// JSON: as the billing address, with fourteen keys.
#pragma once

#include <array>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/TextValues.h"

namespace pelora {

class PELORA_EXPORT PLShippingAddress {
 public:
  using OptString = std::optional<std::string>;

  PLShippingAddress(OptString firstName, OptString lastName, OptString country, OptString state, OptString county,
                    OptString city, OptString address, OptString addressLine2, OptString addressLine3, OptString zip,
                    OptString addressMatch, OptString email, OptString phone, OptString cell);
  virtual ~PLShippingAddress() = default;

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

  virtual nlohmann::json toJson() const;
  // Throws DecodingError.
  static std::shared_ptr<const PLShippingAddress> fromJson(const nlohmann::json& j);

  static const std::array<const char*, 14> kKeys;

 protected:
  explicit PLShippingAddress(detail::TextValues<14> values) : v_(std::move(values)) {}

 private:
  detail::TextValues<14> v_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const PLShippingAddress& a);

}  // namespace pelora
