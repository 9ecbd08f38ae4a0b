// The child process of the tests that measure what a hostile answer costs the screens: it runs one scenario against
// a sandbox the parent test started and set up, and prints what it saw as "key=value" lines, the last its own peak
// memory (so nothing of the parent's, the sandbox's included, counts).
//
//   pelora-screen-probe <gatewayUrl> <trustAnchorPem> <scenario> [--gtk] [--image URL] [--max-rows N]
//                       [--card NUMBER] [--kind KIND] [--times N] [--settled] [--steady] [--tab] [--round]
//                       [--ds ID=DER_PATH]...
//
//   checkout   opens the checkout, scrolls its list through to the end and taps the last row; with --image, waits
//              until the image loader is done with that address once the list shows
//   logos      opens the checkout and scrolls it a screen at a time, waiting at each for the logos of the rows on
//              screen
//   challenge  pays with the sandbox's text-challenge card; waits for the challenge screen (and the --image
//              address), types the code and submits it, then waits for the result
//   cancel     pays with the --card of a challenge kind; waits for its challenge screen, then presses the screen's
//              Cancel (on the display: the Cancel button of its window) and waits for the result
//   pay        (display only) opens the checkout on its new-card row, open with its fields empty, and prints whether
//              its Pay is wholly in sight once the list has settled (pay_in_sight), and whether the control the window
//              opened on is too then (opening_focus_in_sight); whether the list is at its top (list_at_top) and
//              whether what lies across the top of its visible part is cut through: a text the window draws in part
//              (top_text_cut, those texts in top_text with their pixel rows drawn) or a row laid out across it
//              (top_row_cut); a person then scrolls the list back to its top, and
//              a moment later it is still there (list_stays_scrolled); then, at the keyboard (XTest), presses Tab until
//              Pay has the focus (pay_reached) and Return, and once the fields show their errors (errors_shown) prints
//              whether Pay still has the focus (pay_focused) and is wholly in sight (pay_in_sight_after). A list whose
//              rows on screen end above its new-card row (many saved methods) prints new_card_row=0 and, a second
//              after its rows are in, the list's top as above
//   lands      (display only) opens the checkout and, once its rows are in and its list, the focus and the window have
//              not moved for a second, prints the window's size, and its size last seen while its list had no rows
//              (window_before_rows, empty where it showed with its rows), the list's top as `pay` does, and, by the
//              pixels the window draws, whether the heading "My payment methods" (heading_whole) and the new-card
//              form's Pay (pay_whole) are drawn whole, and where Pay is made, whether the list scrolled to put a row's
//              or heading's top edge at the top of its visible part could show Pay whole (pay_under_row); the focused
//              control's name (focus) and whether it is drawn whole (focus_whole; one outside the list, which does
//              not scroll: whether it lies in sight); with --tab, then puts the focus on the header's first control
//              (its close) and, at the keyboard (XTest), presses Tab until Pay has the focus: whether Tab reached the
//              form's Cardholder Name (tab_name), whether that field was drawn whole once it had the focus and the list
//              came to rest (tab_name_whole), whether Tab then reached Pay (tab_pay), and the stops on the way
//              (tab_trail); whether Pay was drawn whole so (tab_pay_whole), and whether Shift+Tab, pressed as often as
//              Tab took from Cardholder Name to Pay, came back to Cardholder Name (tab_back; its stops in
//              tab_back_trail); with --round, puts the focus on the header's close and presses Tab until it is back
//              there, then Shift+Tab the same way: whether each round came back with every stop a control (never a
//              container) drawn whole once the list came to rest, one outside the list in sight (round_forth,
//              round_back; the first stop that was not in round_forth_fault, round_back_fault; the stops in
//              round_forth_trail, round_back_trail), and whether Shift+Tab went the way Tab came, backwards
//              (round_reversed). It prints the saved methods its list shows (saved_methods). With --times N (more than
//              1), opens the checkout N times one after another, each closed (as by its header's close) once walked,
//              and the kit done with it, before the next: each open's values under its number ("3.tab_name=1"), of
//              where the list landed only the window's size and window_before_rows; opened=I as each open ends (the
//              opens so far), then opened=N
//   opens      (display only) opens a window of --kind checkout (the checkout), web (the forced web page of the
//              text-challenge card) or challenge (the text challenge of a saved card paid in the checkout, over the
//              checkout) --times N times, each until its content is in and it has settled, then closes it; prints
//              opened=I as each open ends (the opens so far), then opened=N and outside=K, the opens whose window was
//              seen, at any frame it painted, partly outside the work area of its monitor (first_outside=WxH+X+Y in
//              workarea=WxH+X+Y: the first such); with --settled, where the windows lie once each open has settled;
//              with --steady, each open also lasts until a second after its window was first seen on screen, and
//              changed=K counts the opens whose window then had another size or place than at first
//              (first_changed=WxH+X+Y then WxH+X+Y: the first such); tallest=H is the height of the tallest window
//              once settled
//
// --max-rows sets the kit's bound on the rows of a payment-method list. With --gtk the screens are drawn on the
// display, and the checkout also prints the most widgets its table held at once (table_widgets) and, at its end, the
// size of its window and of the monitor it is on (window=WxH, monitor=WxH); the cancel scenario prints these too,
// once the challenge window has painted, with its title and whether the screen's primary control is wholly in sight
// in it (primary_in_sight), and whether a native screen's primary button is drawn over its whole height in the window
// as painted (primary_drawn), with the height its window's content needs to show it and the most the work area
// leaves the content (primary_needs, primary_room). The cancel scenario also prints the processor time the main thread
// spent from the challenge screen's showing until the payment's result (answer_cpu_ms): the work of drawing the screen
// and answering its Cancel, which a busy machine does not inflate as it does the time on the clock.
//
// Printed: outcome=screen|result, figures of the scenario (rows, cells, logos, image, result, ms), then peak_rss_kb.
// With the display, a window's size comes with where it is (at=X,Y) and its monitor's work area (workarea=WxH+X+Y).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "PeloraLinquoSDK/challenge-ui/PLTextChallengeController.h"
#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CardTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardTextField.h"
#include "PeloraLinquoSDK/payment-ui/HeaderView.h"
#include "PeloraLinquoSDK/payment-ui/LabeledTextField.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardTableViewCell.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/store/InMemoryUserDefaults.h"
#include "platform/store/UserDefaults.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/CheckoutRows.h"
#include "tests/support/HostDoubles.h"
#include "tests/support/PrimaryControl.h"
#include "tests/support/ProbeKit.h"
#if PELORA_PROBE_GTK
#include <gtk/gtk.h>

