// Up to fifteen merchant custom fields (customField1 ... customField15). Value record; immutable.
// JSON: all fifteen keys written, absent as null; reading: keys optional, non-string fails (typeMismatch).
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <array>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/records/TextValues.h"

namespace pelora {

// Keeps fifteen optional texts in a single indexed store instead of fifteen separate members. The
// named accessors, the lookup by number and equality all work on that one store, and nothing
// declared here changes it after construction except assigning a whole record.
class PELORA_EXPORT PLMerchantDetails {
 public:
  using OptString = std::optional<std::string>;

  // Arguments are positional and all of one type, so a shifted argument still compiles and lands
  // in the wrong field; pass std::nullopt for each unused one.
  PLMerchantDetails(OptString customField1, OptString customField2, OptString customField3, OptString customField4,
                    OptString customField5, OptString customField6, OptString customField7, OptString customField8,
                    OptString customField9, OptString customField10, OptString customField11, OptString customField12,
                    OptString customField13, OptString customField14, OptString customField15);

  // Field `number`, 1 to 15; absent for any other number.
  const OptString& customField(std::size_t number) const;
  // Field numbers start at 1 but slots at 0, so field n is slot n - 1: customField10 reads v_[9]
  // and customField15 reads v_[14], the last slot.
  const OptString& customField1() const { return v_[0]; }
  const OptString& customField2() const { return v_[1]; }
  const OptString& customField3() const { return v_[2]; }
  const OptString& customField4() const { return v_[3]; }
  const OptString& customField5() const { return v_[4]; }
  const OptString& customField6() const { return v_[5]; }
  const OptString& customField7() const { return v_[6]; }
  const OptString& customField8() const { return v_[7]; }
  const OptString& customField9() const { return v_[8]; }
  const OptString& customField10() const { return v_[9]; }
  const OptString& customField11() const { return v_[10]; }
  const OptString& customField12() const { return v_[11]; }
  const OptString& customField13() const { return v_[12]; }
  const OptString& customField14() const { return v_[13]; }
  const OptString& customField15() const { return v_[14]; }

  nlohmann::json toJson() const;
  static PLMerchantDetails fromJson(const nlohmann::json& j);  // throws DecodingError

  // Compares v_, the only data member, so a new member would join the comparison automatically.
  bool operator==(const PLMerchantDetails&) const = default;

  static const std::array<const char*, 15> kKeys;

 private:
  // Private, so outside callers build a record from the fifteen arguments or through fromJson.
  explicit PLMerchantDetails(detail::TextValues<15> values) : v_(std::move(values)) {}
  detail::TextValues<15> v_;
};

PELORA_EXPORT void to_json(nlohmann::json& j, const PLMerchantDetails& d);

}  // namespace pelora
