// Points the kit's public settings at an in-process sandbox: its gateway host (integration), its CA as an extra trust
// anchor and its directory servers' roots; user defaults stay in memory. For the end-to-end tests.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "sandbox/Sandbox.h"

namespace pelora::testsupport {

inline void pointKitAtSandbox(const sandbox::SandboxSettings& s) {
  ASSERT_TRUE(PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, s.gatewayUrl));
  PeloraLinquo::setExtraTrustAnchorsFile(s.trustAnchorPemPath);
  for (const auto& ds : s.directoryServers) {
    PeloraLinquo::setDirectoryServerRootCertificates(ds.id, {ds.rootCertificateDer});
  }
  platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
}

// A suite whose tests share one sandbox, started once and pointed at by the kit.
class SandboxSuite : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sandbox_ = sandbox::Sandbox::start();
    pointKitAtSandbox(sandbox_->settings());
  }
  static void TearDownTestSuite() { sandbox_.reset(); }

 protected:
  static inline std::unique_ptr<sandbox::Sandbox> sandbox_;
};

}  // namespace pelora::testsupport
