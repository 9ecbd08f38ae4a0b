// Turns a request record into the parameter object of a gateway request.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace pelora {

// The record's JSON form when it is a JSON object; absent otherwise or when writing it fails. Nulls written by the
// record's form stay null entries. Works for every record with `nlohmann::json toJson() const` (PLInput, PLUPOsInput,
// PLAPMsInput, PLUPOCreatePaymentInput, PLUPODeleteInput, ...). Callers send an empty object when it is absent.
// Text that is not valid UTF-8 is kept as it is here; the transport refuses to serialise it.
template <class Record>
std::optional<nlohmann::json> toDictionary(const Record& record) {
  try {
    nlohmann::json j = record.toJson();
    if (!j.is_object()) return std::nullopt;
    return j;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace pelora
