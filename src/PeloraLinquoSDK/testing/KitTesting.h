// Test-only set-up of the kit's process-wide state. Kept out of the host-facing headers; only the kit's own tests,
// sandbox and benchmarks include it.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pelora {

// Puts the façade's state back to its start.
void resetPeloraLinquoForTesting();
// Forgets the card field's customization.
void resetPeloraFieldsForTesting();
// The host application's bundle identifier as the checkout sees it (nullptr restores the real source).
void setBundleIdentifierSourceForTesting(std::function<std::optional<std::string>()> source);
// The default colour back to "40C1AC".
void resetPeloraDefaultColorForTesting();

}  // namespace pelora
