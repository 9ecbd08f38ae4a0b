// The kit's settings of a probe, a child process a test starts against the sandbox: what it reads of the sandbox on
// its command line, and the kit pointed at it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"

namespace pelora::testsupport {

// The three arguments every probe starts with: the gateway's address, the trust anchor's file and the scenario.
struct ProbeTarget {
  std::string gatewayUrl;
  std::string trustAnchor;
  std::string scenario;
};

// Reads them into `into`; false when there are fewer.
inline bool readProbeTarget(int argc, char** argv, ProbeTarget& into) {
  if (argc < 4) return false;
  into = {argv[1], argv[2], argv[3]};
  return true;
}

// Takes the value of one "--ds ID=PATH" argument (a directory server's root certificate file) into `into`; false
// when it has no '='.
inline bool readDirectoryServerArgument(const std::string& value, std::map<std::string, std::string>& into) {
  auto eq = value.find('=');
  if (eq == std::string::npos) return false;
  into[value.substr(0, eq)] = value.substr(eq + 1);
  return true;
}

// The gateway host (integration), the extra trust anchor and the directory servers' roots; user defaults in memory.
// False when the kit refuses a setting.
inline bool pointProbeKitAt(const std::string& gatewayUrl, const std::string& trustAnchor,
                            const std::map<std::string, std::string>& directoryServers) {
  if (!PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, gatewayUrl)) return false;
  PeloraLinquo::setExtraTrustAnchorsFile(trustAnchor);
  for (const auto& [id, path] : directoryServers) {
    if (!PeloraLinquo::addDirectoryServerRootCertificatesFile(id, path)) return false;
  }
  platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
  return true;
}

}  // namespace pelora::testsupport
