// Hostile answers that fit inside the answer caps, from the sandbox in this process, to the kit in a child process:
// a CRes with thousands of choices, long texts, an empty choice or past the ACS cap; checkout lists refused, wrong in
// shape or with one malformed entry; a redirect address that is no text. The child pays (on the kit's own headless
// screens) or opens the checkout, and reports its one result or the screen it shows, with its peak resident memory.
// Each case ends with one result on the main thread or a usable screen, well under 64 MB.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Window.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostDoubles.h"
#include "tests/support/HostWindow.h"
#include "tests/support/KitAgainstSandbox.h"
#include "tests/support/Sanitizers.h"

namespace pelora {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Names the environment variable that carries the scenario. runChild sets it for the child; where
// it is unset or empty, HostileChild.Run skips itself.
constexpr const char* kChildCase = "PELORA_HOSTILE_CASE";
// Counted in KB because VmHWM is too: 64 * 1024 = 65536, passed through peakLimitKb, whose result
// is the limit run() compares with.
constexpr std::size_t kPeakLimitKb = ::pelora::testsupport::peakLimitKb(64 * 1024);

// ---- The child: the kit against the parent's sandbox ---------------------------------------------------------

std::string env(const char* name) {
  // getenv gives null for an unset name, and a std::string must not be built from null. Unset and
  // empty therefore look the same to the caller.
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string; no error is raised here.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t peakResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The value follows the label in kB. For "VmHWM:   51234 kB", substr(6) drops the label, and
    // stoul skips the blanks and stops before the unit, giving 51234.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  // Zero stands for "not measured". It would slip under the memory limit, so run() rejects it
  // separately.
  return 0;
}

// What the child saw: the host's one result, or the rows of the screen it was left on.
struct Report {
  // A count and not a flag, so a second callback shows up as calls=2 and fails the case.
  int calls = 0;
  bool onMainThread = true;
  std::string result;  // "error", "approved", ... or "" without a result
  std::int64_t code = 0;
  std::string text;
  std::string rows;  // the checkout's row titles, "|" between them
};

// Counts the call before looking at the output, so a callback with a null output still counts as
// one result. onMainThread is sticky: one call off the main thread leaves it false whatever
// follows.
void takeResult(Report& report, const std::shared_ptr<PLOutput>& output) {
  ++report.calls;
  report.onMainThread = report.onMainThread && platform::isMainThread();
  if (!output) return;
  report.result = rawValue(output->result());
  report.code = output->errorCode().value_or(0);
  report.text = output->errorDescription().value_or("");
}

// Gives up after 60 s. The callers ignore the returned value, because a wait that ran out shows
// itself in the report as calls=0.
bool runUntil(const std::function<bool()>& done) { return platform::MainQueue::shared().runUntil(done, 60s); }

// The condition is never true, so the main queue keeps running for the full 300 ms. That gives a
// wrongly repeated callback the time to arrive and be counted.
void settle() { platform::MainQueue::shared().runUntil([] { return false; }, 300ms); }

Report payByCard(const std::shared_ptr<platform::ViewController>& root, const std::string& card) {
  Report report;
  PeloraLinquo::createPayment(PLViewControllerOwner(root), testsupport::cardPaymentInput(card, "session-hostile"),
                              json::object(), false,
                              [&report](std::shared_ptr<PLCreatePaymentOutput> o) { takeResult(report, o); });
  runUntil([&] { return report.calls > 0; });
  settle();
  return report;
}

// Opens the checkout; with `payWith` it pays through that row as a person would.
Report openCheckout(const std::shared_ptr<platform::ViewController>& root, const std::string& payWith) {
  Report report;
  PeloraLinquo::checkout(PLViewControllerOwner(root),
                         testsupport::sandboxCheckoutInput("session-hostile", "Sandbox Tester"), json::object(), false,
                         [&report](std::shared_ptr<PLCreatePaymentOutput> o) { takeResult(report, o); });
  // Read straight after the call, with the queue not run in between, so the checkout has to be
  // presented by the time checkout() returns. Otherwise the report goes back without rows.
  auto screen = std::dynamic_pointer_cast<CheckoutViewController>(root->presentedViewController());
  if (!screen) return report;
  // Loading ends in one of two ways: the host gets a result, as when the list is refused, or the
  // table exists and the view model has stopped loading. The handler is tested first because it
  // may not be there yet.
  runUntil([&] {
    return report.calls > 0 || (screen->impl().tableViewHandler() && !screen->impl().viewModel()->isLoading());
  });
  // Rows are gathered only while no result has come, so a checkout that ended with an error
  // reports an empty rows value.
  if (auto handler = screen->impl().tableViewHandler(); handler && report.calls == 0) {
    std::optional<platform::IndexPath> payRow;
    for (int s = 0; s < static_cast<int>(handler->sections.size()); ++s) {
      for (int r = 0; r < static_cast<int>(handler->sections[s].items.size()); ++r) {
        const auto& title = handler->sections[s].items[r].title;
        report.rows += (report.rows.empty() ? "" : "|") + title;
        // The first row with the wanted title wins. For the scenario "checkout:" payWith is empty,
        // so no titled row matches and the child merely lists what it sees.
        if (title == payWith && !payRow) payRow = platform::IndexPath{s, r};
      }
    }
    if (payRow) {
      auto table = screen->impl().tableView();
      platform::UIDriver::tapRow(table, *payRow);
      // Work queued by the row tap has to finish before the cell is looked up, since the pay
      // button is taken from the cell as it stands after the selection.
      platform::MainQueue::shared().runUntilIdle();
      auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(table->cellForRow(*payRow));
      if (cell) platform::UIDriver::tap(cell->payButton());
      runUntil([&] { return report.calls > 0; });
    }
  }
  settle();
  return report;
}

// Serves as the child's main program. It points the kit at the parent's sandbox through the
// environment, plays one scenario and prints one line, which runChild parses. The expectations on
// that line are all in the parent.
TEST(HostileChild, Run) {
  const std::string scenario = env(kChildCase);
  if (scenario.empty()) GTEST_SKIP() << "runs only as the child process of a HostileScreens case";
  // Keeps stored settings in memory, so a case neither depends on what an earlier process saved
  // nor leaves anything behind.
  platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
  ASSERT_TRUE(PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, env("PELORA_SANDBOX_GATEWAY")));
  PeloraLinquo::setExtraTrustAnchorsFile(env("PELORA_SANDBOX_CA"));
  // The format is "id=path;id=path;" as built in runChild. The last ";" yields no extra entry,
  // because getline finds nothing after it. The split is at the first "=", so a path may contain
  // one but an id may not.
  std::istringstream servers(env("PELORA_SANDBOX_DS"));
  for (std::string entry; std::getline(servers, entry, ';');) {
    auto colon = entry.find('=');
    PeloraLinquo::setDirectoryServerRootCertificates(entry.substr(0, colon), {readFile(entry.substr(colon + 1))});
  }
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
  ChallengeScreenHost::setFactory(nullptr);  // the kit's own screens
  auto root = std::make_shared<platform::ViewController>();
  auto window = testsupport::openHostWindow(root);

