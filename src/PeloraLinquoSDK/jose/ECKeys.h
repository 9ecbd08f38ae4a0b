#pragma once

#include "PeloraLinquoSDK/jose/SecKey.h"

namespace pelora {

// Key types the engine can ask for. Printed as "rsa" / "ec" (part of an error text).
enum class KeyType { rsa, ec };
const char* toString(KeyType type);

// A key pair held in memory only: the per-transaction ephemeral key of the 3-D Secure engine.
struct ECKeys {
  SecKey publicKey;
  SecKey privateKey;
};

// A fresh random pair: EC P-256 for `ec`, RSA 2048 for `rsa`. Nothing is stored anywhere.
// Throws PlatformError("Could not generate Key pair for: ec" / "...rsa", 15).
ECKeys generateKeyPair(KeyType keyType);

}  // namespace pelora
