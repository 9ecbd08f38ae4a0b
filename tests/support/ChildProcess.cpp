/*
 * Spawns a program with its standard output on a pipe and collects what it writes until the pipe
 * closes or a deadline passes, then reaps it. The outcome is gathered in one ChildRun, whose
 * values() can afterwards pick the "key=value" lines out of the output.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace pelora::testsupport {

std::map<std::string, std::string> ChildRun::values() const {
  std::map<std::string, std::string> out;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    auto eq = line.find('=');
    // Split at the first '=': "a=b=c" gives key "a" and value "b=c". Lines without one are
    // skipped.
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

ChildRun runChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                  const std::vector<std::string>& extraEnvironment, std::optional<std::chrono::milliseconds> quiet) {
  ChildRun run;
  int pipeFds[2];
  if (argv.empty() || pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> environment;
  // A name given in `extraEnvironment` replaces this process's own value (the first one found is the one used).
  auto replaced = [&](const char* entry) {
    return std::any_of(extraEnvironment.begin(), extraEnvironment.end(), [&](const std::string& e) {
      auto eq = e.find('=');
      // The compared length includes the '=', so "PATH=x" replaces "PATH=/bin" but not
      // "PATHS=/bin".
      return eq != std::string::npos && std::strncmp(entry, e.c_str(), eq + 1) == 0;
    });
  };
  for (char** e = environ; *e; ++e)
    if (!replaced(*e)) environment.push_back(*e);
  for (const auto& e : extraEnvironment) environment.push_back(const_cast<char*>(e.c_str()));
  environment.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, the read below would never see the end of the output.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    return run;
  }
  run.started = true;
  const auto end = std::chrono::steady_clock::now() + timeout;
  // With a timeout of 60 s and quiet of 20 s, the first deadline is 20 s; output at 15 s moves it
  // to 35 s, and output at 50 s only to 60 s.
  auto deadline = quiet ? std::min(end, std::chrono::steady_clock::now() + *quiet) : end;
  char buffer[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p{pipeFds[0], POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    // Nothing to read yet, or poll was interrupted: the deadline is checked again.
    if (ready <= 0) continue;
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the child closed its output: it is ending
    run.output.append(buffer, static_cast<size_t>(n));
    if (quiet) deadline = std::min(end, std::chrono::steady_clock::now() + *quiet);
  }
  close(pipeFds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    // After the SIGKILL above this gives exitStatus -1 and signal 9.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace pelora::testsupport
