// The child process of the tests that measure what a hostile answer costs the screens: it runs one scenario against
// a sandbox the parent test started and set up, and prints what it saw as "key=value" lines, the last its own peak
// memory (so nothing of the parent's, the sandbox's included, counts).
//
//   pelora-screen-probe <gatewayUrl> <trustAnchorPem> <scenario> [--gtk] [--image URL] [--max-rows N]
//                       [--ds ID=DER_PATH]...
//
//   checkout   opens the checkout, scrolls its list through to the end and taps the last row; with --image, waits
//              until the image loader is done with that address once the list shows
//   logos      opens the checkout and scrolls it a screen at a time, waiting at each for the logos of the rows on
//              screen
//   challenge  pays with the sandbox's text-challenge card; waits for the challenge screen (and the --image
//              address), types the code and submits it, then waits for the result
//
// --max-rows sets the kit's bound on the rows of a payment-method list. With --gtk the screens are drawn on the
// display, and the checkout also prints the most widgets its table held at once (table_widgets).
//
// Printed: outcome=screen|result, figures of the scenario (rows, cells, logos, image, result, ms), then peak_rss_kb.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/HostDoubles.h"
#if PELORA_PROBE_GTK
#include <gtk/gtk.h>

#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkDisplay.h"
#endif

namespace pelora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string gatewayUrl;
  std::string trustAnchor;
  std::string scenario;
  bool gtk = false;
  std::optional<std::string> image;
  std::optional<std::size_t> maxRows;
  std::map<std::string, std::string> directoryServers;  // id -> DER file
};

bool gtkOn = false;

// Runs the kit's main loop (the GTK loop when the display is on) until `done` holds or `timeout` passes.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 120s) {
#if PELORA_PROBE_GTK
  if (gtkOn) return platform::runGtkUntil(done, timeout);
#endif
  return platform::MainQueue::shared().runUntil(done, timeout);
}

// Lets the loop run what is due (and the display draw).
void settle() {
  if (gtkOn) {
    waitFor([] { return false; }, 30ms);
  } else {
    platform::MainQueue::shared().runUntilIdle();
  }
}

// The widgets drawing `view` and everything below it (none headless).
long long widgetsOf(const platform::View& view) {
#if PELORA_PROBE_GTK
  if (!gtkOn) return 0;
  std::function<long long(GtkWidget*)> count = [&](GtkWidget* w) {
    long long n = 1;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) n += count(c);
    return n;
  };
  GtkWidget* root = platform::GtkDisplay::shared().widgetFor(view);
  return root ? count(root) : 0;
#else
  (void)view;
  return 0;
#endif
}

void print(const std::string& key, const std::string& value) { std::printf("%s=%s\n", key.c_str(), value.c_str()); }
void print(const std::string& key, long long value) { print(key, std::to_string(value)); }

// The most memory this process has held resident (VmHWM), in kilobytes.
long long peakRssKb() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %lld kB", &kb) == 1) break;
  }
  std::fclose(status);
  return kb;
}

// Waits until the image loader is done with `url` (joining its download, or fetching it when none runs).
std::optional<platform::Image> loadedImage(const std::string& url) {
  bool done = false;
  std::optional<platform::Image> image;
  platform::ImageLoader::shared().loadImage(url, [&](std::optional<platform::Image> i) {
    done = true;
    image = std::move(i);
  });
  waitFor([&] { return done; });
  return image;
}

class Probe {
 public:
  explicit Probe(Options options) : options_(std::move(options)) {}

  int run() {
    host_ = std::make_shared<platform::ViewController>();
#if PELORA_PROBE_GTK
    if (gtkOn) gtkWindow_ = platform::showInGtkWindow(host_, "Probe");
#endif
    if (!gtkOn) {
      auto scene = std::make_shared<platform::WindowScene>();
      platform::Application::shared().connectScene(scene);
      window_ = platform::Window::make();
      window_->setWindowScene(scene);
      window_->setRootViewController(host_);
      window_->makeKeyAndVisible();
    }
    started_ = Clock::now();
    if (options_.scenario == "checkout" || options_.scenario == "logos") return checkout();
    if (options_.scenario == "challenge") return challenge();
    std::fprintf(stderr, "unknown scenario %s\n", options_.scenario.c_str());
    return 2;
  }

