// Hostile answers within the answer caps, shown on the headless screens: each run in a child process against the
// sandbox (see tests/probes/ScreenProbe.cpp), which must end with a usable screen or one result while its peak memory
// stays small.
#include <gtest/gtest.h>

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "platform/ui/ImageLoader.h"
#include "sandbox/Sandbox.h"
#include "tests/support/HostileLists.h"
#include "tests/support/Sanitizers.h"

namespace pelora {
namespace {

using testsupport::runScreenProbe;

constexpr long kHeadlessPeakKb = ::pelora::testsupport::peakLimitKb(64 * 1024);

class ScreenLimits : public testsupport::ScreenProbeSuite {
 protected:
  // The probe ended by itself, showed the screen and printed `key`s; its figures go to the test's log.
  static std::map<std::string, std::string> expectScreen(const testsupport::ChildRun& run) {
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    auto values = run.values();
    std::cout << run.output;
    EXPECT_EQ(values["outcome"], "screen") << run.output;
    EXPECT_LT(std::stol(values["peak_rss_kb"]), kHeadlessPeakKb);
    return values;
  }
};

// Lists as long as the kit takes (its row bound in each): the table makes a screenful of cells, each asking for its
// logo only then, scrolls to the end, and the last row still opens.
TEST_F(ScreenLimits, LongMethodListsCostAScreenfulOfCells) {
  const int bound = static_cast<int>(GatewaySettings::maxPaymentMethodRows());
  answer("clientGetUserUPOs.do", testsupport::savedMethodsAnswer(bound));
  answer("getMerchantPaymentMethods.do", testsupport::offeredMethodsAnswer(bound - 1, [](int i) {
           return url("/logos/svg/m" + std::to_string(i) + ".svg");
         }));
  auto values = expectScreen(runScreenProbe(*sandbox_, "checkout"));
  EXPECT_GE(std::stoi(values["rows"]), 2 * bound);
  EXPECT_LE(std::stoi(values["cells"]), 30);
  EXPECT_EQ(values["last_row_opened"], "1");
  // Logos were asked for the rows that were shown, not for the whole list.
  EXPECT_LT(sandbox_->requestsTo(".png").size(), 200u);
}

// A list of 4,303 saved or 6,146 offered methods, past the row bound: one error result, and little memory spent.
TEST_F(ScreenLimits, MethodListsPastTheBoundEndWithOneError) {
  struct Case {
    const char* name;
    const char* operation;
    std::string body;
  } cases[] = {
      {"4,303 saved methods", "clientGetUserUPOs.do", testsupport::savedMethodsAnswer(4303)},
      {"6,146 offered methods", "getMerchantPaymentMethods.do",
       testsupport::offeredMethodsAnswer(6145, [](int i) { return url("/logos/svg/m" + std::to_string(i) + ".svg"); })},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox_->clearGatewayOverrides();
    answer(c.operation, c.body);
    auto run = runScreenProbe(*sandbox_, "checkout");
    std::cout << run.output;
    auto values = run.values();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(values["outcome"], "result") << run.output;
    EXPECT_EQ(values["calls"], "1");
    EXPECT_EQ(values["result"], "3");  // error
    EXPECT_NE(values["error_code"], "0");
    EXPECT_NE(values["error_description"], "");
    EXPECT_LT(std::stol(values["peak_rss_kb"]), kHeadlessPeakKb);
  }
}

// A hundred distinct logos of 2 MB each, every one shown as its row comes on screen: the image cache keeps its byte
// budget.
TEST_F(ScreenLimits, ManyLargeLogosStayWithinTheCacheBudget) {
  answer("getMerchantPaymentMethods.do", testsupport::offeredMethodsAnswer(100, [](int i) {
           return url("/images/large/" + std::to_string(i) + ".png");
         }));
  auto values = expectScreen(runScreenProbe(*sandbox_, "logos"));
  EXPECT_EQ(values["logos_shown"], "100");
  EXPECT_LE(std::stoul(values["cache_bytes"]), platform::ImageLoader::defaultCacheBytes);
}

// A PNG of 20,000 x 20,000 pixels (1.2 MB) as a method's logo or as the issuer's image in a challenge: refused on
// its header; the row keeps its placeholder, and the challenge goes on to its result.
TEST_F(ScreenLimits, HugeImagesAreRefusedOnTheirPixelSize) {
  std::string huge = url("/images/huge.png");
  answer("getMerchantPaymentMethods.do",
         testsupport::offeredMethodsAnswer(3, [&](int i) { return i == 1 ? huge : std::string(); }));
  auto logo = expectScreen(runScreenProbe(*sandbox_, "checkout", {"--image", huge}));
  EXPECT_EQ(logo["image"], "refused");

  auto run = runScreenProbe(*sandbox_, "challenge", {"--image", hugeIssuerImage()});
  std::cout << run.output;
  auto values = run.values();
  EXPECT_FALSE(run.timedOut);
  expectApprovedWithoutImage(values);
  EXPECT_LT(std::stol(values["peak_rss_kb"]), kHeadlessPeakKb);
}

// Select screens at the kit's bounds (a hundred choices of a choice's bound, the screen's other texts at theirs) show
// and answer their Cancel; past them the CRes is refused before any screen, with one error result.
TEST_F(ScreenLimits, SelectScreensAtTheBoundsAnswerAndPastThemAreRefused) {
  for (const auto& c : testsupport::selectScreensAtTheBounds()) {
    SCOPED_TRACE(c.name);
    giveSelectScreen(c);
    auto run = runScreenProbe(*sandbox_, "cancel", {"--card", sandbox::cardFor(c.card)});
    std::cout << run.output;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitStatus, 0);
    auto values = run.values();
    testsupport::expectSelectScreenOutcome(c, values, *sandbox_);
    EXPECT_LT(std::stol(values["peak_rss_kb"]), kHeadlessPeakKb);
  }
}

}  // namespace
}  // namespace pelora