  Report report;
  // rfind with position 0 is a starts-with test. The offsets are the prefix lengths: 5 for "card:"
  // and 9 for "checkout:".
  if (scenario.rfind("card:", 0) == 0) {
    report = payByCard(root, scenario.substr(5));
  } else if (scenario.rfind("checkout:", 0) == 0) {
    report = openCheckout(root, scenario.substr(9));
  }
  // Tabs part the fields and the newline ends the report, so no value may contain either. The peak
  // is read here, after the flow has ended, and so covers all of it.
  std::printf("HOSTILE\tcalls=%d\tmain=%d\tresult=%s\tcode=%lld\ttext=%s\trows=%s\tpeak_kb=%zu\n", report.calls,
              report.onMainThread ? 1 : 0, report.result.c_str(), static_cast<long long>(report.code),
              report.text.c_str(), report.rows.c_str(), peakResidentKb());
  // Output to a pipe is buffered. Flushing now gets the report to the parent even if the teardown
  // below should crash.
  std::fflush(stdout);
  if (root->presentedViewController()) root->dismiss(false);
  platform::MainQueue::shared().runUntilIdle();
}

// ---- The parent: the sandbox, and one child per case ---------------------------------------------------------

// Runs this program again as the child for `scenario`; its report as name -> value.
std::map<std::string, std::string> runChild(const sandbox::SandboxSettings& s, const std::string& scenario) {
  std::string servers;
  for (const auto& ds : s.directoryServers) servers += ds.id + "=" + ds.rootCertificatePemPath + ";";
  std::vector<std::string> extra = {std::string(kChildCase) + "=" + scenario, "PELORA_SANDBOX_GATEWAY=" + s.gatewayUrl,
                                    "PELORA_SANDBOX_CA=" + s.trustAnchorPemPath, "PELORA_SANDBOX_DS=" + servers};
  // readlink writes no terminating null and returns the length, so the buffer is cut to that
  // length. The link leads to the running test program itself.
  std::string self(4096, '\0');
  self.resize(static_cast<std::size_t>(readlink("/proc/self/exe", self.data(), self.size())));
  // Without the filter the child would run the HostileScreens cases as well and start children of
  // its own. Ten minutes leaves ample room for the two 60 s waits that openCheckout can use up.
  auto run = testsupport::runChild({self, "--gtest_filter=HostileChild.Run"}, std::chrono::minutes(10), extra);
  // A failed child does not stop the parsing: its output may still hold a report that tells more.
  // ASSERT could not be used here, as the function returns a value.
  EXPECT_TRUE(run.started && !run.timedOut && run.exitStatus == 0) << run.output;
  const std::string& output = run.output;

  std::map<std::string, std::string> report;
  auto line = output.find("HOSTILE\t");
  if (line == std::string::npos) {
    ADD_FAILURE() << "the child reported nothing:\n" << output;
    return report;
  }
  // "HOSTILE\t" is 8 characters long. With the marker at 100 and the newline at 180, this takes 72
  // characters from 108 on, starting at "calls=".
  std::istringstream fields(output.substr(line + 8, output.find('\n', line) - line - 8));
  for (std::string field; std::getline(fields, field, '\t');) {
    // Splits at the first "=", so a text that contains one stays whole, and "result=" becomes an
    // empty value.
    auto eq = field.find('=');
    report[field.substr(0, eq)] = field.substr(eq + 1);
  }
  return report;
}

