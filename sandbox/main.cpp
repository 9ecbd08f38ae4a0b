// pelora-sandbox: runs the loopback gateway, directory server and ACS until interrupted, and prints the settings a
// host needs. Usage: pelora-sandbox [--port N] [--work-dir DIR] [--rsa-acs]
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"

int main(int argc, char** argv) {
  // The stop signals are blocked before any thread exists, so every thread inherits the mask and none can take a
  // signal meant for the main thread; one that arrives while the sandbox starts waits, pending, for sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  pelora::sandbox::SandboxOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = static_cast<std::uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--work-dir" && i + 1 < argc) {
      options.workDir = argv[++i];
    } else if (arg == "--rsa-acs") {
      options.acsSignsWithRsa = true;
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--work-dir DIR] [--rsa-acs]\n", argv[0]);
      return 2;
    }
  }
  try {
    auto sandbox = pelora::sandbox::Sandbox::start(options);
    std::printf("%s", sandbox->settings().describe().c_str());
    std::printf("\nTest cards:\n");
    for (const auto& card : pelora::sandbox::testCards())
      std::printf("  %s  %s\n", card.number.c_str(), card.description.c_str());
    std::printf("\nServing on %s; stop with Ctrl-C.\n", sandbox->settings().gatewayUrl.c_str());
    std::fflush(stdout);
    int received = 0;
    while (sigwait(&stopSignals, &received) != 0) {
    }
    sandbox->stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pelora-sandbox: %s\n", e.what());
    return 1;
  }
  return 0;
}
