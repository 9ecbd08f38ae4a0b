// Reads the checkout's two payment-method lists (saved and offered) from approved gateway answers, entry by entry.
//
// The list as a whole is refused when it is missing, is not an array, or has more entries than
// GatewaySettings::maxPaymentMethodRows(); the caller then ends the load with an error. Otherwise each entry is read
// with its record's strict reader: a malformed entry is left out and logged (by its index and the faulty key path,
// never a value, since saved entries hold card data), and its valid siblings stay. An entry whose own lists (fields,
// captions, list values) exceed the same bound is malformed. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/gateway/PLAPMsOutput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsOutput.h"

namespace pelora::methodlists {

template <class List>
struct Reading {
  std::optional<List> list;  // absent when the list was refused
  std::string refusal;       // why, when refused (names no value of the answer)
  std::size_t skipped = 0;   // malformed entries left out
};

Reading<PLUPOsOutput> readSavedMethods(const nlohmann::json& answer);
Reading<PLAPMsOutput> readOfferedMethods(const nlohmann::json& answer);

}  // namespace pelora::methodlists