// Nests arrays inside the list field: 2 levels give "paymentMethods":[[]]. Brackets are balanced,
// so the body is well-formed JSON and its depth and content are what can get it refused.
std::string depthBomb(std::size_t levels) {
  std::string text = R"({"status":"SUCCESS","paymentMethods":)";
  for (std::size_t i = 0; i < levels; ++i) text += "[";
  text.append(levels, ']');
  return text + "}";
}

// The explicit json::array keeps the display name a list holding one language object; plain nested
// braces could be read by the JSON library as a different shape.
json offered(const std::string& code, const std::string& name) {
  return {{"paymentMethod", code},
          {"paymentMethodDisplayName", json::array({{{"language", "en"}, {"message", name}}})},
          {"fields", json::array()}};
}

// Entries share one payment method name, so a case tells them apart by upoName, the text it looks
// for in the rows.
json saved(std::int64_t id, const std::string& name) {
  return {{"userPaymentOptionId", id},
          {"paymentMethodName", "apmgw_Wallet"},
          {"upoStatus", "enabled"},
          {"upoName", name}};
}

// The sandbox lives in the parent, so what the kit sent to it can still be examined after the
// child has exited. Faults and overrides are reset before and after a case, so none reaches the
// next one.
class HostileScreens : public testsupport::SandboxSuite {
 protected:
  void SetUp() override {
    sandbox_->setAcsMisbehaviour({});
    sandbox_->clearGatewayOverrides();
    // expectRefusedCRes wants exactly one error message, so messages recorded during an earlier
    // case must not be counted.
    sandbox_->clearRecords();
  }
  void TearDown() override {
    sandbox_->setAcsMisbehaviour({});
    sandbox_->clearGatewayOverrides();
  }

