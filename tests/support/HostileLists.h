// Gateway answers that stay within the kit's answer cap but name thousands of payment methods or hostile images, and
// the run of the screen probe against a sandbox that gives them. For the tests of the screens' limits.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sandbox/Sandbox.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProbeKit.h"

namespace pelora::testsupport {

// The kit's cap on one gateway answer: the lists below stay under it.
inline constexpr size_t kAnswerCap = 1024 * 1024;

// A saved-methods answer of `count` cards.
inline std::string savedMethodsAnswer(int count) {
  nlohmann::json methods = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    methods.push_back({{"userPaymentOptionId", 100000 + i},
                       {"paymentMethodName", "cc_card"},
                       {"upoStatus", "enabled"},
                       {"upoName", "Card " + std::to_string(i)},
                       {"upoData",
                        {{"ccCardNumber", "4111****1111"}, {"ccExpMonth", "12"}, {"ccExpYear", "30"}, {"brand", "visa"}}}});
  }
  return nlohmann::json{{"status", "SUCCESS"}, {"paymentMethods", methods}}.dump();
}

// An offered-methods answer: the card method, then `count` alternative methods, the i-th with the logo `logo(i)`
// (none when empty).
template <class Logo>
std::string offeredMethodsAnswer(int count, Logo logo) {
  nlohmann::json methods = nlohmann::json::array();
  methods.push_back({{"paymentMethod", "cc_card"},
                     {"paymentMethodDisplayName", {{{"language", "en"}, {"message", "Card"}}}},
                     {"fields", nlohmann::json::array()}});
  for (int i = 0; i < count; ++i) {
    nlohmann::json method = {{"paymentMethod", "apmgw_M" + std::to_string(i)},
                             {"paymentMethodDisplayName", {{{"language", "en"}, {"message", "M" + std::to_string(i)}}}},
                             {"fields", nlohmann::json::array()}};
    std::string address = logo(i);
    if (!address.empty()) method["logoURL"] = address;
    methods.push_back(std::move(method));
  }
  return nlohmann::json{{"status", "SUCCESS"}, {"paymentMethods", methods}}.dump();
}

// `chars` characters of text; with spaces it wraps at words, without it is one word the layout must break.
inline std::string textOf(std::size_t chars, bool words) {
  const std::u32string unit = words ? U"Zahlung best\u00e4tigen " : U"\u00c9tape\u0432\u0445\u043e\u0434";
  std::string out;
  for (std::size_t i = 0; i < chars; ++i) {
    char32_t c = unit[i % unit.size()];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Runs the screen probe against `sandbox` (see tests/probes/ScreenProbe.cpp); a generous time-out, so a slow machine
// does not fail it: what the tests judge is the outcome and the peak memory. `environment` ("NAME=value") is the
// probe's in place of this process's (e.g. another DISPLAY); `quiet`, the longest it may go without printing (see
// runChild).
inline ChildRun runScreenProbe(const sandbox::Sandbox& sandbox, const std::string& scenario,
                               std::vector<std::string> extra = {},
                               std::chrono::milliseconds timeout = std::chrono::minutes(5),
                               const std::vector<std::string>& environment = {},
                               std::optional<std::chrono::milliseconds> quiet = std::nullopt) {
  std::vector<std::string> argv = probeCommand(PELORA_SCREEN_PROBE, sandbox.settings(), scenario);
  argv.insert(argv.end(), extra.begin(), extra.end());
  return runChild(argv, timeout, environment, quiet);
}

// A suite of probe runs against one sandbox, whose gateway answers and ACS are plain again before each test.
class ScreenProbeSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = sandbox::Sandbox::start(); }
  static void TearDownTestSuite() { sandbox_.reset(); }
  void SetUp() override {
    sandbox_->clearGatewayOverrides();
    sandbox_->setAcsMisbehaviour({});
  }

  // The gateway gives `body` for `operation`, which must stay under the kit's answer cap.
  static void answer(const std::string& operation, std::string body) {
    ASSERT_LT(body.size(), kAnswerCap) << operation;
    sandbox_->setGatewayOverride(operation, {200, std::move(body)});
  }
  static std::string url(const std::string& path) { return sandbox_->settings().gatewayUrl + path; }

  // The ACS names the sandbox's PNG of 20,000 x 20,000 pixels as the issuer's image; its address.
  static std::string hugeIssuerImage() {
    std::string huge = url("/images/huge.png");
    sandbox::AcsMisbehaviour acs;
    acs.cresFields = {{"issuerImage", {{"medium", huge}, {"high", huge}, {"extraHigh", huge}}}};
    sandbox_->setAcsMisbehaviour(acs);
    return huge;
  }
  // A text challenge whose issuer image was refused: no image, and the right code typed and approved.
  static void expectApprovedWithoutImage(std::map<std::string, std::string>& values) {
    EXPECT_EQ(values["image"], "refused");
    EXPECT_EQ(values["issuer_image"], "none");
    EXPECT_EQ(values["answered"], "1");
    EXPECT_EQ(values["outcome"], "result");
    EXPECT_EQ(values["calls"], "1");
    EXPECT_EQ(values["result"], "0");  // approved
  }

  static inline std::unique_ptr<sandbox::Sandbox> sandbox_;
};

}  // namespace pelora::testsupport
