// The example host with real windows: a person pays with the sandbox's test cards, answers each challenge and the
// issuer pages in WebKitGTK, or opens the kit's checkout screen. Run it with scripts/run-example.sh --window (on a
// desktop, or under xvfb-run).
#include <cstdio>
#include <memory>
#include <string>

#include "ExampleHost.h"
#include "window/CardsScreen.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "sandbox/Sandbox.h"

using namespace pelora;

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string whyNot;
  if (!platform::useGtkBackend(&whyNot)) {
    std::fprintf(stderr, "No window can be opened: %s\n", whyNot.c_str());
    return 1;
  }
  auto box = example::startSandbox();
  if (!box) return 1;
  const auto& s = box->settings();
  example::setUpKitForSandbox(s);
  std::printf("PeloraLinquoSDK %s, sandbox at %s. Close the window to quit.\n", PeloraLinquo::sdkVersion().c_str(),
              s.gatewayUrl.c_str());
  auto screen = std::make_shared<example::CardsScreen>();
  auto window = platform::showInGtkWindow(screen, "Pelora example");
  if (argc > 2 && std::string(argv[1]) == "--screenshot") {
    // Saves the host's window and ends: a check that the example draws, without a person.
    auto windows = platform::GtkDisplay::shared().windows();
    return !windows.empty() && platform::saveWindowPng(windows.front(), argv[2]) ? 0 : 1;
  }
  platform::runGtk();
  return 0;
}
