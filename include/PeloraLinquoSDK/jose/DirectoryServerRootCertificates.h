#pragma once

#include <string>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/jose/Bytes.h"

namespace pelora {

// Setting: the trusted root certificates of each directory server, the only anchors accepted when an ACS signed
// content is verified. Empty by default, so no native challenge can start until the host configures them.
// Process-wide; safe from any thread.
class PELORA_EXPORT DirectoryServerRootCertificates {
 public:
  // Replaces the roots of one directory server. Each entry is one DER certificate.
  static void set(const std::string& directoryServerId, std::vector<Bytes> derCertificates);
  // Adds roots from PEM text (one or more "CERTIFICATE" blocks) or a single DER certificate.
  // Returns false (and changes nothing) when the data holds no readable certificate.
  static bool add(const std::string& directoryServerId, const Bytes& pemOrDer);
  // The DER roots of one directory server (empty when none are configured).
  static std::vector<Bytes> get(const std::string& directoryServerId);
  // Removes every configured root (tests).
  static void reset();
};

}  // namespace pelora
