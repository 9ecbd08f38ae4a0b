// The sandbox program stops on SIGINT or SIGTERM whenever the signal comes: while it starts (from the moment it is
// launched) and once it serves, right after printing its "Serving" line.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#ifdef PELORA_SANDBOX_PROGRAM

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct StopCase {
  int signal;
  bool afterServing;  // wait for the "Serving" line first; else count the delay from the launch
  int delayMs;
};

class Child {
 public:
  Child() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(PELORA_SANDBOX_PROGRAM, PELORA_SANDBOX_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool started() const { return pid_ > 0 && out_ >= 0; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

  // Reads what the program prints until `text` shows or `budget` passes.
  bool readUntil(const std::string& text, std::chrono::milliseconds budget) {
    const auto end = Clock::now() + budget;
    while (output_.find(text) == std::string::npos) {
      if (Clock::now() >= end || !readSome(50)) return false;
    }
    return true;
  }

  // Waits for the program to end (reading its output, so that it never blocks on a full pipe).
  bool waitExit(std::chrono::milliseconds budget, int& status) {
    const auto end = Clock::now() + budget;
    while (Clock::now() < end) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return true;
      }
      readSome(5);
    }
    return false;
  }

 private:
  // False at the end of the output.
  bool readSome(int timeoutMs) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      return n != 0;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  std::string output_;
};

TEST(SandboxProgram, StopsOnASignalSentAtAnyMomentOfItsStart) {
  const StopCase cases[] = {
      {SIGTERM, false, 0},  {SIGTERM, false, 1},  {SIGTERM, false, 3},  {SIGTERM, false, 10}, {SIGTERM, false, 30},
      {SIGTERM, false, 100}, {SIGINT, false, 0},  {SIGINT, false, 20},  {SIGTERM, true, 0},   {SIGTERM, true, 0},
      {SIGTERM, true, 0},   {SIGTERM, true, 1},   {SIGTERM, true, 5},   {SIGTERM, true, 50},  {SIGINT, true, 0},
      {SIGINT, true, 0},    {SIGINT, true, 10},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM") + (c.afterServing ? " after Serving +" : " after launch +") +
                 std::to_string(c.delayMs) + " ms");
    Child child;
    ASSERT_TRUE(child.started());
    if (c.afterServing) ASSERT_TRUE(child.readUntil("Serving on", 60s)) << child.output();
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
    ASSERT_EQ(kill(child.pid(), c.signal), 0);
    int status = 0;
    ASSERT_TRUE(child.waitExit(60s, status)) << "still running; it printed:\n" << child.output();
    // A signal that comes before the program's own code runs ends it the default way; from then on it stops
    // cleanly.
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const bool beforeMain = WIFSIGNALED(status) && WTERMSIG(status) == c.signal && child.output().empty() && !c.afterServing;
    EXPECT_TRUE(clean || beforeMain) << "status " << status << "; it printed:\n" << child.output();
  }
}

}  // namespace

#endif  // PELORA_SANDBOX_PROGRAM
