// A throw-away PKI for tests: a CA and certificates it issues, written as PEM files to a temporary directory that
// is removed with the object.
//
//   pelora::testsupport::TestPki pki;                        // CA + a server certificate for 127.0.0.1/localhost
//   pelora::platform::NetSettings::setExtraTrustAnchorsFile(pki.caCertPath());
//   LoopbackHttpsServer server(pki);                         // serves pki.server()
//
// Further certificates (another host, an RSA key, an expired one, an intermediate CA) come from issue().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pelora::testsupport {

enum class TestKeyType { ecP256, rsa2048 };

struct CertOptions {
  std::string commonName = "127.0.0.1";
  std::vector<std::string> dnsNames;     // subjectAltName DNS entries
  std::vector<std::string> ipAddresses;  // subjectAltName IP entries
  TestKeyType keyType = TestKeyType::ecP256;
  bool isCa = false;
  bool serverAuth = true;     // extendedKeyUsage serverAuth on a leaf
  long notBeforeDays = -1;    // validity start, in days from now
  long notAfterDays = 30;     // validity end, in days from now
};

// A certificate with its private key. The files live in the owning TestPki's directory.
struct IssuedCert {
  std::string certPem;
  std::string keyPem;  // PKCS#8
  std::vector<std::uint8_t> certDer;
  std::string certPath;
  std::string keyPath;
};

class TestPki {
 public:
  // Creates the CA (EC P-256, named `caName`) and a server certificate for 127.0.0.1 and localhost.
  explicit TestPki(const std::string& caName = "Pelora Test CA");
  ~TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

  const std::string& dir() const;
  const IssuedCert& ca() const;
  const std::string& caCertPath() const { return ca().certPath; }
  const IssuedCert& server() const;

  // Issues a certificate signed by this CA (or by `issuer`, for example an intermediate from an earlier call).
  // Files are written as <fileStem>.crt.pem and <fileStem>.key.pem.
  IssuedCert issue(const CertOptions& options, const std::string& fileStem) const;
  IssuedCert issue(const CertOptions& options, const std::string& fileStem, const IssuedCert& issuer) const;

  // Writes `contents` to a file in dir() and returns its path.
  std::string writeFile(const std::string& name, const std::string& contents) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelora::testsupport
