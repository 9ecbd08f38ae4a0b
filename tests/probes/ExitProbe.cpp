// The child process of the tests that end a host's process during a challenge: a host that pays with the sandbox's
// text-challenge card (against a sandbox the parent test started) and ends its process while the kit still has an
// ACS answer to read. The overlap is made certain, not left to timing:
//
//   answer-in-exit        the host presses the challenge screen's Cancel, and main returns as soon as the payment's
//                         completion (10003) has run; the ACS's answer is held at the transport until the process
//                         has begun to exit, so that the kit gets it only then
//   answer-in-exit-call   the same, with exit(0) called inside the completion
//   decrypt-in-exit       the same as answer-in-exit, but the answer reaches the kit at once: main returns while the
//                         kit is reading it
//   screen-in-exit        the host submits a wrong code, and main returns while the kit is reading the ACS's answer
//                         (the next challenge screen), in the middle of the payment
//   lookup-in-exit        the gateway's host name is one whose look-up never ends (a name server that does not
//                         answer), and main returns while the payment's first request waits for it
//
// In each, the kit's reading of an answer (its decryption and handling) that is under way while the process exits
// goes on only once the exit is at its very end (after every exit handler the kit registered, its statics'
// destruction and OpenSSL's own clean-up), and the process does not end before that reading does. A kit that stops
// its work at exit holds the exit until the reading under way is done instead, and starts no other; then the held
// reading goes on after a short while. A decryption that runs after OpenSSL's clean-up began is an error even when it
// happens not to crash.
//
//   pelora-exit-probe <gatewayUrl> <trustAnchorPem> <scenario> [--session ID] [--ds ID=DER_PATH]...
//
// Printed: planned=1 as the host ends its process as planned. Exits 0 when the process then ended by itself; 3 when
// the payment gave no challenge screen, 4 when the ACS's answer (or the look-up) never came, 5 when the completion did
// not come or was not the cancellation's, 6 when a decryption ran after OpenSSL's clean-up.
#include <dlfcn.h>
#include <netdb.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "PeloraLinquoSDK/challenge-ui/PLBaseViewController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/net/HttpClient.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/HostDoubles.h"
#include "tests/support/HostWindow.h"
#include "tests/support/ProbeKit.h"