#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/gtk/PersonAtKeyboard.h"  // last: X11 macros
#endif

namespace pelora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Options : testsupport::ProbeTarget {
  bool gtk = false;
  std::optional<std::string> image;
  std::optional<std::size_t> maxRows;
  std::string card;
  std::string kind;  // of the windows `opens` opens
  int times = 1;
  // `opens` looks where the windows lie once settled only.
  bool settled = false;
  // `opens` compares where each window was first seen with where it is a second later.
  bool steady = false;
  // `lands` walks the form by Tab from the header's close.
  bool tab = false;
  // `lands` goes round the window by Tab, then by Shift+Tab, from the header's close.
  bool round = false;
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

// Put before every key printed: the open a value belongs to, when a run makes several (`lands --times`).
std::string keyPrefix;

void print(const std::string& key, const std::string& value) {
  std::printf("%s%s=%s\n", keyPrefix.c_str(), key.c_str(), value.c_str());
}
void print(const std::string& key, long long value) { print(key, std::to_string(value)); }

#if PELORA_PROBE_GTK
std::string text(const GdkRectangle& r) {
  return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
         std::to_string(r.y);
}

// Where `window` is on the screen, as the X server has it: its rectangle on the root window (empty until the window
// is shown there).
GdkRectangle placeOf(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface || !GDK_IS_X11_SURFACE(surface) || !gtk_widget_get_mapped(GTK_WIDGET(window))) return {};
  Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
  ::Window xid = gdk_x11_surface_get_xid(surface), child;
  XWindowAttributes attributes;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(display, xid, &attributes) || attributes.map_state != IsViewable ||
      !XTranslateCoordinates(display, xid, attributes.root, 0, 0, &x, &y, &child))
    return {};
  return {x, y, attributes.width, attributes.height};
}

// The work area of the monitor `window` is on: the monitor less the desktop's panels.
GdkRectangle workAreaOf(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  GdkRectangle area{};
  GdkMonitor* monitor =
      surface ? gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface) : nullptr;
  if (monitor && GDK_IS_X11_MONITOR(monitor))
    gdk_x11_monitor_get_workarea(monitor, &area);
  else if (monitor)
    gdk_monitor_get_geometry(monitor, &area);
  return area;
}

// The size of `window`'s surface, as WxH.
std::string surfaceSize(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface) return "";
  return std::to_string(gdk_surface_get_width(surface)) + "x" + std::to_string(gdk_surface_get_height(surface));
}

// The size of `window` and of the monitor it is on, as window=WxH and monitor=WxH; where it is (at=X,Y) and the
// monitor's work area (workarea=WxH+X+Y).
void printSize(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  print("window", surfaceSize(window));
  GdkRectangle monitor{};
  if (GdkMonitor* m = gdk_display_get_monitor_at_surface(gdk_surface_get_display(surface), surface))
    gdk_monitor_get_geometry(m, &monitor);
  print("monitor", std::to_string(monitor.width) + "x" + std::to_string(monitor.height));
  GdkRectangle at = placeOf(window);
  print("at", std::to_string(at.x) + "," + std::to_string(at.y));
  print("workarea", text(workAreaOf(window)));
}

