// Kit CPU per challenged payment: whole payments through the public entry point (createPayment with a text
// challenge, answered by a user double in place of the screens) against the sandbox.
//
// The sandbox runs in a child process, so the process CPU time this program reads (MeasureProcessCPUTime: every
// thread of this process, user + system) is the kit's own: its main-queue work, its HTTP worker threads and the ACS
// queue, plus the few lines of this host. "Time" is wall-clock time per payment. The counters add the main thread's
// share and the sandbox's CPU per payment (from /proc, all of its threads).
//
// Beside the isolated payments, their floor: the same requests, sent again by a bare libcurl client with the same
// gaps (bench/BareHttpsFloor.h). The kit's own part of a payment is the difference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareHttpsFloor.h"
#include "bench/BenchSandbox.h"

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/gateway/API.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "PeloraLinquoSDK/threeds/ThreeDSAPI.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ui/ViewController.h"

namespace {

using namespace pelora;
using nlohmann::json;
using namespace std::chrono_literals;
using bench::sandboxProcess;
using bench::threadCpuSeconds;

// Answers every challenge screen with the text challenge's code, on a later turn of the main loop as a tap would.
class TypingUser : public ChallengeScreenHost {
 public:
  void show(ChallengeType, const CRes&, bool, const std::shared_ptr<Transaction>& transaction) override {
    std::weak_ptr<Transaction> weak = transaction;
    platform::MainQueue::shared().post([weak] {
      if (auto tx = weak.lock()) {
        if (auto executor = tx->challengeExecutor()) executor->submitChallengeDataEntry("1234");
      }
    });
  }
  void dismiss() override {}
};

PLInput challengeCardInput(int serial) {
  PLCardDetails card("4000000000001000", "Bench User", "123", "12", "2030", std::nullopt);
  PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
  return PLInput("bench-session-" + std::to_string(serial), "m-1", "merchant.bench", "ms-1", "EUR", "10.00", option,
                 std::string("user-1"), std::nullopt, "bench-request-" + std::to_string(serial), std::nullopt, nullptr,
                 nullptr, std::nullopt, std::nullopt, std::nullopt, 5, 30);
}

// Points the kit at the sandbox and installs the typing user, once.
std::shared_ptr<platform::ViewController> kitReady() {
  static std::shared_ptr<platform::ViewController> presenter = [] {
    bench::pointKitAtSandboxProcess();
    ChallengeScreenHost::setFactory([] { return std::make_shared<TypingUser>(); });
    auto vc = std::make_shared<platform::ViewController>();
    vc->loadViewIfNeeded();
    return vc;
  }();
  return presenter;
}

// One challenged payment, from createPayment to the host's callback. Returns false when it did not end approved.
bool challengedPayment(const std::shared_ptr<platform::ViewController>& presenter, int serial) {
  bool done = false;
  std::shared_ptr<PLCreatePaymentOutput> output;
  PeloraLinquo::createPayment(PLViewControllerOwner(presenter), challengeCardInput(serial), json::object(), false,
                              [&](std::shared_ptr<PLCreatePaymentOutput> o) {
                                output = std::move(o);
                                done = true;
                              });
  platform::MainQueue::shared().runUntil([&] { return done; }, 30000ms);
  return done && output && output->result() == PLOutput::PLOutputResult::approved;
}

// A payment on a cold kit: the first one after start-up, connections and trust stores not yet made.
// Registered first, so that it runs before anything else in the process.
void BM_ColdChallengedPayment(benchmark::State& state) {
  auto presenter = kitReady();
  static int serial = 1000000;
  for (auto _ : state) {
    if (!challengedPayment(presenter, ++serial)) state.SkipWithError("the payment did not end approved");
  }
}
BENCHMARK(BM_ColdChallengedPayment)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ChallengedPayment(benchmark::State& state) {
  auto presenter = kitReady();
  static int serial = 0;
  // The first payment opens the connections; it is not what a payment costs once the kit runs.
  if (!challengedPayment(presenter, ++serial)) {
    state.SkipWithError("the warm-up payment did not end approved");
    return;
  }
  const double sandboxBefore = sandboxProcess().cpuSeconds();
  const double mainBefore = threadCpuSeconds();
  for (auto _ : state) {
    if (!challengedPayment(presenter, ++serial)) {
      state.SkipWithError("a payment did not end approved");
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["main_thread_cpu_ms"] = (threadCpuSeconds() - mainBefore) * 1e3 / n;
  state.counters["sandbox_cpu_ms"] = (sandboxProcess().cpuSeconds() - sandboxBefore) * 1e3 / n;
}
BENCHMARK(BM_ChallengedPayment)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Times `payment` once per iteration, each after a pause of range(0) ms spent in `pause`; with range(1) set the
// sandbox also closes every connection at the end of the pause. Only the payments are timed. Returns their process
// CPU time; stops at the first payment that returns false, with `failure` as the error.
template <class Pause, class Payment>
bench::CpuSplit paymentsAfterPauses(benchmark::State& state, Pause pause, Payment payment, const char* failure) {
  const auto gap = std::chrono::milliseconds(state.range(0));
  const bool closed = state.range(1) != 0;
  bench::CpuSplit cpu;
  for (auto _ : state) {
    state.PauseTiming();
    pause(gap);
    if (closed) sandboxProcess().closeConnections();
    const bench::CpuSplit before = bench::processCpuSplit();
    state.ResumeTiming();
    const bool ok = payment();
    state.PauseTiming();
    cpu += bench::processCpuSplit() - before;
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError(failure);
      break;
    }
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["user_ms"] = cpu.user * 1e3 / n;
  state.counters["system_ms"] = cpu.system * 1e3 / n;
  return cpu;
}

// The pauses of the isolated payments and of their floor.
void isolatedPauses(benchmark::internal::Benchmark* b) {
  b->ArgNames({"gap_ms", "closed"})
      ->Args({100, 0})
      ->Args({1000, 0})
      ->Args({3000, 0})
      ->Args({100, 1})
      ->MeasureProcessCPUTime()
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(6);
}

// Payments one at a time, each after a pause longer than the sandbox's 2 s keep-alive, as a merchant's application
// makes them: every payment finds its connections closed by the server. Only the payments are timed (process CPU);
// the pause runs the main queue as a host's loop would. "kit_cpu_ms" is the process CPU per payment, "user_ms" and
// "system_ms" its split (getrusage, every thread).
//
// With "closed:1" the sandbox closes every connection at the end of the pause, as its keep-alive would after 2 s:
// each payment opens (and resumes) its connections after a short pause. Set beside the 3 s pause it tells the cost
// of new connections apart from that of a process (and its caches) left idle for seconds.
void BM_IsolatedChallengedPayment(benchmark::State& state) {
  auto presenter = kitReady();
  static int serial = 2000000;
  if (!challengedPayment(presenter, ++serial)) {
    state.SkipWithError("the warm-up payment did not end approved");
    return;
  }
  const bench::CpuSplit cpu = paymentsAfterPauses(
      state, [](auto gap) { platform::MainQueue::shared().runUntil([] { return false; }, gap); },
      [&] { return challengedPayment(presenter, ++serial); }, "a payment did not end approved");
  state.counters["kit_cpu_ms"] = cpu.total() * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IsolatedChallengedPayment)->Apply(isolatedPauses);

// The requests of one challenged payment, as the kit sent them through its gateway and 3-D Secure transports (which
// share one client, so the floor keeps one share for both).
const std::vector<bench::KitRequest>& oneKitPayment() {
  static const std::vector<bench::KitRequest> requests = [] {
    auto presenter = kitReady();
    auto log = std::make_shared<std::vector<bench::KitRequest>>();
    auto mutex = std::make_shared<std::mutex>();
    auto client = platform::sharedCurlHttpClient();
    API::setHttpClientForTesting(std::make_shared<bench::RecordingHttpClient>("kit", client, log, mutex));
    ThreeDSAPI::setHttpClientForTesting(std::make_shared<bench::RecordingHttpClient>("kit", client, log, mutex));
    const bool approved = challengedPayment(presenter, 3000000);
    API::setHttpClientForTesting(nullptr);
    ThreeDSAPI::setHttpClientForTesting(nullptr);
    std::lock_guard<std::mutex> lock(*mutex);
    return approved ? *log : std::vector<bench::KitRequest>();
  }();
  return requests;
}

// The floor of BM_IsolatedChallengedPayment: the requests of one of its payments, sent again after the same pauses
// by a bare libcurl client (one share per kit client, as the kit keeps). "floor_cpu_ms" is the process CPU per
// payment; "requests" and "connections" per payment; "answer_bytes" what the sandbox sent back to the floor (its
// answers to replayed requests are not the kit's, but of the same kind) and "kit_answer_bytes" what it sent the kit.
void BM_IsolatedPaymentFloor(benchmark::State& state) {
  const auto& requests = oneKitPayment();
  if (requests.empty()) {
    state.SkipWithError("the recorded payment did not end approved");
    return;
  }
  bench::BareHttpsClient client(bench::sandboxProcess().settings()["trustAnchorPemPath"].get<std::string>());
  if (client.replay(requests) < 0) {  // the first full handshakes, as the isolated payments' warm-up
    state.SkipWithError("a request failed");
    return;
  }
  const long connectionsBefore = client.connections();
  long long received = 0;
  const bench::CpuSplit cpu = paymentsAfterPauses(
      state, [](auto gap) { std::this_thread::sleep_for(gap); },
      [&] {
        const long long bytes = client.replay(requests);
        received += bytes;
        return bytes >= 0;
      },
      "a request failed");
  const double n = static_cast<double>(state.iterations());
  std::size_t kitAnswerBytes = 0;
  for (const auto& r : requests) kitAnswerBytes += r.answerBytes;
  state.counters["floor_cpu_ms"] = cpu.total() * 1e3 / n;
  state.counters["requests"] = static_cast<double>(requests.size());
  state.counters["connections"] = static_cast<double>(client.connections() - connectionsBefore) / n;
  state.counters["answer_bytes"] = static_cast<double>(received) / n;
  state.counters["kit_answer_bytes"] = static_cast<double>(kitAnswerBytes);
}
BENCHMARK(BM_IsolatedPaymentFloor)->Apply(isolatedPauses);

}  // namespace

int main(int argc, char** argv) {
  bench::sandboxProcess();  // before any thread exists
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