namespace pelora {
namespace {

using namespace std::chrono_literals;

// Everything the exit handlers and the kit's threads share is trivially destructible: it outlives every destructor.
std::atomic<bool> gHoldAnswers{false};   // from the user's action on: answers wait at the transport for the exit
std::atomic<bool> gWatchReading{false};  // from the user's action on: readings are held and counted
std::atomic<bool> gAnswerHeld{false};
std::atomic<bool> gExitBegun{false};
std::atomic<bool> gExitEnding{false};
std::atomic<int> gReadingsStarted{0};
std::atomic<int> gReadingsEnded{0};
std::atomic<bool> gOpenSslCleanedUp{false};
std::atomic<bool> gDecryptedAfterCleanUp{false};
std::atomic<bool> gLookingUp{false};

// A host name whose look-up never ends (see getaddrinfo below).
constexpr const char* kUnansweredHost = "unanswered-name.invalid";

// Polls `done` until it holds or `timeout` passes (no condition variable: one would be destroyed at exit).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// How long a held reading waits, once the exit has begun, for the exit's end before it goes on: the exit gets there
// within milliseconds unless the kit holds it until this very reading is done.
constexpr auto kReadingHold = 250ms;

// On the kit's ACS queue, around the reading of an answer.
void onReading(bool starting) {
  // Whether the reading under way on this thread is one of those watched (one that started before the user acted,
  // the previous screen's, may end after).
  thread_local bool watched = false;
  if (!starting) {
    if (watched) ++gReadingsEnded;
    watched = false;
    return;
  }
  watched = gWatchReading;
  if (!watched) return;
  ++gReadingsStarted;
  waitUntil([] { return gExitBegun.load(); }, 30s);
  waitUntil([] { return gExitEnding.load(); }, kReadingHold);
  // The decryption comes next.
  if (gOpenSslCleanedUp) gDecryptedAfterCleanUp = true;
}

// The first exit handler to run (registered last, as the host ends its process).
void atStartOfExit() {
  gExitBegun = true;
  if (gHoldAnswers && !waitUntil([] { return gAnswerHeld.load(); }, 30s)) _exit(4);
}

// The last exit handler to run (registered first, before the kit or OpenSSL did anything): the process ends only
// once a reading under way, or starting now, is over.
void atEndOfExit() {
  gExitEnding = true;
  if (waitUntil([] { return gReadingsStarted > 0; }, kReadingHold)) {
    waitUntil([] { return gReadingsEnded > 0; }, 30s);
  }
  if (gDecryptedAfterCleanUp) {
    static const char kLine[] = "decrypted_after_openssl_cleanup=1\n";
    (void)!write(STDOUT_FILENO, kLine, sizeof kLine - 1);
    _exit(6);
  }
}

// The host ends its process now: from here on the exit handlers above frame the exit.
void endingProcess() {
  std::atexit(&atStartOfExit);
  std::printf("planned=1\n");
  std::fflush(stdout);
}

// The kit's libcurl client, whose answers wait (on its worker thread) for the exit once the user acted.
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

constexpr std::string_view kScenarios[] = {"answer-in-exit", "answer-in-exit-call", "decrypt-in-exit", "screen-in-exit",
                                           "lookup-in-exit"};

struct Options : testsupport::ProbeTarget {
  std::string session = "exit-probe";
  std::map<std::string, std::string> directoryServers;  // id -> DER file
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  if (!testsupport::readProbeTarget(argc, argv, o)) return std::nullopt;
  if (std::find(std::begin(kScenarios), std::end(kScenarios), o.scenario) == std::end(kScenarios)) return std::nullopt;
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--session" && i + 1 < argc) {
      o.session = argv[++i];
    } else if (arg == "--ds" && i + 1 < argc) {
      if (!testsupport::readDirectoryServerArgument(argv[++i], o.directoryServers)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

int run(const Options& options) {
  const bool cancels = options.scenario != "screen-in-exit";
  const bool answerInExit = options.scenario == "answer-in-exit" || options.scenario == "answer-in-exit-call";
  const bool exitInCompletion = options.scenario == "answer-in-exit-call";
  const bool lookup = options.scenario == "lookup-in-exit";
  const std::string gateway = lookup ? std::string("https://") + kUnansweredHost : options.gatewayUrl;
  if (!testsupport::pointProbeKitAt(gateway, options.trustAnchor, options.directoryServers)) return 2;
  ThreeDSAPI::setHttpClientForTesting(std::make_shared<HoldingClient>());
  ThreeDSAPI::setReadingHookForTesting(&onReading);
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());

  auto host = std::make_shared<platform::ViewController>();
  auto window = testsupport::openHostWindow(host);

  std::optional<long long> errorCode;
  PeloraLinquo::createPayment(
      PLViewControllerOwner(host), testsupport::cardPaymentInput("4000000000001000", options.session),
      nlohmann::json::object(), false, [&errorCode, exitInCompletion](std::shared_ptr<PLCreatePaymentOutput> o) {
        errorCode = o->errorCode().value_or(0);
        if (!exitInCompletion) return;
        if (*errorCode != 10003) std::exit(5);
        endingProcess();
        std::exit(0);
      });
  if (lookup) {
    if (!waitUntil([] { return gLookingUp.load(); }, 30s)) return 4;
    endingProcess();
    return 0;
  }
  std::shared_ptr<PLTextChallengeController> screen;
  platform::MainQueue::shared().runUntil(
      [&] {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(host->presentedViewController());
        if (errorCode || !nav || nav->isBeingPresented()) return errorCode.has_value();
        screen = std::dynamic_pointer_cast<PLTextChallengeController>(nav->topViewController());
        return screen && screen->isViewLoaded() && screen->challengeType();
      },
      60s);
  if (!screen || errorCode) return 3;
  gHoldAnswers = answerInExit;
  gWatchReading = true;
  if (cancels) {
    auto cancel = screen->navigationItem().rightBarButtonItem;
    if (!cancel || !cancel->tap()) return 3;
    platform::MainQueue::shared().runUntil([&] { return errorCode.has_value(); }, 60s);
    if (errorCode != 10003) return 5;
  } else if (!platform::UIDriver::typeText(screen->challengeEditText(), "0000") ||
             !platform::UIDriver::tap(screen->challengeSubmitButton())) {
    return 3;
  }
  // Unless held at the transport, the answer is being read now, and stays so until the exit's end (or a short while).
  if (!answerInExit && !waitUntil([] { return gReadingsStarted > 0; }, 30s)) return 4;
  endingProcess();
  return 0;
}

}  // namespace
}  // namespace pelora

// The name look-ups of libcurl's resolver threads: one of kUnansweredHost waits for ever, like one whose name server
// never answers; every other one is the C library's.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  if (node != nullptr && std::strcmp(node, pelora::kUnansweredHost) == 0) {
    pelora::gLookingUp = true;
    for (;;) pause();
  }
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return next(node, service, hints, result);
}

int main(int argc, char** argv) {
  using namespace pelora;
  // First of all, so that it runs after every exit handler registered later: the kit's, and OpenSSL's clean-up.
  std::atexit(&atEndOfExit);
  OPENSSL_atexit([] { gOpenSslCleanedUp = true; });
  auto options = parse(argc, argv);
  if (!options) {
    std::string scenarios;
    for (auto name : kScenarios) scenarios += (scenarios.empty() ? "" : "|") + std::string(name);
    std::fprintf(stderr, "usage: %s <gatewayUrl> <trustAnchorPem> %s [--session ID] [--ds ID=DER_PATH]...\n", argv[0],
                 scenarios.c_str());
    return 2;
  }
  return run(*options);
}