// Runs the loop until `window` has the height its content asks for (see testsupport::hasItsHeight; a window held
// smaller stops the wait after a while), and has painted in it.
void waitForItsHeight(GtkWindow* window) {
  waitFor([&] { return testsupport::hasItsHeight(window); }, 5s);
  platform::waitForPaintedFrame(window, 20s);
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
#if PELORA_PROBE_GTK
    if (gtkOn && options_.scenario == "pay") return pay();
    if (gtkOn && options_.scenario == "lands") return lands();
    if (gtkOn && options_.scenario == "opens") return opens();
#endif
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
      waitForItsHeight(window);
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
    waitForItsHeight(window);
    const char* title = gtk_window_get_title(window);
    print("title", title ? title : "");
    printSize(window);
    print("primary_in_sight", primaryInSight(screen) ? 1 : 0);
    print("primary_drawn", primaryDrawn(screen, window) ? 1 : 0);
    auto [needs, room] = primaryRoom(screen, window);
    print("primary_needs", needs);
    print("primary_room", room);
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

  // The checkout, presented and loaded; null, with the result printed, when it ended first.
  std::shared_ptr<CheckoutViewController> presentCheckout(const std::string& session) {
    PeloraLinquo::checkout(PLViewControllerOwner(host_), testsupport::sandboxCheckoutInput(session, "Probe Tester"),
                           nlohmann::json::object(), false,
                           [this, open = open_](std::shared_ptr<PLCreatePaymentOutput> o) {
                             if (open != open_) return;  // an earlier open's, late
                             result_ = std::move(o);
                             ++calls_;
                           });
    auto screen = std::dynamic_pointer_cast<CheckoutViewController>(host_->presentedViewController());
    windowBeforeRows_.clear();
    waitWatching([&] {
      GtkWindow* window = screen ? platform::GtkDisplay::shared().windowFor(*screen) : nullptr;
      if (window && gtk_widget_get_mapped(GTK_WIDGET(window)) && !holdsRows(*screen))
        windowBeforeRows_ = surfaceSize(window);
      return calls_ > 0 || (screen && screen->impl().tableViewHandler() && !screen->impl().viewModel()->isLoading());
    });
    if (!screen || calls_ > 0) {
      printResult();
      return nullptr;
    }
    return screen;
  }

  // Whether the checkout's list has rows.
  static bool holdsRows(CheckoutViewController& screen) {
    auto table = screen.impl().tableView();
    for (int s = 0, sections = table ? table->numberOfSections() : 0; s < sections; ++s)
      if (table->numberOfRows(s) > 0) return true;
    return false;
  }

  // Where the checkout's new-card row is in its list.
  static std::optional<platform::IndexPath> cardPath(CheckoutViewController& screen) {
    std::optional<platform::IndexPath> path;
    const auto& sections = screen.impl().tableViewHandler()->sections;
    for (int s = 0; s < static_cast<int>(sections.size()); ++s)
      for (int r = 0; r < static_cast<int>(sections[s].items.size()); ++r)
        if (sections[s].items[r].itemType == ItemType::card) path = platform::IndexPath{s, r};
    return path;
  }

  // The checkout's new-card row (which it shows open) once its number box is drawn; null when it never is, or when
  // the rows the display made end above it (a list of many saved methods).
  std::shared_ptr<CardTableViewCell> newCardRow(CheckoutViewController& screen) {
    auto table = screen.impl().tableView();
    std::shared_ptr<CardTableViewCell> cell;
    waitFor(
        [&] {
          auto path = cardPath(screen);
          cell = path ? std::dynamic_pointer_cast<CardTableViewCell>(table->cellForRow(*path)) : nullptr;
          GtkWidget* number = cell ? platform::GtkDisplay::shared().widgetFor(*cell->numberField()) : nullptr;
          if (number && gtk_widget_get_mapped(number)) return true;
          auto shown =
              table->rowsShownByDisplay() ? table->indexPathsForVisibleRows() : std::vector<platform::IndexPath>();
          return path && !shown.empty() && std::find(shown.begin(), shown.end(), *path) == shown.end();
        },
        30s);
    return cell;
  }

  int pay() {
    auto screen = presentCheckout("probe-pay");
    if (!screen) return 0;
    auto& display = platform::GtkDisplay::shared();
    auto card = newCardRow(*screen);
    GtkWindow* window = display.windowFor(*screen);
    GtkWidget* pay = card ? display.widgetFor(*card->payButton()) : nullptr;
    print("new_card_row", pay ? 1 : 0);
    GtkWidget* list = display.widgetFor(*screen->impl().tableView());
    if (!window || !list) return 0;
    if (!pay) {
      // Where a list too long to make its card form rests once its rows are in: a list that came late scrolls (if it
      // does) a few frames after that.
      waitFor([] { return false; }, 1s);
      platform::waitForPaintedFrame(window, 20s);
      printListTop(list);
      printSize(window);
      return 0;
    }
    // The list settles over a few frames, as its rows are measured.
    print("pay_in_sight", waitFor([&] { return inSight(pay); }, 10s) ? 1 : 0);
    print("opening_focus_in_sight", inSight(gtk_root_get_focus(GTK_ROOT(window))) ? 1 : 0);
    printListTop(list);
    printSize(window);
    // Scrolled as a person's wheel or scroll bar does, through the list's adjustment: nothing scrolls it back.
    GtkAdjustment* position = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list));
    gtk_adjustment_set_value(position, gtk_adjustment_get_lower(position));
    waitFor([] { return false; }, 1s);
    platform::waitForPaintedFrame(window, 20s);
    print("list_stays_scrolled", gtk_adjustment_get_value(position) == gtk_adjustment_get_lower(position) ? 1 : 0);

    testsupport::PersonAtKeyboard person;
    auto onPay = [pay](GtkWidget* w) { return w && (w == pay || gtk_widget_is_ancestor(w, pay)); };
    bool reached = person.ready() && person.focus(window);
    if (reached) {
      gtk_root_set_focus(GTK_ROOT(window), nullptr);
      reached = person.tabTo(window, onPay, 40);
    }
    print("pay_reached", reached ? 1 : 0);
    if (!reached) return 0;
    // Where Pay sits in its row, which the errors change once they are drawn.
    GtkWidget* row = gtk_widget_get_ancestor(pay, GTK_TYPE_LIST_BOX_ROW);
    auto placeInRow = [&] {
      graphene_rect_t bounds;
      return row && gtk_widget_compute_bounds(pay, row, &bounds) ? bounds.origin.y : -1.0f;
    };
    float before = placeInRow();
    person.press(XK_Return);
    bool errors = waitFor([&] { return card->numberField()->error().has_value() && placeInRow() != before; }, 20s);
    print("errors_shown", errors ? 1 : 0);
    bool inSightAfter = waitFor([&] { return onPay(gtk_root_get_focus(GTK_ROOT(window))) && inSight(pay); }, 10s);
    print("pay_focused", onPay(gtk_root_get_focus(GTK_ROOT(window))) ? 1 : 0);
    print("pay_in_sight_after", inSightAfter ? 1 : 0);
    printElapsed("ms");
    return 0;
  }

  // Where the checkout rests once its rows are in and its list has stopped moving (see the usage above); with
  // --times, that many checkouts one after another, each closed before the next.
  int lands() {
    if (options_.times <= 1) {
      landOnce("probe-lands");
      printElapsed("ms");
      return 0;
    }
    int opened = 0;
    for (int i = 1; i <= options_.times; ++i) {
      ++open_;
      calls_ = 0;
      result_.reset();
      keyPrefix = std::to_string(i) + ".";
      bool shown = landOnce("probe-lands-" + std::to_string(i));
      keyPrefix.clear();
      if (!shown || !closeCheckout()) break;
      // As it goes: the parent's limit follows the opens made.
      print("opened", ++opened);
      std::fflush(stdout);
    }
    print("opened", opened);
    printElapsed("ms");
    return 0;
  }

  // Closes the checkout's window, as its header's close does, and waits until the kit is done with it.
  bool closeCheckout() {
    if (auto shown = host_->presentedViewController())
      if (GtkWindow* window = platform::GtkDisplay::shared().windowFor(*shown)) gtk_window_close(window);
    waitFor([&] { return !host_->presentedViewController(); }, 60s);
    settle();
    return !host_->presentedViewController();
  }

  // The saved methods the checkout's list shows.
  static long long savedMethodsOf(CheckoutViewController& screen) {
    long long saved = 0;
    for (const auto& section : screen.impl().tableViewHandler()->sections)
      saved += std::count_if(section.items.begin(), section.items.end(),
                             [](const auto& item) { return item.itemType == ItemType::upoCard; });
    return saved;
  }

  // Runs the loop until what `state()` returns has stayed the same for a second (20 s at most), looking every `step`.
  template <class State>
  static void waitUntilStill(const State& state, std::chrono::milliseconds step) {
    auto last = state();
    for (auto since = Clock::now(), end = since + 20s; Clock::now() - since < 1s && Clock::now() < end;) {
      waitFor([] { return false; }, step);
      if (auto now = state(); now != last) {
        last = now;
        since = Clock::now();
      }
    }
  }

  // One open of `lands`: false when the checkout did not show.
  bool landOnce(const std::string& session) {
    auto screen = presentCheckout(session);
    if (!screen) return false;
    auto& display = platform::GtkDisplay::shared();
    GtkWindow* window = display.windowFor(*screen);
    GtkWidget* list = display.widgetFor(*screen->impl().tableView());
    if (!window || !list) return false;
    print("window_before_rows", windowBeforeRows_);
    print("saved_methods", savedMethodsOf(*screen));
    // Still: the list's position and extent, the focus and the window's size the same for a second.
    GtkAdjustment* position = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list));
    auto state = [&] {
      return std::tuple(gtk_adjustment_get_value(position), gtk_adjustment_get_upper(position),
                        gtk_adjustment_get_page_size(position), gtk_root_get_focus(GTK_ROOT(window)),
                        surfaceSize(window));
    };
    waitUntilStill(state, 100ms);
    printElapsed("still_ms");
    platform::waitForPaintedFrame(window, 20s);
    printSize(window);
    GtkWidget* top = gtk_window_get_child(window);
    // Many opens in a run walk the form only: where the list landed costs renders of the window.
    if (options_.times <= 1) printLanding(*screen, window, list, top);
    if (options_.tab) tabThroughForm(*screen, window, top);
    if (options_.round) roundsFromClose(*screen, window, top);
    return true;
  }

  // Where the list landed, by the pixels the window draws (see `lands` above).
  void printLanding(CheckoutViewController& screen, GtkWindow* window, GtkWidget* list, GtkWidget* top) {
    auto& display = platform::GtkDisplay::shared();
    GtkAdjustment* position = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list));
    printListTop(list);
    // "My payment methods", the list's first heading.
    std::function<GtkWidget*(GtkWidget*)> heading = [&](GtkWidget* w) -> GtkWidget* {
      if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == "My payment methods") return w;
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = heading(c)) return found;
      return nullptr;
    };
    print("heading_whole", drawnWhole(heading(list), top, "heading_rows") ? 1 : 0);
    auto card = newCardRow(screen);
    GtkWidget* pay = card ? display.widgetFor(*card->payButton()) : nullptr;
    print("pay_whole", drawnWhole(pay, top, "pay_rows") ? 1 : 0);
    // Whether the list, scrolled to put the top edge of one of its rows or headings at the top of its visible part,
    // could show Pay whole (where Pay is made).
    graphene_rect_t payBox;
    if (pay && gtk_widget_get_mapped(pay) && gtk_widget_compute_bounds(pay, list, &payBox)) {
      double value = gtk_adjustment_get_value(position), page = gtk_adjustment_get_page_size(position);
      double lower = gtk_adjustment_get_lower(position), most = gtk_adjustment_get_upper(position) - page;
      bool under = false;
      std::function<void(GtkWidget*)> rows = [&](GtkWidget* w) {
        graphene_rect_t box;
        if (GTK_IS_LIST_BOX_ROW(w) && gtk_widget_get_mapped(w) && gtk_widget_compute_bounds(w, list, &box)) {
          double at = value + box.origin.y;
          bool showsPay = box.origin.y <= payBox.origin.y + 0.5 &&
                          box.origin.y >= payBox.origin.y + payBox.size.height - page - 0.5;
          under = under || (showsPay && at >= lower - 0.5 && at <= most + 0.5);
          return;
        }
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) rows(c);
      };
      rows(list);
      print("pay_under_row", under ? 1 : 0);
    }
    // The focused control, a field as its whole box: drawn whole in the list, which alone scrolls; elsewhere in sight.
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    GtkWidget* control = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_ENTRY) : nullptr;
    if (!control) control = focus;
    const char* name = control ? gtk_widget_get_name(control) : nullptr;
    print("focus", name ? name : "none");
    bool whole =
        control && (gtk_widget_is_ancestor(control, list) ? drawnWhole(control, top, "focus_rows") : inSight(control));
    print("focus_whole", whole ? 1 : 0);
  }

  // From the header's close, Tab to the form's Cardholder Name, then to its Pay (see `lands` above).
  void tabThroughForm(CheckoutViewController& screen, GtkWindow* window, GtkWidget* top) {
    auto& display = platform::GtkDisplay::shared();
    testsupport::PersonAtKeyboard person;
    GtkWidget* close = display.widgetFor(*screen.impl().headerView()->closeButton());
    if (!person.ready() || !person.focus(window) || !close || !gtk_widget_grab_focus(close)) {
      print("tab_name", "no keyboard or no close");
      return;
    }
    // The widget of a view of the form's cell, once its row is made (wherever that is when Tab gets there).
    auto formWidget = [&](auto part) -> GtkWidget* {
      auto path = cardPath(screen);
      auto cell =
          path ? std::dynamic_pointer_cast<CardTableViewCell>(screen.impl().tableView()->cellForRow(*path)) : nullptr;
      return cell ? display.widgetFor(*part(*cell)) : nullptr;
    };
    auto nameOf = [](CardTableViewCell& c) { return c.holderNameField()->textField(); };
    auto payOf = [](CardTableViewCell& c) { return c.payButton(); };
    auto within = [](GtkWidget* focus, GtkWidget* w) {
      return focus && w && (focus == w || gtk_widget_is_ancestor(focus, w));
    };
    // Brought into sight as it takes the focus: what a person sees once the list has come to rest, its position,
    // its extent and whether the control is in sight the same for a second.
    GtkAdjustment* position = gtk_scrolled_window_get_vadjustment(
        GTK_SCROLLED_WINDOW(display.widgetFor(*screen.impl().tableView())));
    auto restOn = [&](auto part) {
      auto state = [&] {
        return std::tuple(gtk_adjustment_get_value(position), gtk_adjustment_get_upper(position),
                          gtk_adjustment_get_page_size(position), inSight(formWidget(part)));
      };
      waitUntilStill(state, 50ms);
      platform::waitForPaintedFrame(window, 20s);
    };
    std::string trail;
    bool name = person.tabTo(
        window, [&](GtkWidget* w) { return within(w, formWidget(nameOf)); }, 40, nullptr, &trail);
    print("tab_name", name ? 1 : 0);
    if (name) {
      restOn(nameOf);
      print("tab_name_whole", drawnWhole(formWidget(nameOf), top, "tab_name_rows") ? 1 : 0);
    }
    int presses = 0;
    bool pay = name && person.tabTo(
                           window, [&](GtkWidget* w) { return within(w, formWidget(payOf)); }, 20, &presses, &trail);
    print("tab_pay", pay ? 1 : 0);
    print("tab_trail", trail);
    if (!pay) return;
    restOn(payOf);
    print("tab_pay_whole", drawnWhole(formWidget(payOf), top, "tab_pay_rows") ? 1 : 0);
    // Shift+Tab goes back the way Tab came: Cardholder Name again after as many presses.
    std::string back;
    bool home = false;
    for (int i = 0; i < presses && !home; ++i) {
      GtkWidget* focus = person.tab(window, true);
      back += testsupport::PersonAtKeyboard::describe(focus) + " > ";
      home = within(focus, formWidget(nameOf));
    }
    print("tab_back", home ? 1 : 0);
    print("tab_back_trail", back);
  }

  // From the header's close, Tab round the window's controls back to the close, then Shift+Tab round (see `lands`
  // above). Each stop is judged once the list has come to rest, as a person sees it.
  void roundsFromClose(CheckoutViewController& screen, GtkWindow* window, GtkWidget* top) {
    auto& display = platform::GtkDisplay::shared();
    testsupport::PersonAtKeyboard person;
    GtkWidget* close = display.widgetFor(*screen.impl().headerView()->closeButton());
    GtkWidget* list = display.widgetFor(*screen.impl().tableView());
    if (!person.ready() || !person.focus(window) || !close || !list) {
      print("round_forth", "no keyboard or no close");
      return;
    }
    GtkAdjustment* position = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list));
    std::vector<std::string> stops[2];
    for (bool backwards : {false, true}) {
      const std::string key = backwards ? "round_back" : "round_forth";
      std::string trail, fault;
      bool home = false;
      if (!gtk_widget_grab_focus(close)) fault = "the close takes no focus";
      for (int i = 1; i <= 40 && !home && fault.empty(); ++i) {
        GtkWidget* focus = person.tab(window, backwards);
        // A field is its whole box (its text has the focus).
        GtkWidget* control = focus ? gtk_widget_get_ancestor(focus, GTK_TYPE_ENTRY) : nullptr;
        if (!control) control = focus;
        const std::string what = testsupport::PersonAtKeyboard::describe(control);
        trail += what + " > ";
        stops[backwards].push_back(what);
        home = focus == close;
        const auto role = control ? gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(control))
                                  : GTK_ACCESSIBLE_ROLE_NONE;
        if (!isControlRole(role)) {
          fault = "stop " + std::to_string(i) + ", " + what + ": not a control (accessible role " +
                  std::to_string(static_cast<int>(role)) + ")";
          break;
        }
        // The list alone scrolls: what it holds is judged by the pixels drawn once it has come to rest.
        if (!gtk_widget_is_ancestor(control, list)) {
          if (!inSight(control)) fault = "stop " + std::to_string(i) + ", " + what + ": out of sight";
          continue;
        }
        testsupport::stillOverFrames(window, [&] {
          return std::tuple(gtk_adjustment_get_value(position), gtk_adjustment_get_upper(position),
                            gtk_root_get_focus(GTK_ROOT(window)), inSight(control));
        });
        std::string rows;
        if (!testsupport::drawnWhole(control, top, &rows))
          fault = "stop " + std::to_string(i) + ", " + what + ": not drawn whole (" + rows +
                  " pixel rows), the list at " + std::to_string(std::lround(gtk_adjustment_get_value(position))) +
                  " of " + std::to_string(std::lround(gtk_adjustment_get_upper(position))) + " px";
      }
      if (!home && fault.empty()) fault = "never back on the close";
      print(key, fault.empty() ? 1 : 0);
      print(key + "_fault", fault);
      print(key + "_trail", trail);
    }
    // Shift+Tab goes the way Tab came, backwards.
    auto& forth = stops[0];
    std::vector<std::string> expected(forth.rbegin() + (forth.empty() ? 0 : 1), forth.rend());
    if (!forth.empty()) expected.push_back(forth.back());
    print("round_reversed", expected == stops[1] ? 1 : 0);
  }

  // Roles of what a person can act on, each read by its name: never a container.
  static bool isControlRole(GtkAccessibleRole role) {
    switch (role) {
      case GTK_ACCESSIBLE_ROLE_BUTTON:
      case GTK_ACCESSIBLE_ROLE_CHECKBOX:
      case GTK_ACCESSIBLE_ROLE_COMBO_BOX:
      case GTK_ACCESSIBLE_ROLE_LINK:
      case GTK_ACCESSIBLE_ROLE_LIST_ITEM:
      case GTK_ACCESSIBLE_ROLE_RADIO:
      case GTK_ACCESSIBLE_ROLE_SEARCH_BOX:
      case GTK_ACCESSIBLE_ROLE_SPIN_BUTTON:
      case GTK_ACCESSIBLE_ROLE_SWITCH:
      case GTK_ACCESSIBLE_ROLE_TEXT_BOX:
        return true;
      default:
        return false;
    }
  }

  // Notes, for `opens`, each shown kit window lying partly outside the work area of its monitor, and where and when
  // each was first seen on screen.
  void watchPlaces() {
    for (GtkWindow* window : platform::GtkDisplay::shared().windows()) {
      GdkRectangle at = placeOf(window), work = workAreaOf(window);
      if (at.width > 0) firstSeen_.try_emplace(window, FirstSeen{at, Clock::now()});
      if (at.width <= 0 || work.width <= 0) continue;
      if (at.x >= work.x && at.y >= work.y && at.x + at.width <= work.x + work.width &&
          at.y + at.height <= work.y + work.height)
        continue;
      seenOutside_ = true;
      if (firstOutside_.empty()) firstOutside_ = text(at) + " in workarea=" + text(work);
    }
  }
  // waitFor, noting where the windows are at each turn of the loop (unless --settled).
  bool waitWatching(const std::function<bool()>& done, std::chrono::milliseconds timeout = 120s) {
    return waitFor(
        [&] {
          if (!options_.settled) watchPlaces();
          return done();
        },
        timeout);
  }
  // Lets the shown window settle (a painted frame, then a moment; with --steady, until a second after it was first
  // seen), noting where the windows are, and where they lie then.
  void settleWatching(GtkWindow* window) {
    platform::waitForPaintedFrame(window, 20s);
    waitWatching([] { return false; }, 300ms);
    watchPlaces();
    auto first = firstSeen_.find(window);
    if (!options_.steady || first == firstSeen_.end()) {
      tallest_ = std::max(tallest_, placeOf(window).height);
      return;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(first->second.when + 1s - Clock::now());
    if (left.count() > 0) waitWatching([] { return false; }, left);
    GdkRectangle now = placeOf(window), was = first->second.place;
    tallest_ = std::max(tallest_, now.height);
    if (now.x == was.x && now.y == was.y && now.width == was.width && now.height == was.height) return;
    changedThisOpen_ = true;
    if (firstChanged_.empty()) firstChanged_ = text(was) + " then " + text(now);
  }

  // Opens and closes one window of the kind; false when it did not show.
  bool openOnce(int serial) {
    auto& display = platform::GtkDisplay::shared();
    std::string session = "probe-open-" + std::to_string(serial);
    if (options_.kind == "checkout") {
      auto screen = presentCheckout(session);
      GtkWindow* window = screen ? display.windowFor(*screen) : nullptr;
      if (!window || !waitWatching([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, 30s)) return false;
      settleWatching(window);
      gtk_window_close(window);  // the checkout closes as by its header's close
    } else if (options_.kind == "web") {
      PeloraLinquo::authenticate3d(PLViewControllerOwner(host_), testsupport::cardPaymentInput(options_.card, session),
                                   nlohmann::json::object(), true,
                                   [this, open = open_](std::shared_ptr<PLAuthenticate3dOutput>) {
                                     if (open == open_) ++calls_;
                                   });
      std::shared_ptr<WebViewController> page;
      GtkWindow* window = nullptr;
      waitWatching([&] {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(host_->presentedViewController());
        page = nav ? std::dynamic_pointer_cast<WebViewController>(nav->topViewController()) : nullptr;
        window = page ? display.windowFor(*page) : nullptr;
        return calls_ > 0 || (window && gtk_widget_get_mapped(GTK_WIDGET(window)) && !page->webView->isLoading());
      });
      if (!window || calls_ > 0) return false;
      settleWatching(window);
      gtk_window_close(window);  // cancels the page as its Cancel does
    } else if (options_.kind == "challenge") {
      auto screen = presentCheckout(session);
      if (!screen) return false;
      // The sandbox's saved card whose payments ask for a text challenge.
      auto at = testsupport::checkoutRowTitled(*screen->impl().tableViewHandler(), "4****1000");
      auto table = screen->impl().tableView();
      if (!at) return false;
      platform::UIDriver::tapRow(table, *at);
      std::shared_ptr<UPOCardTableViewCell> saved;
      waitWatching(
          [&] {
            saved = std::dynamic_pointer_cast<UPOCardTableViewCell>(table->cellForRow(*at));
            return saved && saved->expandedContainer()->isEffectivelyVisible();
          },
          30s);
      if (!saved || !platform::UIDriver::typeText(saved->cvvField()->textField(), "123") ||
          !platform::UIDriver::tap(saved->payButton()))
        return false;
      GtkWindow* window = nullptr;
      waitWatching([&] {
        auto nav = std::dynamic_pointer_cast<platform::NavigationController>(screen->presentedViewController());
        auto shown = nav ? std::dynamic_pointer_cast<PLBaseViewController>(nav->topViewController()) : nullptr;
        window = shown && shown->isViewLoaded() && shown->challengeType() ? display.windowFor(*shown) : nullptr;
        return calls_ > 0 || (window && gtk_widget_get_mapped(GTK_WIDGET(window)));
      });
      if (!window || calls_ > 0) return false;
      settleWatching(window);
      gtk_window_close(window);  // cancels the challenge as its Cancel does
    } else {
      return false;
    }
    // Closed, and the kit done with it, before the next.
    waitWatching([&] { return !host_->presentedViewController(); }, 60s);
    if (host_->presentedViewController()) {
      if (GtkWindow* left = display.windowFor(*host_->presentedViewController())) gtk_window_close(left);
      waitFor([&] { return !host_->presentedViewController(); }, 60s);
    }
    settle();
    return !host_->presentedViewController();
  }

  int opens() {
    int opened = 0, outside = 0, changed = 0;
    for (int i = 0; i < options_.times; ++i) {
      seenOutside_ = false;
      changedThisOpen_ = false;
      firstSeen_.clear();
      ++open_;
      calls_ = 0;
      result_.reset();
      if (!openOnce(i)) break;
      ++opened;
      // As it goes: the parent's limit follows the opens made.
      print("opened", opened);
      std::fflush(stdout);
      if (seenOutside_) ++outside;
      if (changedThisOpen_) ++changed;
    }
    print("opened", opened);
    print("outside", outside);
    if (!firstOutside_.empty()) print("first_outside", firstOutside_);
    print("tallest", tallest_);
    if (options_.steady) print("changed", changed);
    if (!firstChanged_.empty()) print("first_changed", firstChanged_);
    printElapsed("ms");
    return 0;
  }

  // The control that answers the screen: its submit or continue button, or the submit control of the issuer's page
  // (in sight in the page, whose view is in sight in the window).
  static bool primaryInSight(PLBaseViewController& screen) {
    auto& display = platform::GtkDisplay::shared();
    if (auto primary = testsupport::primaryControlOf(screen)) return inSight(display.widgetFor(*primary));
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
  // Where the checkout's list rests: at its top (list_at_top), and whether what lies across the top of its visible
  // part is cut through there: a text of which the window draws some pixel rows while others of its drawn rows lie
  // above the visible part (top_text_cut, with those texts in top_text), or a row or heading laid out across it
  // (top_row_cut).
  static void printListTop(GtkWidget* list) {
    GtkAdjustment* position = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list));
    print("list_at_top", gtk_adjustment_get_value(position) <= gtk_adjustment_get_lower(position) + 0.5 ? 1 : 0);
    GtkWidget* top = gtk_window_get_child(GTK_WINDOW(gtk_widget_get_root(list)));
    graphene_rect_t area;
    if (!gtk_widget_compute_bounds(list, top, &area)) return;
    const float edge = area.origin.y;
    auto across = [&](GtkWidget* w) {
      graphene_rect_t box;
      return gtk_widget_get_mapped(w) && gtk_widget_compute_bounds(w, top, &box) && box.origin.y < edge - 0.5f &&
             box.origin.y + box.size.height > edge + 0.5f;
    };
    bool rowCut = false, textCut = false;
    std::string texts;
    std::function<void(GtkWidget*)> look = [&](GtkWidget* w) {
      if (across(w)) {
        if (GTK_IS_LIST_BOX_ROW(w)) rowCut = true;
        if (auto [shown, hidden] = GTK_IS_LABEL(w) ? drawnRows(w, top, edge) : std::pair{0, 0}; shown && hidden) {
          textCut = true;
          texts += std::string(texts.empty() ? "" : " | ") + gtk_label_get_text(GTK_LABEL(w)) + " (" +
                   std::to_string(shown) + " of " + std::to_string(shown + hidden) + " pixel rows)";
        }
      }
      for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) look(c);
    };
    for (GtkWidget* c = gtk_widget_get_first_child(list); c; c = gtk_widget_get_next_sibling(c)) look(c);
    print("top_row_cut", rowCut ? 1 : 0);
    print("top_text_cut", textCut ? 1 : 0);
    print("top_text", texts);
  }

  // The pixel rows of `label`, lying across `edge` (the top of the visible part of its list, in `top`'s coordinates),
  // that the window draws below the edge (where the window drawn with it and without it differs), and those above the
  // edge that the label drawn alone inks.
  static std::pair<int, int> drawnRows(GtkWidget* label, GtkWidget* top, float edge) {
    graphene_rect_t box;
    if (!gtk_widget_compute_bounds(label, top, &box)) return {0, 0};
    auto alone = testsupport::renderWidget(label);
    int hidden = 0;
    for (int y = 0; y < alone.height && box.origin.y + static_cast<float>(y) + 1 <= edge; ++y)
      for (int x = 0; x < alone.width; ++x)
        if (alone.at(x, y)[3] > 64) {
          ++hidden;
          break;
        }
    return {std::max(0, testsupport::rowsDrawn(label, top, static_cast<int>(std::ceil(edge)))), hidden};
  }

  // Whether the window as painted now draws `widget` (under `top`) over its whole height, as a person sees it (see
  // testsupport::drawnWhole), with its pixel rows drawn and those it needs printed under `key` as "D of N".
  static bool drawnWhole(GtkWidget* widget, GtkWidget* top, const std::string& key) {
    std::string rows;
    bool whole = testsupport::drawnWhole(widget, top, &rows);
    print(key, rows);
    return whole;
  }

  // The height the window's content needs to show the native screen's primary button whole (from the top of what its
  // window scrolls down to the button's bottom), and the most the work area leaves it; -1s for the issuer's page.
  static std::pair<int, int> primaryRoom(PLBaseViewController& screen, GtkWindow* window) {
    auto primary = testsupport::primaryControlOf(screen);
    GtkWidget* button = primary ? platform::GtkDisplay::shared().widgetFor(*primary) : nullptr;
    GtkWidget* outer = nullptr;
    for (GtkWidget* w = button ? gtk_widget_get_parent(button) : nullptr; w; w = gtk_widget_get_parent(w))
      if (GTK_IS_SCROLLED_WINDOW(w)) outer = w;
    GtkWidget* scrolled = outer ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(outer)) : nullptr;
    if (scrolled && GTK_IS_VIEWPORT(scrolled)) scrolled = gtk_viewport_get_child(GTK_VIEWPORT(scrolled));
    graphene_rect_t box;
    if (!scrolled || !gtk_widget_compute_bounds(button, scrolled, &box)) return {-1, -1};
    int needs = gtk_widget_get_margin_top(scrolled) + static_cast<int>(std::ceil(box.origin.y + box.size.height));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    int room = workAreaOf(window).height - (gdk_surface_get_height(surface) - gtk_widget_get_height(outer));
    return {needs, room};
  }

  // Whether the native screen's button is drawn over its whole height in the window as painted now, as a person sees
  // it (see drawnWhole). The issuer's page: false.
  static bool primaryDrawn(PLBaseViewController& screen, GtkWindow* window) {
    auto primary = testsupport::primaryControlOf(screen);
    GtkWidget* button = primary ? platform::GtkDisplay::shared().widgetFor(*primary) : nullptr;
    GtkWidget* top = gtk_window_get_child(window);
    return top && drawnWhole(button, top, "primary_rows");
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
  int open_ = 0;              // the open `opens` is at: what an earlier one reports later is not counted
  bool seenOutside_ = false;  // a window of this open was seen partly outside the work area
  std::string firstOutside_;
#if PELORA_PROBE_GTK
  // Where and when each window of this open was first seen on screen.
  struct FirstSeen {
    GdkRectangle place;
    Clock::time_point when;
  };
  std::map<GtkWindow*, FirstSeen> firstSeen_;
#endif
  bool changedThisOpen_ = false;  // a window of this open had another size or place a second after it was first seen
  int tallest_ = 0;               // the height of the tallest window `opens` saw once it had settled
  std::string firstChanged_;
  std::string windowBeforeRows_;  // the checkout window's size, last seen on screen while its list had no rows
};

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  if (!testsupport::readProbeTarget(argc, argv, o)) return std::nullopt;
  for (int i = 4; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--gtk") {
      o.gtk = true;
    } else if (arg == "--image" && i + 1 < argc) {
      o.image = argv[++i];
    } else if (arg == "--card" && i + 1 < argc) {
      o.card = argv[++i];
    } else if (arg == "--kind" && i + 1 < argc) {
      o.kind = argv[++i];
    } else if (arg == "--times" && i + 1 < argc) {
      o.times = std::stoi(argv[++i]);
    } else if (arg == "--settled") {
      o.settled = true;
    } else if (arg == "--steady") {
      o.steady = true;
    } else if (arg == "--tab") {
      o.tab = true;
    } else if (arg == "--round") {
      o.round = true;
    } else if (arg == "--max-rows" && i + 1 < argc) {
      o.maxRows = std::stoul(argv[++i]);
    } else if (arg == "--ds" && i + 1 < argc) {
      if (!testsupport::readDirectoryServerArgument(argv[++i], o.directoryServers)) return std::nullopt;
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
                 "usage: %s <gatewayUrl> <trustAnchorPem> checkout|logos|challenge|cancel|pay|lands|opens [--gtk] "
                 "[--image URL] [--max-rows N] [--card NUMBER] [--kind checkout|web|challenge] [--times N] [--settled] "
                 "[--steady] [--tab] [--round] [--ds ID=DER_PATH]...\n",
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
  if (!testsupport::pointProbeKitAt(options->gatewayUrl, options->trustAnchor, options->directoryServers)) return 2;
  if (options->maxRows) GatewaySettings::setMaxPaymentMethodRows(*options->maxRows);
  PeloraLinquo::setup(PeloraLinquo::Environment::integration, testsupport::hostCustomization());
  int status = Probe(*options).run();
  print("peak_rss_kb", peakRssKb());
  std::fflush(stdout);
  // After a cancellation the kit still reads the ACS's answer to it on a queue of its own: the probe does not run
  // the static destructors under that thread.
  if (options->scenario == "cancel" || options->scenario == "opens") std::_Exit(status);
  return status;
}