  void misbehave(sandbox::AcsFault fault) {
    sandbox::AcsMisbehaviour m;
    m.fault = fault;
    sandbox_->setAcsMisbehaviour(m);
  }
  // Replaces the body of one gateway operation and leaves the other override fields at their
  // defaults. Operations without an override keep the sandbox's own answers, which several cases
  // rely on.
  void answer(const std::string& operation, std::string body) {
    sandbox::GatewayOverride o;
    o.body = std::move(body);
    sandbox_->setGatewayOverride(operation, o);
  }

  // Runs the child and checks what holds for every case: one result on the main thread (or none, when the child
  // was left on a usable screen), and a peak under the limit.
  std::map<std::string, std::string> run(const std::string& scenario, bool expectResult = true) {
    auto report = runChild(sandbox_->settings(), scenario);
    std::printf("%s: peak resident %s KB\n", scenario.c_str(), report["peak_kb"].c_str());
    // With expectResult false a result is a failure: the checkout must still be open, and the case
    // goes on to check its rows.
    EXPECT_EQ(report["calls"], expectResult ? "1" : "0");
    EXPECT_EQ(report["main"], "1");
    // stoul throws on an empty string, so a missing value is read as "0". runChild has already
    // failed the test when there was no report.
    EXPECT_LT(std::stoul(report["peak_kb"].empty() ? "0" : report["peak_kb"]), kPeakLimitKb)
        << "peak resident memory of the kit's process";
    EXPECT_NE(report["peak_kb"], "0");
    return report;
  }

  // The EMV error messages the kit sent to the ACS.
  std::vector<json> errorsToAcs() {
    std::vector<json> out;
    for (const auto& e : sandbox_->acsEvents()) {
      if (e.kind == "Erro-in") out.push_back(e.message);
    }
    return out;
  }

  // Checks both ends of a refusal: the host gets error 203, and the ACS gets one error message
  // with the same code, whose detail names the offending elements.
  void expectRefusedCRes(const std::map<std::string, std::string>& report, const std::string& detail) {
    EXPECT_EQ(report.at("result"), "error");
    EXPECT_EQ(report.at("code"), "203");
    EXPECT_EQ(report.at("text"),
              "Data element not in the required format or value is invalid as defined in Table A.1");
    auto sent = errorsToAcs();
    // Stops here when the count is wrong, since sent[0] on an empty vector is undefined.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["errorCode"], "203");
    EXPECT_EQ(sent[0]["errorDetail"], detail);
  }
};

// The "card:" prefix sends the child to payByCard, and the card number picks the challenge. Faults
// in the choices need the single-select card, faults in texts the text card.
const std::string kTextCard = "card:" + sandbox::cardFor(sandbox::CardPath::challengeText);
const std::string kSelectCard = "card:" + sandbox::cardFor(sandbox::CardPath::challengeSingleSelect);

TEST_F(HostileScreens, CResWith27743Choices) {
  // Code 203, not the -1032 of the oversized case, shows that this answer got past the size cap
  // and was refused for its content.
  misbehave(sandbox::AcsFault::manyChoices);
  expectRefusedCRes(run(kSelectCard), "challengeSelectInfo");
}

TEST_F(HostileScreens, CResWithSevenTextsOf100KB) {
  misbehave(sandbox::AcsFault::longTexts);
  // The detail must list all seven elements, joined by commas without blanks, so a check that
  // stopped at the first bad one would fail here.
  expectRefusedCRes(run(kTextCard),
                    "challengeInfoHeader,challengeInfoLabel,challengeInfoText,challengeAddInfo,expandInfoText,"
                    "whyInfoLabel,whyInfoText");
}

TEST_F(HostileScreens, CResWithAnEmptyChoice) {
  misbehave(sandbox::AcsFault::emptyChoice);
  expectRefusedCRes(run(kSelectCard), "challengeSelectInfo");
}

TEST_F(HostileScreens, CResOverTheAcsCapIsNoTimeout) {
  // Over the cap the exchange fails in transport, before there is a CRes to judge. Hence a
  // different code, a text that names the size limit, and no error message to the ACS.
  misbehave(sandbox::AcsFault::oversized);
  auto report = run(kTextCard);
  EXPECT_EQ(report["result"], "error");
  EXPECT_EQ(report["code"], "-1032");
  EXPECT_EQ(report["text"], "Challenge message exchange failed: transport failure: response body exceeds the size limit");
  EXPECT_TRUE(errorsToAcs().empty());
}

