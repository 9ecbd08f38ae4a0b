/*
 * Checks a logger whose on/off switch is driven by test-case notifications and whose lines go to
 * standard output. A notification carrying the right identifier turns logging on, after which log
 * writes a time and its items in a quoted, escaped form. The tests capture that output and compare
 * it, also under a locale with a decimal comma. The switch is shared by all instances, so the
 * fixture resets it around each test.
 */
#include "PeloraLinquoSDK/records/PLLoggerUtils.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/CommaLocale.h"

namespace pelora {
namespace {

using nlohmann::json;
using Notification = PLLoggerUtils::Notification;

// The reset before a test guards against state left by other code, and the one after it keeps
// logging from staying on for later tests.
class PLLoggerUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override { PLLoggerUtils::resetForTesting(); }
  void TearDown() override { PLLoggerUtils::resetForTesting(); }

  // Runs f and returns what it wrote to standard output. gtest allows one stdout capture at a
  // time, so calls must not be nested, and f must not throw or the capture would stay open.
  static std::string captured(const std::function<void()>& f) {
    ::testing::internal::CaptureStdout();
    f();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(PLLoggerUtilsTest, SwitchRules) {
  PLLoggerUtils handler;
  EXPECT_FALSE(PLLoggerUtils::isLoggingEnabled());
  struct Step {
    const char* what;
    Notification notification;
    bool enabledAfter;
  } steps[] = {
      {"identifier", {"start", json{{"id", "QZ_LMN_83742_958"}}}, true},
      {"no user info", {"start", std::nullopt}, true},
      {"no id", {"start", json{{"other", "QZ_LMN_83742_958"}}}, true},
      {"number id", {"start", json{{"id", 5}}}, true},
      {"other text", {"start", json{{"id", "case-2"}}}, false},
      {"identifier again", {"x", json{{"id", "QZ_LMN_83742_958"}}}, true},
      {"letter case differs", {"x", json{{"id", "qz_lmn_83742_958"}}}, false},
      {"null id", {"x", json{{"id", nullptr}}}, false},
  };
  // The rows run in order on one shared switch, so each depends on the one before. Text equal to
  // the identifier turns logging on and other text turns it off. A missing or number id comes
  // while logging is on and leaves it on; the null id comes while it is off and leaves it off.
  for (const auto& s : steps) {
    handler.didStartTestCaseWithNotification(s.notification);
    EXPECT_EQ(PLLoggerUtils::isLoggingEnabled(), s.enabledAfter) << s.what;
  }
}

TEST_F(PLLoggerUtilsTest, OffWritesNothing) {
  EXPECT_EQ(captured([] { PLLoggerUtils::log("[3DSSDK][Transaction]", "close"); }), "");
}

TEST_F(PLLoggerUtilsTest, LineFormat) {
  PLLoggerUtils().didStartTestCaseWithNotification({"n", json{{"id", PLLoggerUtils::testCaseIdentifier}}});
  std::string one = captured([] { PLLoggerUtils::log("[3DSSDK][API]"); });
  // regex_match must cover the whole output, so an extra line or a missing newline fails too.
  EXPECT_TRUE(std::regex_match(one, std::regex(R"re("\d\d:\d\d:\d\d\.\d\d\d \\"\[3DSSDK\]\[API\]\\""\n)re"))) << one;

  std::string two =
      captured([] { PLLoggerUtils::log("[3DSSDK][ChallengeExecutor]", std::string("say \"hi\"\nok"), 42); });
  // Time, then each item in escaped quotes; inner quotes get a backslash before the escaped quote.
  const std::string expectedTail = R"( \"[3DSSDK][ChallengeExecutor]\" \"say \"hi\"\nok\" \"42\"")"
                                   "\n";
  // The 13 skipped characters are the opening quote and a 12-character time such as 09:05:07.123.
  // The size is asserted first because substr throws when its start lies past the end.
  ASSERT_EQ(two.size(), expectedTail.size() + 13);
  EXPECT_EQ(two.substr(13), expectedTail) << two;
  EXPECT_EQ(two[0], '"');
}

// Numbers keep their plain form when the host made a decimal-comma locale (with thousands grouping) global.
TEST_F(PLLoggerUtilsTest, NumbersAlikeInEveryLocale) {
  auto comma = testsupport::CommaLocale::available();
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/deps.sh makes de_DE.UTF-8)";
  PLLoggerUtils().didStartTestCaseWithNotification({"n", json{{"id", PLLoggerUtils::testCaseIdentifier}}});
  std::string line;
  {
    // Limited to the inner block, so the scope object is gone before the result is checked.
    testsupport::CommaLocale scope(*comma);
    line = captured([] { PLLoggerUtils::log("[3DSSDK][API]", 0.5, 1234567); });
  }
  // With German formatting the two numbers would read 0,5 and 1.234.567.
  EXPECT_NE(line.find(R"( \"0.5\" \"1234567\"")"), std::string::npos) << line;
}

TEST_F(PLLoggerUtilsTest, DebugQuotedEscapes) {
  EXPECT_EQ(PLLoggerUtils::debugQuoted("a\"b\\c\td\re"), R"("a\"b\\c\td\re")");
  EXPECT_EQ(PLLoggerUtils::debugQuoted(std::string("x\x01", 2)), R"("x\u{1}")");
}

}  // namespace
}  // namespace pelora
