// A host may end its process at any moment of a payment. Here it does so while the kit still has an ACS answer to
// read: as soon as a cancelled challenge's completion (10003) has run, with the answer to the cancellation coming in
// during the exit or being read as it begins, and in the middle of a challenge, with the next screen being read; and
// while a request waits for a name look-up that never ends. Each run is a child process (tests/probes/ExitProbe.cpp,
// which makes the overlap certain) against the sandbox, and each must end by itself, at once and without a crash.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/Sandbox.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProbeKit.h"
#include "tests/support/Sanitizers.h"

namespace pelora {
namespace {

using namespace std::chrono_literals;

// Runs of a scenario, a few at once. A sanitizer finds a use of freed memory on its first occurrence, and its builds
// are several times slower: fewer runs there.
constexpr int kRaceRuns = testsupport::kSanitized ? 12 : 40;
constexpr int kAtOnce = 4;
// Far more than a run takes: a child still running then is counted as hung.
constexpr auto kRunLimit = 60s;

struct Scenario {
  const char* name;
  int runs;
};
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

class HostExit : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() { sandbox_ = sandbox::Sandbox::start(); }
  static void TearDownTestSuite() { sandbox_.reset(); }

  static testsupport::ChildRun runProbe(const std::string& scenario, const std::string& session) {
    std::vector<std::string> argv = testsupport::probeCommand(PELORA_EXIT_PROBE, sandbox_->settings(), scenario);
    argv.insert(argv.end(), {"--session", session});
    return testsupport::runChild(argv, kRunLimit);
  }

  // What became of one run, in a word or a few.
  static std::string outcomeOf(const testsupport::ChildRun& run) {
    if (!run.started) return "not started";
    if (run.timedOut) return "hung";
    if (run.signal != 0) return std::string("crashed (") + sigabbrev_np(run.signal) + ")";
    if (run.exitStatus == 6) return "decrypted after OpenSSL's clean-up";
    if (run.exitStatus != 0) return "exit status " + std::to_string(run.exitStatus);
    if (run.values()["planned"] != "1") return "ended before its time";
    return "ended cleanly";
  }

  static inline std::unique_ptr<sandbox::Sandbox> sandbox_;
};

TEST_P(HostExit, EndsTheProcessWithoutACrashOrAHang) {
  const std::string scenario = GetParam().name;
  const int runs = GetParam().runs;
  std::atomic<int> next{0};
  std::mutex mutex;
  std::map<std::string, int> outcomes;
  std::string firstFailure;
  auto worker = [&] {
    for (int i = next++; i < runs; i = next++) {
      auto run = runProbe(scenario, "exit-" + scenario + "-" + std::to_string(i));
      std::string outcome = outcomeOf(run);
      std::lock_guard<std::mutex> lock(mutex);
      ++outcomes[outcome];
      if (outcome != "ended cleanly" && firstFailure.empty()) firstFailure = outcome + ", output:\n" + run.output;
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < kAtOnce; ++i) workers.emplace_back(worker);
  for (auto& w : workers) w.join();

  std::string summary;
  for (const auto& [outcome, count] : outcomes) summary += "  " + outcome + ": " + std::to_string(count) + "\n";
  EXPECT_EQ(outcomes["ended cleanly"], runs) << "of " << runs << " runs:\n" << summary << firstFailure;
}

// The look-up's case involves no race: a few runs.
INSTANTIATE_TEST_SUITE_P(Scenarios, HostExit,
                         ::testing::Values(Scenario{"answer-in-exit", kRaceRuns},
                                           Scenario{"answer-in-exit-call", kRaceRuns},
                                           Scenario{"decrypt-in-exit", kRaceRuns},
                                           Scenario{"screen-in-exit", kRaceRuns}, Scenario{"lookup-in-exit", kAtOnce}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (auto& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace pelora
