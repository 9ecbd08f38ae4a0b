// The child process of the tests that end a host's process during a challenge: a host that pays with the sandbox's
// text-challenge card (against a sandbox the parent test started), presses the challenge screen's Cancel and ends
// its process as soon as the payment's completion (10003) has run, while the kit still has the ACS's answer to the
// cancellation to read. The overlap is made certain, not left to timing:
//
//   answer-in-exit        main returns in the completion's turn; the ACS's answer is held at the transport until the
//                         process has begun to exit, so that the kit gets it only then
//   answer-in-exit-call   the same, with exit(0) called inside the completion
//   decrypt-in-exit       the answer reaches the kit at once; main returns while the kit is decrypting it
//
// In each, a decryption of the answer that is under way while the process exits goes on only once the exit is at its
// very end (after every exit handler the kit registered, its statics' destruction and OpenSSL's own clean-up), and
// the process does not end before that decryption does. A kit that stops its work at exit holds the exit until the
// decryption under way is done instead, and starts no other; then the held decryption goes on after a short while.
//
//   pelora-exit-probe <gatewayUrl> <trustAnchorPem> <scenario> [--session ID] [--ds ID=DER_PATH]...
//
// Printed: error_code=N when the completion ran. Exits 0 when the process ended by itself as planned; 3 when the
// payment gave no challenge screen, 4 when the ACS's answer never came.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/HostDoubles.h"

namespace pelora {
namespace {

using namespace std::chrono_literals;

// Everything the exit handlers and the kit's threads share is trivially destructible: it outlives every destructor.
std::atomic<bool> gHoldAnswers{false};      // from the Cancel on: answers wait at the transport for the exit
std::atomic<bool> gWatchDecryption{false};  // from the Cancel on: decryptions are held and counted
std::atomic<bool> gAnswerHeld{false};
std::atomic<bool> gExitBegun{false};
std::atomic<bool> gExitEnding{false};
std::atomic<int> gDecryptionsStarted{0};
std::atomic<int> gDecryptionsEnded{0};

// Polls `done` until it holds or `timeout` passes (no condition variable: one would be destroyed at exit).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// How long a held decryption waits, once the exit has begun, for the exit's end before it goes on: the exit gets
// there within milliseconds unless the kit holds it until this very decryption is done.
constexpr auto kDecryptionHold = 250ms;

// On the kit's ACS queue.
void onDecryption(bool starting) {
  if (!gWatchDecryption) return;
  if (!starting) {
    ++gDecryptionsEnded;
    return;
  }
  ++gDecryptionsStarted;
  waitUntil([] { return gExitBegun.load(); }, 30s);
  waitUntil([] { return gExitEnding.load(); }, kDecryptionHold);
}

// The first exit handler to run (registered last, in the completion).
void atStartOfExit() {
  gExitBegun = true;
  if (gHoldAnswers && !waitUntil([] { return gAnswerHeld.load(); }, 30s)) _exit(4);
}

// The last exit handler to run (registered first, before the kit or OpenSSL did anything): the process ends only
// once a decryption under way, or starting now, is over.
void atEndOfExit() {
  gExitEnding = true;
  if (waitUntil([] { return gDecryptionsStarted > 0; }, kDecryptionHold)) {
    waitUntil([] { return gDecryptionsEnded > 0; }, 30s);
  }
}

// The kit's libcurl client, whose answers wait (on its worker thread) for the exit once the Cancel was pressed.
class HoldingClient : public platform::HttpClient {
 public:
  void send(platform::HttpRequest request, Completion completion) override {
    inner_->send(std::move(request), [completion = std::move(completion)](platform::HttpResponse response) {
      if (gHoldAnswers) {
        gAnswerHeld = true;
        waitUntil([] { return gExitBegun.load(); }, 30s);
      }
      completion(std::move(response));
    });
  }

