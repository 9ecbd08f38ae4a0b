#pragma once

#include <string>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/SecKey.h"

namespace pelora {

// Imports a directory server's public key given as PEM text or bare base64 of DER.
// isEC: an EC P-256 SubjectPublicKeyInfo (the point must lie on P-256); otherwise an RSA key of at least 2048 bits
// (SubjectPublicKeyInfo or PKCS#1). Throws PlatformError: "Couldn't get data from PEM key: no data available after
// stripping headers" (14), "Invalid base 64 data" (14), the DER errors of publicKeyBits (15), "could not parse RSA Key"
// (15) when the key data is refused.
SecKey importPublicKey(const std::string& key, bool isEC);

// Drops the "-----BEGIN"/"-----END" lines and joins the rest. Throws PlatformError (14) when nothing is left.
std::string stripPEMArmor(const std::string& key);

// The raw key bits of a DER SubjectPublicKeyInfo (content of its last BIT STRING / OCTET STRING); a sequence of
// INTEGERs only is returned unchanged. Throws PlatformError (15): "Couldn't parse the ASN1 key data",
// "Invalid ASN1 Root node", "Invalid ASN1 structure".
Bytes publicKeyBits(const Bytes& der);

}  // namespace pelora
