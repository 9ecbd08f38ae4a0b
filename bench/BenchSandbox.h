// The sandbox in a child process for the whole-payment benchmarks, so that the CPU time a benchmark reads for its
// own process is the kit's (and its host's) alone; and the kit pointed at it once.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "sandbox/Sandbox.h"
#include "tests/support/HostDoubles.h"

namespace pelora::bench {

using nlohmann::json;

// The sandbox in its own process. Started before this process makes any thread, so the fork is safe. The parent
// holds a command pipe: each 'c' makes the sandbox close every open connection (answered with one byte once done);
// its end stops the sandbox.
class SandboxProcess {
 public:
  SandboxProcess() {
    int ready[2];
    int hold[2];
    int done[2];
    if (pipe(ready) != 0 || pipe(hold) != 0 || pipe(done) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(ready[0]);
      close(hold[1]);
      close(done[0]);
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
          if (c != 'c') continue;
          box->closeConnections();
          if (write(done[1], &c, 1) != 1) break;
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "sandbox: %s\n", e.what());
        status = 1;
      }
      _exit(status);
    }
    close(ready[1]);
    close(hold[0]);
    close(done[1]);
    hold_ = hold[1];
    done_ = done[0];
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(ready[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(ready[0]);
    settings_ = json::parse(text, nullptr, false);
    if (!settings_.is_object()) throw std::runtime_error("the sandbox did not start");
  }

  ~SandboxProcess() {
    close(hold_);
    close(done_);
    waitpid(pid_, nullptr, 0);
  }

  const json& settings() const { return settings_; }

  // Closes every client connection now, as the server's idle time-out would, and returns once they are closed.
  void closeConnections() {
    char c = 'c';
    if (write(hold_, &c, 1) != 1 || read(done_, &c, 1) != 1) throw std::runtime_error("the sandbox is gone");
  }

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
  int done_ = -1;
  json settings_;
};

inline SandboxProcess& sandboxProcess() {
  static SandboxProcess process;
  return process;
}

// Points the kit's settings at the sandbox and sets it up, once.
inline void pointKitAtSandboxProcess() {
  static const bool done = [] {
    const json& s = sandboxProcess().settings();
    PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, s["gatewayUrl"].get<std::string>());
    PeloraLinquo::setExtraTrustAnchorsFile(s["trustAnchorPemPath"].get<std::string>());
    for (const auto& ds : s["ds"]) {
      PeloraLinquo::addDirectoryServerRootCertificatesFile(ds["id"].get<std::string>(), ds["root"].get<std::string>());
    }
    platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
    PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
    return true;
  }();
  (void)done;
}

inline double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Process CPU time (every thread) split into user and system time, in seconds.
struct CpuSplit {
  double user = 0;
  double system = 0;
  double total() const { return user + system; }
  CpuSplit& operator+=(const CpuSplit& o) {
    user += o.user;
    system += o.system;
    return *this;
  }
  CpuSplit operator-(const CpuSplit& o) const { return {user - o.user, system - o.system}; }
};

inline CpuSplit processCpuSplit() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace pelora::bench
