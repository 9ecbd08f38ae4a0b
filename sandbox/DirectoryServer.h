// The sandbox's directory server: owns the key whose public half the gateway hands out for 3-D Secure 2 cards,
// decrypts the device data ("encData") the kit made for it and checks the document's shape. It also owns the root
// certificate that anchors the ACS signing chain of its card scheme.
#pragma once

#include <string>
#include <vector>

#include "sandbox/Sandbox.h"
#include "sandbox/SandboxCrypto.h"

namespace pelora::sandbox {

class DirectoryServer {
 public:
  // `rsaKey`: the DS key is RSA 2048 (device data as RSA-OAEP-256), else EC P-256 (ECDH-ES).
  // `rsaAcsChain`: the ACS signing leaf is an RSA key (PS256), else EC (ES256).
  DirectoryServer(std::string id, bool rsaKey, bool rsaAcsChain);

  const std::string& id() const { return id_; }
  std::string keyType() const { return rsaKey_ ? "rsa" : "ec"; }
  // "<type>:<base64 DER>": SubjectPublicKeyInfo for EC, RSAPublicKey for RSA.
  std::string publicKeyText() const;
  const crypto::PKey& key() const { return key_; }
  const crypto::Cert& root() const { return root_; }
  // The ACS signing chain, leaf first, without the root (the "x5c" order), and the leaf's private key.
  const std::vector<crypto::Cert>& acsChain() const { return acsChain_; }
  const crypto::PKey& acsSigningKey() const { return acsKey_; }

  // Decrypts one compact JWE and checks the device-data document. Never throws.
  DeviceDataCheck check(const std::string& encData) const;

  // Problems in a device-data document (empty when it has the expected shape).
  static std::vector<std::string> documentProblems(const nlohmann::json& document);

 private:
  std::string id_;
  bool rsaKey_;
  crypto::PKey key_;
  crypto::Cert root_;
  std::vector<crypto::Cert> acsChain_;
  crypto::PKey acsKey_;
};

}  // namespace pelora::sandbox
