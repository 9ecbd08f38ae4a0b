// Runs a program in a child process for the tests that measure it: its standard output and exit status. (A child
// reports its own peak memory, VmHWM of /proc/self/status: the kernel's maximum-RSS figure for a spawned child also
// counts the parent's memory it was copied from.)
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelora::testsupport {

struct ChildRun {
  bool started = false;
  bool timedOut = false;     // killed when the time-out passed, or it was quiet for longer than allowed
  int exitStatus = -1;       // the exit code, or -1 when a signal ended it
  int signal = 0;            // the signal that ended it, if one did
  std::string output;        // standard output (standard error goes to the test's own)

  // The "key=value" lines of the output; a later line wins over an earlier one with the same key.
  std::map<std::string, std::string> values() const;
};

// Starts `argv[0]` with the arguments, in this process's environment plus `extraEnvironment` ("NAME=value", in place
// of this process's value of NAME), and waits for it to end, at most `timeout` (then kills it). A child that writes as
// it makes progress may be given `quiet`, the longest it may go without writing: past it, it is killed too.
ChildRun runChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                  const std::vector<std::string>& extraEnvironment = {},
                  std::optional<std::chrono::milliseconds> quiet = std::nullopt);

}  // namespace pelora::testsupport
