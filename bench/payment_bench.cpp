// Kit CPU per challenged payment: whole payments through the public entry point (createPayment with a text
// challenge, answered by a user double in place of the screens) against the sandbox.
//
// The sandbox runs in a child process, so the process CPU time this program reads (MeasureProcessCPUTime: every
// thread of this process, user + system) is the kit's own: its main-queue work, its HTTP worker threads and the ACS
// queue, plus the few lines of this host. "Time" is wall-clock time per payment. The counters add the main thread's
// share and the sandbox's CPU per payment (from /proc, all of its threads).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/BenchSandbox.h"

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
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

// Payments one at a time, each after a pause longer than the sandbox's 2 s keep-alive, as a merchant's application
// makes them: every payment finds its connections closed by the server. Only the payments are timed (process CPU);
// the pause runs the main queue as a host's loop would. "kit_cpu_ms" is the process CPU per payment.
void BM_IsolatedChallengedPayment(benchmark::State& state) {
  auto presenter = kitReady();
  static int serial = 2000000;
  if (!challengedPayment(presenter, ++serial)) {
    state.SkipWithError("the warm-up payment did not end approved");
    return;
  }
  const auto gap = std::chrono::milliseconds(state.range(0));
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::MainQueue::shared().runUntil([] { return false; }, gap);
    const double before = bench::processCpuSeconds();
    state.ResumeTiming();
    const bool approved = challengedPayment(presenter, ++serial);
    state.PauseTiming();
    cpu += bench::processCpuSeconds() - before;
    state.ResumeTiming();
    if (!approved) {
      state.SkipWithError("a payment did not end approved");
      break;
    }
  }
  state.counters["kit_cpu_ms"] = cpu * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IsolatedChallengedPayment)
    ->ArgName("gap_ms")
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
  bench::sandboxProcess();  // before any thread exists
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
