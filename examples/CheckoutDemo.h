// The example host's checkout: one checkout run end to end by a scripted person, its result printed.
#pragma once

#include <string>

namespace pelora::example {

// Runs one checkout paying with a new card; true when it was approved, the screen closed and the host heard one
// result. The kit must be set up and pointed at the sandbox.
bool runCheckoutDemo(const std::string& cardNumber);

}  // namespace pelora::example
