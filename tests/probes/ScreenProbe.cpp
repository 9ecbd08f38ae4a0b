// The child process of the tests that measure what a hostile answer costs the screens: it runs one scenario against
// a sandbox the parent test started and set up, and prints what it saw as "key=value" lines, the last its own peak
// memory (so nothing of the parent's, the sandbox's included, counts).
//
//   pelora-screen-probe <gatewayUrl> <trustAnchorPem> <scenario> [--gtk] [--image URL] [--max-rows N]
//                       [--card NUMBER] [--ds ID=DER_PATH]...
//
//   checkout   opens the checkout, scrolls its list through to the end and taps the last row; with --image, waits
//              until the image loader is done with that address once the list shows
//   logos      opens the checkout and scrolls it a screen at a time, waiting at each for the logos of the rows on
//              screen
//   challenge  pays with the sandbox's text-challenge card; waits for the challenge screen (and the --image
//              address), types the code and submits it, then waits for the result
//   cancel     pays with the --card of a challenge kind; waits for its challenge screen, then presses the screen's
//              Cancel (on the display: the Cancel button of its window) and waits for the result
//
// --max-rows sets the kit's bound on the rows of a payment-method list. With --gtk the screens are drawn on the
// display, and the checkout also prints the most widgets its table held at once (table_widgets) and, at its end, the
// size of its window and of the monitor it is on (window=WxH, monitor=WxH); the cancel scenario prints these too,
// once the challenge window has painted, with its title and whether the screen's primary control is wholly in sight
// in it (primary_in_sight). The cancel scenario also prints the processor time the main thread spent from the
// challenge screen's showing until the payment's result (answer_cpu_ms): the work of drawing the screen and answering
// its Cancel, which a busy machine does not inflate as it does the time on the clock.
//
// Printed: outcome=screen|result, figures of the scenario (rows, cells, logos, image, result, ms), then peak_rss_kb.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/challenge-ui/PLOutOfBandController.h"
#include "PeloraLinquoSDK/challenge-ui/PLSelectorController.h"
#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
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
#include "platform/gtk/GtkSnapshot.h"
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
  std::string card;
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

#if PELORA_PROBE_GTK
// The size of `window` and of the monitor it is on, as window=WxH and monitor=WxH.
void printSize(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  print("window",
        std::to_string(gdk_surface_get_width(surface)) + "x" + std::to_string(gdk_surface_get_height(surface)));
  GdkRectangle monitor{};
  if (GdkMonitor* m = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface))
    gdk_monitor_get_geometry(m, &monitor);
  print("monitor", std::to_string(monitor.width) + "x" + std::to_string(monitor.height));
}

// Whether `widget` is drawn wholly in sight: shown, and inside each widget it sits in (a scrolled area shows only its
// own part), up to its window.
bool inSight(GtkWidget* widget) {
  if (!widget || !gtk_widget_get_mapped(widget)) return false;
  GtkWidget* window = GTK_WIDGET(gtk_widget_get_root(widget));
  graphene_rect_t box;
  if (!gtk_widget_compute_bounds(widget, window, &box) || box.size.width <= 0 || box.size.height <= 0) return false;
  for (GtkWidget* around = gtk_widget_get_parent(widget); around; around = gtk_widget_get_parent(around)) {
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(around, window, &bounds) || !graphene_rect_contains_rect(&bounds, &box))
      return false;
  }
  return true;
}
#endif

// The processor time the calling thread has used, in milliseconds.
long long threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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
    if (options_.scenario == "cancel") return cancel();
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
#if PELORA_PROBE_GTK
    if (GtkWindow* window = gtkOn ? platform::GtkDisplay::shared().windowFor(*screen) : nullptr) {
      platform::waitForPaintedFrame(window, 20s);
      printSize(window);
    }
