// One directory server's public key as configured.
#pragma once

#include <string>

namespace pelora {

struct DSPublicKey {
  enum class Algorithm { rsa, ec };

  std::string directoryServerId;
  std::string publicKey;  // PEM text or bare base64, as configured
  Algorithm algorithm = Algorithm::rsa;

  bool operator==(const DSPublicKey&) const = default;
};

}  // namespace pelora
