// The kit's settings of a probe, a child process a test starts against the sandbox: what it reads of the sandbox on
// its command line, and the kit pointed at it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "sandbox/Sandbox.h"

namespace pelora::testsupport {

// The three arguments every probe starts with: the gateway's address, the trust anchor's file and the scenario.
struct ProbeTarget {
  std::string gatewayUrl;
  std::string trustAnchor;
  std::string scenario;
};

// The command line a test starts `program` with, a probe for `scenario` against the sandbox of `settings`: the three
// arguments above, then a "--ds ID=PATH" for each of its directory servers. The probe's own options may follow.
inline std::vector<std::string> probeCommand(const std::string& program, const sandbox::SandboxSettings& settings,
                                             const std::string& scenario) {
  std::vector<std::string> argv = {program, settings.gatewayUrl, settings.trustAnchorPemPath, scenario};
  for (const auto& ds : settings.directoryServers) {
    argv.push_back("--ds");
    argv.push_back(ds.id + "=" + ds.rootCertificateDerPath);
  }
  return argv;
}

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