 private:
  void printElapsed(const char* key) {
    print(key, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count());
  }
  void printResult() {
    if (!result_) return;
    print("outcome", "result");
    print("calls", calls_);
    print("result", static_cast<long long>(result_->result()));
    print("error_code", result_->errorCode().value_or(0));
    print("error_description", result_->errorDescription().value_or(""));
  }

  int checkout() {
    PeloraLinquo::checkout(PLViewControllerOwner(host_),
                           testsupport::sandboxCheckoutInput("probe-session", "Probe Tester"), nlohmann::json::object(),
                           false, [this](std::shared_ptr<PLCreatePaymentOutput> o) {
                             result_ = std::move(o);
                             ++calls_;
                           });
    auto screen = std::dynamic_pointer_cast<CheckoutViewController>(host_->presentedViewController());
    if (!screen) {
      waitFor([&] { return calls_ > 0; });
      printResult();
      return 0;
    }
    waitFor([&] {
      return calls_ > 0 || (screen->impl().tableViewHandler() && !screen->impl().viewModel()->isLoading());
    });
    printElapsed("loaded_ms");
    if (calls_ > 0) {
      printResult();
      return 0;
    }
    auto table = screen->impl().tableView();
    auto handler = screen->impl().tableViewHandler();
    long long rows = 0;
    for (const auto& s : handler->sections) rows += static_cast<long long>(s.items.size());
    print("rows", rows);
    settle();

    size_t mostCells = 0;
    long long mostWidgets = 0;
    std::set<std::string> logosShown;
    auto countCells = [&] {
      size_t cells = table->visibleCells().size();
      for (auto type : allItemTypes) cells += table->reusePoolSize(rawValue(type));
      mostCells = std::max(mostCells, cells);
      mostWidgets = std::max(mostWidgets, widgetsOf(*table));
    };
    countCells();
    double height = table->visibleSize().height;
    double end = std::max(0.0, table->contentSize().height - height);
    // A screen at a time for the logos; twenty jumps and the end for a long list.
    double step = options_.scenario == "logos" ? height : std::max(height, end / 20);
    for (double y = 0;; y = std::min(end, y + step)) {
      platform::UIDriver::scroll(table, {0, y});
      settle();
      countCells();
      if (options_.scenario == "logos") waitForLogos(*table, *handler, logosShown);
      if (y >= end) break;
    }
    print("cells", static_cast<long long>(mostCells));
    if (gtkOn) print("table_widgets", mostWidgets);
    if (options_.scenario == "logos") {
      print("logos_shown", static_cast<long long>(logosShown.size()));
      print("cache_bytes", static_cast<long long>(platform::ImageLoader::shared().cachedBytes()));
    }

    // The screen stays usable: the last row opens when tapped.
    int lastSection = static_cast<int>(handler->sections.size()) - 1;
    while (lastSection > 0 && handler->sections[lastSection].items.empty()) --lastSection;
    if (lastSection >= 0 && !handler->sections[lastSection].items.empty()) {
      int lastRow = static_cast<int>(handler->sections[lastSection].items.size()) - 1;
      // A display shows the rows at the end once it has scrolled there.
      waitFor([&] { return table->cellForRow({lastSection, lastRow}) != nullptr; }, 20s);
      platform::UIDriver::tapRow(table, {lastSection, lastRow});
      bool opened = waitFor([&] { return handler->sections[lastSection].items[lastRow].state->isSelected; }, 20s);
      print("last_row_opened", opened ? 1 : 0);
    }
    if (options_.image) {
      auto image = loadedImage(*options_.image);
      print("image", image ? "shown" : "refused");
    }
    printElapsed("ms");
    print("outcome", calls_ > 0 ? "result" : "screen");
    printResult();
    return 0;
  }

  // Waits until the logos of the rows on screen are loaded (or failed); adds those their rows show to `shown`.
  void waitForLogos(platform::TableView& table, TableViewHandler& handler, std::set<std::string>& shown) {
    for (auto ip : table.indexPathsForVisibleRows()) {
      const auto& item = handler.sections[ip.section].items[ip.row];
      if (!item.iconURL || item.useLocalImage) continue;
      std::string url = BaseTableViewCell::rewrittenLogoAddress(*item.iconURL);
      if (!loadedImage(url)) continue;
      settle();
      auto cell = std::dynamic_pointer_cast<BaseTableViewCell>(table.cellForRow(ip));
      if (cell && cell->iconImageView()->image() && cell->iconImageView()->image()->tag() == url) shown.insert(url);
    }
  }

