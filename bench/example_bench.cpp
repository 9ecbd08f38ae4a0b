// The example host end to end (the program scripts/run-example.sh runs, with its in-process sandbox): wall time per
// run, how long it takes to end after printing its last result ("after_last_result_ms"), its peak resident memory
// ("peak_rss_MB", from the kernel's accounting of the finished child) and its CPU time ("cpu_ms", user + system).
// Usage: example_bench [benchmark flags] [--program=PATH]; by default the example built beside this program. The
// program runs under stdbuf (coreutils) for line-buffered output.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef PELORA_EXAMPLE_PROGRAM
#define PELORA_EXAMPLE_PROGRAM ""
#endif

namespace {

std::string gProgram = PELORA_EXAMPLE_PROGRAM;

struct Run {
  bool ok = false;
  double wallSeconds = 0;
  double afterLastResultMs = 0;
  double peakRssMb = 0;
  double cpuMs = 0;
};

Run runExample() {
  Run run;
  int out[2];
  if (pipe(out) != 0) return run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // Line-buffered, so that each result line arrives when it is printed and not all at exit.
    execlp("stdbuf", "stdbuf", "-oL", gProgram.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  auto lastResult = start;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
    // The closing verdict is the program's last result line.
    if (text.find("results as expected") != std::string::npos && lastResult == start) {
      lastResult = std::chrono::steady_clock::now();
    }
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && lastResult != start;
  run.wallSeconds = std::chrono::duration<double>(end - start).count();
  run.afterLastResultMs = std::chrono::duration<double, std::milli>(end - lastResult).count();
  run.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
  return run;
}

void BM_ExampleEndToEnd(benchmark::State& state) {
  double after = 0, rss = 0, cpu = 0;
  for (auto _ : state) {
    const Run run = runExample();
    if (!run.ok) {
      state.SkipWithError("the example did not end with all results as expected");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
    after += run.afterLastResultMs;
    cpu += run.cpuMs;
    if (run.peakRssMb > rss) rss = run.peakRssMb;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["after_last_result_ms"] = after / n;
  state.counters["cpu_ms"] = cpu / n;
  state.counters["peak_rss_MB"] = rss;
}
BENCHMARK(BM_ExampleEndToEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--program=", 10) == 0) {
      gProgram = argv[i] + 10;
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      break;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
