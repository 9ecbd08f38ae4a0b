// Kit CPU per challenged payment: whole payments through the public entry point (createPayment with a text
// challenge, answered by a user double in place of the screens) against the sandbox.
//
// The sandbox runs in a child process, so the process CPU time this program reads (MeasureProcessCPUTime: every
// thread of this process, user + system) is the kit's own: its main-queue work, its HTTP worker threads and the ACS
// queue, plus the few lines of this host. "Time" is wall-clock time per payment. The counters add the main thread's
// share and the sandbox's CPU per payment (from /proc, all of its threads).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/records/PeloraUICustomization.h"
#include "PeloraLinquoSDK/threeds/ChallengeExecutor.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/ViewController.h"
#include "sandbox/Sandbox.h"
#include "tests/support/HostDoubles.h"

namespace {

using namespace pelora;
using nlohmann::json;
using namespace std::chrono_literals;

// The sandbox in its own process. Started before this process makes any thread, so the fork is safe.
class SandboxProcess {
 public:
  SandboxProcess() {
    int ready[2];
    int hold[2];
    if (pipe(ready) != 0 || pipe(hold) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(ready[0]);
      close(hold[1]);
      int status = 0;
      try {
        auto box = sandbox::Sandbox::start();
        const auto& s = box->settings();
        json out = {{"gatewayUrl", s.gatewayUrl}, {"trustAnchorPemPath", s.trustAnchorPemPath}, {"ds", json::array()}};
        for (const auto& ds : s.directoryServers) out["ds"].push_back({{"id", ds.id}, {"root", ds.rootCertificatePemPath}});
        const std::string text = out.dump();
        if (write(ready[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) status = 1;
        close(ready[1]);
        char c;
        while (read(hold[0], &c, 1) > 0) {
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "sandbox: %s\n", e.what());
        status = 1;
      }
      _exit(status);
    }
    close(ready[1]);
    close(hold[0]);
    hold_ = hold[1];
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ready[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(ready[0]);
    settings_ = json::parse(text, nullptr, false);
    if (!settings_.is_object()) throw std::runtime_error("the sandbox did not start");
  }

  ~SandboxProcess() {
    close(hold_);
    waitpid(pid_, nullptr, 0);
  }

  const json& settings() const { return settings_; }

  // CPU time of every thread of the sandbox process, in seconds.
  double cpuSeconds() const {
    double total = 0;
    const std::string dir = "/proc/" + std::to_string(pid_) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 0;
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(dir + "/" + e->d_name + "/schedstat");
      unsigned long long ns = 0;
      if (in >> ns) total += static_cast<double>(ns) / 1e9;
    }
    closedir(d);
    return total;
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  json settings_;
};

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

SandboxProcess& sandboxProcess() {
  static SandboxProcess process;
  return process;
}

// Points the kit at the sandbox once.
std::shared_ptr<platform::ViewController> kitReady() {
  static std::shared_ptr<platform::ViewController> presenter = [] {
    const json& s = sandboxProcess().settings();
    PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, s["gatewayUrl"].get<std::string>());
    PeloraLinquo::setExtraTrustAnchorsFile(s["trustAnchorPemPath"].get<std::string>());
    for (const auto& ds : s["ds"]) {
      PeloraLinquo::addDirectoryServerRootCertificatesFile(ds["id"].get<std::string>(), ds["root"].get<std::string>());
    }
    platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
    PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
    ChallengeScreenHost::setFactory([] { return std::make_shared<TypingUser>(); });
    auto vc = std::make_shared<platform::ViewController>();
    vc->loadViewIfNeeded();
    return vc;
  }();
  return presenter;
}

double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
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

}  // namespace

int main(int argc, char** argv) {
  sandboxProcess();  // before any thread exists
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