TEST_F(HostileScreens, RedirectAddressThatIsNoText) {
  // Only the payment answer is replaced, with a number as redirectUrl. The lists stay the
  // sandbox's own, so the child can find the "Sandbox Wallet" row and pay; without that row no
  // result would come and calls would be 0.
  answer("clientPayment.do",
         json{{"status", "SUCCESS"}, {"transactionStatus", "REDIRECT"}, {"paymentOption", {{"redirectUrl", 42}}}}
             .dump());
  auto report = run("checkout:Sandbox Wallet");
  EXPECT_EQ(report["result"], "error");
  EXPECT_EQ(report["code"], "10002");
  EXPECT_EQ(report["text"], "Internal error");
}

// The offered list refused as a whole ends the checkout with the load's error result, never a checkout without its
// new-card row; one entry of a wrong type costs only its own row.
TEST_F(HostileScreens, OfferedListRefused) {
  json tooMany = {{"status", "SUCCESS"}, {"paymentMethods", json::array()}};
  // The entries are well formed and have different codes, apmgw_0 to apmgw_1000, so it is their
  // number, 1001, that sets this list apart.
  for (int i = 0; i < 1001; ++i) tooMany["paymentMethods"].push_back(offered("apmgw_" + std::to_string(i), "M"));
  for (const std::string& body : {depthBomb(200), tooMany.dump()}) {
    // Names the failing body by its first 60 characters; the whole list of 1001 entries would
    // flood the output.
    SCOPED_TRACE(body.substr(0, 60));
    answer("getMerchantPaymentMethods.do", body);
    auto report = run("checkout:");
    EXPECT_EQ(report["result"], "error");
    EXPECT_EQ(report["code"], "10002");
    EXPECT_EQ(report["text"], "Internal error");
  }
  // The bad entry, with an array where its code should be a text, stands between two good ones.
  // Finding both neighbours shows that reading went on past it.
  json oneWrong = {{"status", "SUCCESS"},
                   {"paymentMethods", json::array({offered("cc_card", "Card"), {{"paymentMethod", {1, 2}}},
                                                   offered("apmgw_Wallet", "Sandbox Wallet")})}};
  answer("getMerchantPaymentMethods.do", oneWrong.dump());
  auto report = run("checkout:", false);
  EXPECT_NE(report["rows"].find("Card"), std::string::npos) << report["rows"];
  EXPECT_NE(report["rows"].find("Sandbox Wallet"), std::string::npos) << report["rows"];
}

TEST_F(HostileScreens, OneMalformedSavedMethodKeepsItsSiblings) {
  // The middle entry has a text as its id and lacks the other fields. The wallets on either side
  // must both survive it.
  json list = {{"status", "SUCCESS"},
               {"paymentMethods", json::array({saved(3001, "First wallet"), {{"userPaymentOptionId", "x"}},
                                               saved(3002, "Second wallet")})}};
  answer("clientGetUserUPOs.do", list.dump());
  auto report = run("checkout:", false);
  const std::string& rows = report["rows"];
  EXPECT_NE(rows.find("First wallet"), std::string::npos) << rows;
  EXPECT_NE(rows.find("Second wallet"), std::string::npos) << rows;
  // This row comes from the offered list, which is not overridden here: a bad saved entry must not
  // cost the new-card row either.
  EXPECT_NE(rows.find("Card"), std::string::npos) << rows;
}

TEST_F(HostileScreens, BothListsOfTheWrongContainerType) {
  // Both bodies are valid JSON with status SUCCESS; just the container is wrong, an object here
  // and a text below. The outcome must equal that of a refused offered list: one error result and
  // no open checkout.
  answer("clientGetUserUPOs.do", R"({"status":"SUCCESS","paymentMethods":{"0":{}}})");
  answer("getMerchantPaymentMethods.do", R"({"status":"SUCCESS","paymentMethods":"cc_card"})");
  auto report = run("checkout:");
  EXPECT_EQ(report["result"], "error");
  EXPECT_EQ(report["code"], "10002");
  EXPECT_EQ(report["text"], "Internal error");
}

}  // namespace
}  // namespace pelora
