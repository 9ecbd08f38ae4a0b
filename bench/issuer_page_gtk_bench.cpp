// The issuer page on the real display: from a person's click on the host's Pay button to the 3-D Secure 1 issuer
// page painted in the kit's window (gateway calls, the kit's screens, WebKitGTK loading the page), against a bare
// WebKitGTK program that opens a window with a web view and loads the same page (the same auto-submitting form to
// the same sandbox ACS), in the same run. Both end at the same mark: the page has loaded, two animation frames ran
// inside it, and the window painted its next frame. Also reports the resident memory of the process tree (this
// process and the web engine's helpers) with that one page open.
//
// Needs a display: xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/dev/bench/issuer_page_gtk_bench
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ExampleHost.h"
#include "PeloraLinquoSDK/flow/PLUIOwner.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/ui/Button.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"
#include "platform/web/WebViewDriver.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"
#include "window/ProcessTree.h"

using namespace pelora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kBudget = std::chrono::seconds(60);  // bounds a hang only; every wait ends on its event

// Resident memory of this process and the web engine's helpers now, in MiB.
double treeRssMiB() { return static_cast<double>(example::processTreeKiB("VmRSS:")) / 1024.0; }

void walk(GtkWidget* root, const std::function<void(GtkWidget*)>& f) {
  f(root);
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) walk(c, f);
}

// The mapped web view showing an address that ends with `suffix`, done loading, in any window.
WebKitWebView* loadedWebView(const std::string& suffix, GtkWindow** window) {
  WebKitWebView* found = nullptr;
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops) && !found; ++i) {
    auto* top = GTK_WIDGET(g_list_model_get_item(tops, i));
    walk(top, [&](GtkWidget* w) {
      if (found || !WEBKIT_IS_WEB_VIEW(w) || !gtk_widget_get_mapped(w)) return;
      auto* view = WEBKIT_WEB_VIEW(w);
      const char* uri = webkit_web_view_get_uri(view);
      std::string u = uri ? uri : "";
      if (webkit_web_view_is_loading(view) || u.size() < suffix.size() ||
          u.compare(u.size() - suffix.size(), suffix.size(), suffix) != 0)
        return;
      found = view;
      *window = GTK_WINDOW(top);
    });
    g_object_unref(top);
  }
  return found;
}

// The same end mark for both: two animation frames inside the page, then the window's next painted frame.
bool pagePainted(WebKitWebView* view, GtkWindow* window) {
  bool answered = false;
  webkit_web_view_call_async_javascript_function(
      view, "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));", -1,
      nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                nullptr))
          g_object_unref(v);
        *static_cast<bool*>(data) = true;
      },
      &answered);
  return platform::runGtkUntil([&] { return answered; }, kBudget) &&
         platform::waitForPaintedFrame(window, std::chrono::milliseconds(kBudget));
}

// The host: one Pay button. A click pays 12.34 EUR with the sandbox's 3-D Secure 1 card.
class PayScreen : public platform::ViewController {
 public:
  void viewDidLoad() override {
    button = platform::Button::make(platform::Button::ButtonType::system);
    button->setTitle("Pay with the 3-D Secure 1 card");
    button->addTarget(platform::ControlEvent::touchUpInside, [this](platform::Control&) { pay(); });
    view()->addSubview(button);
  }
  std::shared_ptr<platform::Button> button;
  bool done = false;

 private:
  void pay() {
    done = false;
    const int serial = ++serial_;
    auto self = shared_from_this();
    PeloraLinquo::createPayment(
        PLViewControllerOwner(self), example::paymentInput(sandbox::cardFor(sandbox::CardPath::threeDS1), "bench", serial),
        nlohmann::json::object(), false, [this](std::shared_ptr<PLCreatePaymentOutput>) { done = true; });
  }
  int serial_ = 0;
};

struct World {
  std::unique_ptr<sandbox::Sandbox> sandbox;
  std::shared_ptr<PayScreen> host;
  std::shared_ptr<platform::GtkWindowHandle> window;
  // The page the kit loaded (its auto-submitting form and base address), for the bare program.
  std::string html, baseUrl;
  std::string ready;  // empty when set-up worked, else why not
};

World& world() {
  static World w = [] {
    World w;
    std::string whyNot;
    if (!platform::useGtkBackend(&whyNot)) {
      w.ready = "no display: " + whyNot;
      return w;
    }
    w.sandbox = sandbox::Sandbox::start();
    example::setUpKitForSandbox(w.sandbox->settings());
    w.host = std::make_shared<PayScreen>();
    w.window = platform::showInGtkWindow(w.host, "Bench host");
    return w;
  }();
  return w;
}

// The host's Pay button as GTK draws it.
GtkWidget* payButton() {
  GtkWidget* found = nullptr;
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops) && !found; ++i) {
    auto* top = GTK_WIDGET(g_list_model_get_item(tops, i));
    walk(top, [&](GtkWidget* w) {
      if (found || !GTK_IS_LABEL(w) || std::string(gtk_label_get_text(GTK_LABEL(w))) != "Pay with the 3-D Secure 1 card")
        return;
      for (GtkWidget* p = w; p; p = gtk_widget_get_parent(p))
        if (GTK_IS_BUTTON(p)) {
          found = p;
          break;
        }
    });
    g_object_unref(top);
  }
  return found;
}

