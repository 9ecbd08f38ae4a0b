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

#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProbeKit.h"

namespace pelora::testsupport {

// The kit's cap on one gateway answer: the lists below stay under it.
inline constexpr size_t kAnswerCap = 1024 * 1024;

using sandbox::savedMethodsAnswer;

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

// A select challenge as the ACS gives it: every text of the screen at a text's bound of 4,096 characters, and the
// kit's most choices, each `choice`.
inline nlohmann::json selectScreenOf(const std::string& choice) {
  nlohmann::json fields;
  int i = 0;
  for (const char* field : {"challengeInfoHeader", "challengeInfoLabel", "challengeInfoText", "challengeAddInfo",
                            "expandInfoLabel", "expandInfoText", "whyInfoLabel", "whyInfoText",
                            "submitAuthenticationLabel"})
    fields[field] = textOf(engine::kMaxCResTextCharacters, i++ % 2 == 0);
  fields["challengeSelectInfo"] = nlohmann::json::array();
  for (std::size_t k = 0; k < engine::kMaxChallengeChoices; ++k)
    fields["challengeSelectInfo"].push_back({{std::to_string(k), choice}});
  return fields;
}

// Select screens at the kit's bounds, whose choices' texts are words, one word of wide letters, or a few characters
// made of combining marks; and past them, refused before any screen.
struct SelectScreenCase {
  const char* name;
  sandbox::CardPath card;
  nlohmann::json fields;
  bool refused;
};
inline std::vector<SelectScreenCase> selectScreensAtTheBounds() {
  const std::size_t bound = engine::kMaxChoiceTextCharacters;
  std::string marks = "Phone";  // its "e" carrying combining acute accents up to a choice's bytes
  while (marks.size() + 2 <= engine::kMaxChoiceTextBytes) marks += "\u0301";
  using sandbox::CardPath;
  return {
      {"single select, choices of words", CardPath::challengeSingleSelect, selectScreenOf(textOf(bound, true)), false},
      {"single select, choices of one wide word", CardPath::challengeSingleSelect,
       selectScreenOf(std::string(bound, 'W')), false},
      {"multi select, choices of one word of two scripts", CardPath::challengeMultiSelect,
       selectScreenOf(textOf(bound, false)), false},
      {"multi select, choices of one wide word", CardPath::challengeMultiSelect, selectScreenOf(std::string(bound, 'W')),
       false},
      {"multi select, choices of combining marks", CardPath::challengeMultiSelect, selectScreenOf(marks), false},
      {"single select, choices of a character more", CardPath::challengeSingleSelect,
       selectScreenOf(textOf(bound + 1, true)), true},
      {"multi select, choices at a text's bound", CardPath::challengeMultiSelect,
       selectScreenOf(textOf(engine::kMaxCResTextCharacters, true)), true},
  };
}

// What the probe's `cancel` run of a select screen case shows (the sandbox's records cleared before it): at the
// bounds, the screen drawn and its Cancel answered within 2 s of the main thread's processor time, with one cancelled
// result; past them, no screen, one error result, and the CRes refused to the ACS as badly formatted (203).
inline void expectSelectScreenOutcome(const SelectScreenCase& c, std::map<std::string, std::string>& values,
                                      const sandbox::Sandbox& sandbox) {
  EXPECT_EQ(values["outcome"], "result");
  EXPECT_EQ(values["calls"], "1");
  if (!c.refused) {
    EXPECT_FALSE(values["screen_ms"].empty()) << "no challenge screen showed";
    EXPECT_EQ(values["cancel_pressed"], "1");
    EXPECT_EQ(values["result"], "2");  // cancelled
    ASSERT_FALSE(values["answer_cpu_ms"].empty()) << "the probe did not measure the answer";
    EXPECT_LT(std::stol(values["answer_cpu_ms"]), 2000)
        << "processor time of the main thread from the screen showing to Cancel answered (clock: "
        << values["screen_ms"] << " ms to the screen, " << values["ms"] << " ms to the end)";
    return;
  }
  EXPECT_TRUE(values["screen_ms"].empty()) << "a screen showed, whose Cancel took " << values["answer_cpu_ms"]
                                            << " ms of the main thread's processor time";
  EXPECT_EQ(values["result"], "3");  // error
  EXPECT_EQ(values["error_code"], "203");
  // The error message reaches the ACS as the payment ends, the challenge's first request before it.
  sandbox.waitForRequests("/acs/challenge", 2, std::chrono::seconds(10));
  std::vector<nlohmann::json> sent;
  for (const auto& e : sandbox.acsEvents())
    if (e.kind == "Erro-in") sent.push_back(e.message);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["errorCode"], "203");
  EXPECT_EQ(sent[0]["errorDetail"], "challengeSelectInfo");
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
  // The ACS gives the select screen of `c`, with no records of earlier runs.
  static void giveSelectScreen(const SelectScreenCase& c) {
    sandbox::AcsMisbehaviour acs;
    acs.cresFields = c.fields;
    sandbox_->setAcsMisbehaviour(acs);
    sandbox_->clearRecords();
  }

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