  int challenge() {
    PeloraLinquo::createPayment(PLViewControllerOwner(host_),
                                testsupport::cardPaymentInput("4000000000001000", "probe-challenge"),
                                nlohmann::json::object(), false, [this](std::shared_ptr<PLCreatePaymentOutput> o) {
                                  result_ = std::move(o);
                                  ++calls_;
                                });
    std::shared_ptr<PLTextChallengeController> screen;
    waitFor([&] {
      auto nav = std::dynamic_pointer_cast<platform::NavigationController>(host_->presentedViewController());
      if (calls_ > 0 || !nav || nav->isBeingPresented()) return calls_ > 0;
      screen = std::dynamic_pointer_cast<PLTextChallengeController>(nav->topViewController());
      return screen && screen->isViewLoaded() && screen->challengeType();
    });
    if (!screen) {
      waitFor([&] { return calls_ > 0; });
      printResult();
      return 0;
    }
    printElapsed("screen_ms");
    if (options_.image) {
      auto image = loadedImage(*options_.image);
      settle();
      print("image", image ? "shown" : "refused");
      print("issuer_image", screen->issuerImage()->image() ? "set" : "none");
    }
    bool answered = platform::UIDriver::typeText(screen->challengeEditText(), "1234") &&
                    platform::UIDriver::tap(screen->challengeSubmitButton());
    print("answered", answered ? 1 : 0);
    waitFor([&] { return calls_ > 0; });
    settle();
    printElapsed("ms");
    printResult();
    return 0;
  }

  Options options_;
  std::shared_ptr<platform::ViewController> host_;
  std::shared_ptr<platform::Window> window_;
#if PELORA_PROBE_GTK
  std::shared_ptr<platform::GtkWindowHandle> gtkWindow_;
#endif
  Clock::time_point started_;
  std::shared_ptr<PLCreatePaymentOutput> result_;
  int calls_ = 0;
};

std::optional<Options> parse(int argc, char** argv) {
  if (argc < 4) return std::nullopt;
  Options o;
  o.gatewayUrl = argv[1];
  o.trustAnchor = argv[2];
  o.scenario = argv[3];
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--gtk") {
      o.gtk = true;
    } else if (arg == "--image" && i + 1 < argc) {
      o.image = argv[++i];
    } else if (arg == "--max-rows" && i + 1 < argc) {
      o.maxRows = std::stoul(argv[++i]);
    } else if (arg == "--ds" && i + 1 < argc) {
      std::string value = argv[++i];
      auto eq = value.find('=');
      if (eq == std::string::npos) return std::nullopt;
      o.directoryServers[value.substr(0, eq)] = value.substr(eq + 1);
    } else {
      return std::nullopt;
    }
  }
  return o;
}

}  // namespace
}  // namespace pelora

int main(int argc, char** argv) {
  using namespace pelora;
  auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s <gatewayUrl> <trustAnchorPem> checkout|logos|challenge [--gtk] [--image URL] "
                 "[--max-rows N] [--ds ID=DER_PATH]...\n",
                 argv[0]);
    return 2;
  }
  if (options->gtk) {
#if PELORA_PROBE_GTK
    std::string whyNot;
    if (!platform::useGtkBackend(&whyNot)) {
      print("outcome", "no-display: " + whyNot);
      return 3;
    }
    gtkOn = true;
#else
    print("outcome", "no-display: built without the display backend");
    return 3;
#endif
  }
  if (!PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, options->gatewayUrl)) return 2;
  PeloraLinquo::setExtraTrustAnchorsFile(options->trustAnchor);
  for (const auto& [id, path] : options->directoryServers) {
    if (!PeloraLinquo::addDirectoryServerRootCertificatesFile(id, path)) return 2;
  }
  if (options->maxRows) GatewaySettings::setMaxPaymentMethodRows(*options->maxRows);
  platform::UserDefaults::setStandardForTesting(std::make_shared<platform::InMemoryUserDefaults>());
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
  int status = Probe(*options).run();
  print("peak_rss_kb", peakRssKb());
  std::fflush(stdout);
  return status;
}
