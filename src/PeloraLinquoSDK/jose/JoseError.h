#pragma once

#include <stdexcept>
#include <string>

namespace pelora {

// The error of the JOSE component underneath the kit's own JWE code: JWK reading and conversion, base64url,
// compact JWE "dir"/"RSA-OAEP-256", compact JWS, AES-GCM, random bytes. The text says what failed; it never
// carries key material.
class JoseError : public std::runtime_error {
 public:
  explicit JoseError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace pelora
