// The gateway's scripted answers queued for one operation: a host that asks again and again meets each in turn.
#include <vector>

#include "tests/sandbox/SandboxClient.h"

namespace pelora::sandbox::testing {
namespace {

class SandboxQueuedAnswersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = Sandbox::start().release(); }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }
  void SetUp() override { sandbox_->clearGatewayOverrides(); }
  void TearDown() override { sandbox_->clearGatewayOverrides(); }

  // The saved methods the gateway names for one request (-1 when it answered no list).
  int savedMethods() const {
    Reply r = client_.post("/zqv/api/v1/vremlo/clientGetUserUPOs.do",
                           R"({"sessionToken":"s","merchantId":"m-1","merchantSiteId":"ms-1","userTokenId":"u"})",
                           "application/json");
    json answer = r.asJson();
    if (r.status != 200 || !answer.is_object() || !answer.contains("paymentMethods")) return -1;
    return static_cast<int>(answer["paymentMethods"].size());
  }
  static GatewayOverride savedCards(int count, int times) {
    GatewayOverride o;
    o.body = savedMethodsAnswer(count);
    o.times = times;
    return o;
  }

  static Sandbox* sandbox_;
  SandboxClient client_{*sandbox_};
};
Sandbox* SandboxQueuedAnswersTest::sandbox_ = nullptr;

// Each queued answer serves its count of requests, in the order queued (the operation named with or without its
// folder), then the gateway answers as usual again.
TEST_F(SandboxQueuedAnswersTest, AnswersComeInTurnEachForItsCount) {
  const int usual = savedMethods();
  ASSERT_GE(usual, 0);
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(200, 1));
  sandbox_->queueGatewayOverride("vremlo/clientGetUserUPOs.do", savedCards(1, 2));
  GatewayOverride down{503, "<html>down</html>", "text/html", std::chrono::milliseconds(0), 1};
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", down);
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(1000, 1));
  std::vector<int> seen;
  for (int i = 0; i < 6; ++i) seen.push_back(savedMethods());
  EXPECT_EQ(seen, (std::vector<int>{200, 1, 1, -1, 1000, usual}));
}

// An answer set for the operation takes the place of those queued; one that answers until cleared is the last.
TEST_F(SandboxQueuedAnswersTest, SetReplacesTheQueueAndAnEndlessAnswerEndsIt) {
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(6, 1));
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(12, 1));
  sandbox_->setGatewayOverride("clientGetUserUPOs.do", savedCards(36, -1));
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(60, 1));
  std::vector<int> seen;
  for (int i = 0; i < 3; ++i) seen.push_back(savedMethods());
  EXPECT_EQ(seen, (std::vector<int>{36, 36, 36}));
  sandbox_->clearGatewayOverrides();
  sandbox_->queueGatewayOverride("clientGetUserUPOs.do", savedCards(16, 1));
  EXPECT_EQ(savedMethods(), 16) << "an answer queued after the others were cleared comes first";
}

}  // namespace
}  // namespace pelora::sandbox::testing