 private:
  std::shared_ptr<platform::HttpClient> inner_ = platform::makeCurlHttpClient();
};

struct Options {
  std::string gatewayUrl;
  std::string trustAnchor;
  std::string scenario;
  std::string session = "exit-probe";
  std::map<std::string, std::string> directoryServers;  // id -> DER file
};

std::optional<Options> parse(int argc, char** argv) {
  if (argc < 4) return std::nullopt;
  Options o;
  o.gatewayUrl = argv[1];
  o.trustAnchor = argv[2];
  o.scenario = argv[3];
  if (o.scenario != "answer-in-exit" && o.scenario != "answer-in-exit-call" && o.scenario != "decrypt-in-exit") {
    return std::nullopt;
  }
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--session" && i + 1 < argc) {
      o.session = argv[++i];
    } else if (arg == "--ds" && i + 1 < argc) {
      std::string value = argv[++i];
      auto eq = value.find('=');
      if (eq == std::string::npos) return std::nullopt;
      o.directoryServers[value.substr(0, eq)] = value.substr(eq + 1);
    } else {
      return std::nullopt;
    }
  }
  return o;
}

int run(const Options& options) {
  const bool answerInExit = options.scenario != "decrypt-in-exit";
  const bool exitInCompletion = options.scenario == "answer-in-exit-call";
  if (!PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, options.gatewayUrl)) return 2;
  PeloraLinquo::setExtraTrustAnchorsFile(options.trustAnchor);
  for (const auto& [id, path] : options.directoryServers) {
    if (!PeloraLinquo::addDirectoryServerRootCertificatesFile(id, path)) return 2;
  }
  platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
  ThreeDSAPI::setHttpClientForTesting(std::make_shared<HoldingClient>());
  ThreeDSAPI::setDecryptionHookForTesting(&onDecryption);
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());

  auto host = std::make_shared<platform::ViewController>();
  auto scene = std::make_shared<platform::WindowScene>();
  platform::Application::shared().connectScene(scene);
  auto window = platform::Window::make();
  window->setWindowScene(scene);
  window->setRootViewController(host);
  window->makeKeyAndVisible();

  bool completed = false;
  PeloraLinquo::createPayment(
      PLViewControllerOwner(host), testsupport::cardPaymentInput("4000000000001000", options.session),
      nlohmann::json::object(), false, [&completed, exitInCompletion](std::shared_ptr<PLCreatePaymentOutput> o) {
        std::printf("error_code=%lld\n", static_cast<long long>(o->errorCode().value_or(0)));
        std::fflush(stdout);
        completed = true;
        std::atexit(&atStartOfExit);
        if (exitInCompletion) std::exit(0);
      });
  std::shared_ptr<PLBaseViewController> screen;
  platform::MainQueue::shared().runUntil(
      [&] {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(host->presentedViewController());
        if (completed || !nav || nav->isBeingPresented()) return completed;
        screen = std::dynamic_pointer_cast<PLBaseViewController>(nav->topViewController());
        return screen && screen->isViewLoaded() && screen->challengeType();
      },
      60s);
  auto cancel = screen ? screen->navigationItem().rightBarButtonItem : nullptr;
  if (!cancel || completed) return 3;
  gHoldAnswers = answerInExit;
  gWatchDecryption = true;
  cancel->tap();
  platform::MainQueue::shared().runUntil([&] { return completed; }, 60s);
  if (!completed) return 5;
  // The answer is being decrypted now, and stays so until the exit's end (or a short while).
  if (!answerInExit && !waitUntil([] { return gDecryptionsStarted > 0; }, 30s)) return 4;
  return 0;
}

}  // namespace
}  // namespace pelora

int main(int argc, char** argv) {
  using namespace pelora;
  // First of all, so that it runs after every exit handler registered later: the kit's, and OpenSSL's clean-up.
  std::atexit(&atEndOfExit);
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s <gatewayUrl> <trustAnchorPem> answer-in-exit|answer-in-exit-call|decrypt-in-exit "
                 "[--session ID] [--ds ID=DER_PATH]...\n",
                 argv[0]);
    return 2;
  }
  return run(*options);
}