// One kit round: click, page painted (timed), then the page's Cancel and the payment's end (not timed).
std::optional<double> kitRound(double* rssMiB) {
  auto& w = world();
  GtkWidget* button = nullptr;
  if (!platform::runGtkUntil([&] { return (button = payButton()) && gtk_widget_is_sensitive(button); }, kBudget))
    return std::nullopt;
  auto start = Clock::now();
  gtk_widget_activate(button);
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  if (!platform::runGtkUntil([&] { return (view = loadedWebView("/acs/3ds1", &window)) != nullptr; }, kBudget) ||
      !pagePainted(view, window))
    return std::nullopt;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (rssMiB) *rssMiB = treeRssMiB();
  // The form the kit loaded, for the bare program.
  auto top = w.host->presentedViewController();
  platform::runGtkUntil([] { return false; }, std::chrono::milliseconds(1));
  std::function<void(const std::shared_ptr<platform::ViewController>&)> find =
      [&](const std::shared_ptr<platform::ViewController>& vc) {
        if (!vc || !w.html.empty()) return;
        std::function<void(const std::shared_ptr<platform::View>&)> views = [&](const std::shared_ptr<platform::View>& v) {
          if (!v || !w.html.empty()) return;
          if (auto web = std::dynamic_pointer_cast<platform::WebView>(v)) {
            w.html = platform::WebViewDriver::lastHTML(*web).value_or("");
            w.baseUrl = platform::WebViewDriver::lastBaseURL(*web).value_or("");
          }
          for (const auto& c : v->subviews()) views(c);
        };
        if (vc->isViewLoaded()) views(vc->view());
        for (const auto& child : vc->children()) find(child);
      };
  find(top);
  // The page's Cancel, in its window's header bar.
  GtkWidget* cancel = nullptr;
  walk(GTK_WIDGET(window), [&](GtkWidget* wd) {
    if (!cancel && GTK_IS_LABEL(wd) && std::string(gtk_label_get_text(GTK_LABEL(wd))) == "Cancel")
      for (GtkWidget* p = wd; p && !cancel; p = gtk_widget_get_parent(p))
        if (GTK_IS_BUTTON(p)) cancel = p;
  });
  if (!cancel) return std::nullopt;
  gtk_widget_activate(cancel);
  if (!platform::runGtkUntil([&] { return w.host->done && !w.host->presentedViewController(); }, kBudget))
    return std::nullopt;
  return elapsed;
}

// The bare program's round: a window with a web view of its own loading the same form, painted (timed).
struct Bare {
  WebKitNetworkSession* session = nullptr;
  GTlsDatabase* anchors = nullptr;
};

Bare& bare() {
  static Bare b = [] {
    Bare b;
    b.session = webkit_network_session_new_ephemeral();
    webkit_network_session_set_tls_errors_policy(b.session, WEBKIT_TLS_ERRORS_POLICY_FAIL);
    b.anchors = g_tls_file_database_new(world().sandbox->settings().trustAnchorPemPath.c_str(), nullptr);
    return b;
  }();
  return b;
}

std::optional<double> bareRound(double* rssMiB) {
  auto& w = world();
  auto start = Clock::now();
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 700);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", bare().session, nullptr));
  // The sandbox's certificate, verified against its CA as any careful program does, then allowed for its host.
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView* v, char* uri, GTlsCertificate* cert, GTlsCertificateFlags, gpointer) {
                     GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
                     const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
                     GTlsCertificateFlags flags = g_tls_database_verify_chain(
                         bare().anchors, cert, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, nullptr, nullptr,
                         G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
                     if (flags == 0 && host) {
                       webkit_network_session_allow_tls_certificate_for_host(bare().session, cert, host);
                       webkit_web_view_load_html(v, world().html.c_str(), world().baseUrl.c_str());
                     }
                     if (parsed) g_uri_unref(parsed);
                     return TRUE;
                   }),
                   nullptr);
  gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  webkit_web_view_load_html(view, w.html.c_str(), w.baseUrl.c_str());
  GtkWindow* shown = nullptr;
  WebKitWebView* loaded = nullptr;
  bool ok = platform::runGtkUntil([&] { return (loaded = loadedWebView("/acs/3ds1", &shown)) == view; }, kBudget) &&
            pagePainted(view, GTK_WINDOW(window));
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (rssMiB) *rssMiB = treeRssMiB();
  gtk_window_destroy(GTK_WINDOW(window));
  platform::runGtkUntil([] { return false; }, std::chrono::milliseconds(50));
  if (!ok) return std::nullopt;
  return elapsed;
}

void run(benchmark::State& state, std::optional<double> (*round)(double*)) {
  if (!world().ready.empty()) {
    state.SkipWithError(world().ready.c_str());
    return;
  }
  // The first round of each starts the web engine's processes for it: timed apart, as "first".
  double first = -1, rss = 0;
  if (auto t = round(&rss)) first = *t;
  else {
    state.SkipWithError("the issuer page was not painted");
    return;
  }
  for (auto _ : state) {
    auto t = round(nullptr);
    if (!t) {
      state.SkipWithError("the issuer page was not painted");
      return;
    }
    state.SetIterationTime(*t);
  }
  state.counters["first_ms"] = first * 1000;
  state.counters["tree_rss_MiB_one_page"] = rss;
}

void BM_KitClickToPaintedIssuerPage(benchmark::State& state) { run(state, kitRound); }
// Runs after the kit's benchmark, which records the page it loaded.
void BM_BareWebKitGtkSamePage(benchmark::State& state) {
  if (world().ready.empty() && world().html.empty()) {
    state.SkipWithError("the kit's page was not recorded (run the kit's benchmark first)");
    return;
  }
  run(state, bareRound);
}

BENCHMARK(BM_KitClickToPaintedIssuerPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_BareWebKitGtkSamePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