#endif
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

  // Pays with `card` and waits for its challenge screen; null, with the result printed, when the payment ends first.
  std::shared_ptr<PLBaseViewController> payIntoChallenge(const std::string& card, const std::string& session) {
    PeloraLinquo::createPayment(PLViewControllerOwner(host_), testsupport::cardPaymentInput(card, session),
                                nlohmann::json::object(), false, [this](std::shared_ptr<PLCreatePaymentOutput> o) {
                                  result_ = std::move(o);
                                  ++calls_;
                                });
    std::shared_ptr<PLBaseViewController> screen;
    waitFor([&] {
      auto nav = std::dynamic_pointer_cast<platform::NavigationController>(host_->presentedViewController());
      if (calls_ > 0 || !nav || nav->isBeingPresented()) return calls_ > 0;
      screen = std::dynamic_pointer_cast<PLBaseViewController>(nav->topViewController());
      return screen && screen->isViewLoaded() && screen->challengeType();
    });
    if (!screen) {
      waitFor([&] { return calls_ > 0; });
      printResult();
      return nullptr;
    }
    printElapsed("screen_ms");
    return screen;
  }

  int challenge() {
    auto screen =
        std::dynamic_pointer_cast<PLTextChallengeController>(payIntoChallenge("4000000000001000", "probe-challenge"));
    if (!screen) return 0;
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

  int cancel() {
    auto screen = payIntoChallenge(options_.card, "probe-cancel");
    if (!screen) return 0;
    long long shownCpu = threadCpuMs();
    bool pressed = false;
#if PELORA_PROBE_GTK
    if (gtkOn) pressed = describeWindow(*screen);
#endif
    if (!gtkOn) {
      if (auto item = screen->navigationItem().rightBarButtonItem) {
        item->tap();
        pressed = true;
      }
    }
    print("cancel_pressed", pressed ? 1 : 0);
    waitFor([&] { return calls_ > 0; });
    print("answer_cpu_ms", threadCpuMs() - shownCpu);
    settle();
    printElapsed("ms");
    printResult();
    return 0;
  }

#if PELORA_PROBE_GTK
  // The challenge window once it has painted (a page once it has loaded): what `cancel` prints of it. Then clicks
  // its Cancel; false when it has none.
  bool describeWindow(PLBaseViewController& screen) {
    auto& display = platform::GtkDisplay::shared();
    GtkWindow* window = nullptr;
    auto web = dynamic_cast<PLWebChallengeController*>(&screen);
    waitFor([&] {
      window = display.windowFor(screen);
      return window && gtk_widget_get_mapped(GTK_WIDGET(window)) && (!web || web->webViewDidFinishLoad());
    });
    if (!window) return false;
    platform::waitForPaintedFrame(window, 20s);
    const char* title = gtk_window_get_title(window);
    print("title", title ? title : "");
    printSize(window);
    print("primary_in_sight", primaryInSight(screen) ? 1 : 0);
    std::function<GtkWidget*(GtkWidget*)> cancelIn = [&](GtkWidget* w) -> GtkWidget* {
      const char* label = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
      if (label && std::string(label) == "Cancel" && gtk_widget_get_mapped(w)) return w;
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = cancelIn(c)) return found;
      return nullptr;
    };
    GtkWidget* cancel = cancelIn(gtk_window_get_titlebar(window));
    if (!cancel) return false;
    g_signal_emit_by_name(cancel, "clicked");
    return true;
  }

  // The control that answers the screen: its submit or continue button, or the submit control of the issuer's page
  // (in sight in the page, whose view is in sight in the window).
  static bool primaryInSight(PLBaseViewController& screen) {
    auto& display = platform::GtkDisplay::shared();
    std::shared_ptr<platform::View> primary;
    if (auto text = dynamic_cast<PLTextChallengeController*>(&screen)) primary = text->challengeSubmitButton();
    if (auto select = dynamic_cast<PLSelectorController*>(&screen)) primary = select->challengeSubmitButton();
    if (auto oob = dynamic_cast<PLOutOfBandController*>(&screen)) primary = oob->continueButton();
    if (primary) return inSight(display.widgetFor(*primary));
    auto web = dynamic_cast<PLWebChallengeController*>(&screen);
    if (!web || !inSight(display.widgetFor(*web->webView()))) return false;
    std::optional<nlohmann::json> answer;
    bool done = false;
    web->webView()->evaluateJavaScript(
        "(() => { const c = document.querySelector('[type=submit]'); if (!c) return false;"
        " const r = c.getBoundingClientRect();"
        " return r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth; })()",
        [&](std::optional<nlohmann::json> result, std::optional<platform::WebError>) {
          answer = std::move(result);
          done = true;
        });
    waitFor([&] { return done; }, 20s);
    return answer && answer->is_boolean() && answer->get<bool>();
  }
#endif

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
    } else if (arg == "--card" && i + 1 < argc) {
      o.card = argv[++i];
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
                 "usage: %s <gatewayUrl> <trustAnchorPem> checkout|logos|challenge|cancel [--gtk] [--image URL] "
                 "[--max-rows N] [--card NUMBER] [--ds ID=DER_PATH]...\n",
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
  // After a cancellation the kit still reads the ACS's answer to it on a queue of its own: the probe does not run
  // the static destructors under that thread.
  if (options->scenario == "cancel") std::_Exit(status);
  return status;
}
