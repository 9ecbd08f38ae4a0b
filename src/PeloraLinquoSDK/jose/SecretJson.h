#pragma once
// JSON text of values that carry secrets (a private JWK, a plaintext CReq).

#include <nlohmann/json_fwd.hpp>

#include "PeloraLinquoSDK/jose/SecretBytes.h"

namespace pelora {

// The compact JSON text of `value`, written straight into wiping memory (no intermediate string). Throws the JSON
// writer's error where dump() would (text that is not UTF-8).
SecretBytes dumpSecret(const nlohmann::json& value);

}  // namespace pelora
