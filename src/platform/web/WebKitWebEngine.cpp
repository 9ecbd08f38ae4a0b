#include "platform/web/WebKitWebEngine.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/dispatch/Dispatch.h"
#include "platform/json/BoundedJson.h"
#include "platform/net/HttpClient.h"

namespace pelora::platform {
namespace {

// The web session for one reading of the kit's extra trust anchors, with those anchors. The engine keeps a
// certificate accepted for a host for as long as its session lives, on every port of the host, and has no way to take
// it back: so the views opened after the anchors changed get a session of their own, with nothing accepted yet. A
// view already open keeps its session, the pages it loads next still held to the anchors in force; a session goes
// with its last view. Each is a network session of the engine's own, so one is made only when the anchors read
// differently, not for every page.
struct AnchoredSession {
  std::uint64_t version = 0;        // the setting's call this reading answers
  bool configured = false;          // a file is set
  std::optional<std::string> pem;   // the anchors file as read; none: no file set, or none that reads
  GTlsDatabase* anchors = nullptr;  // nullptr: nothing is accepted beyond the system store
  WebKitNetworkSession* session = nullptr;
  // The servers ("host:port") whose certificate these anchors vouched for and this session accepts: their pages load
  // without a check of their own.
  std::set<std::string> vouchedFor;

  AnchoredSession(const NetSettings::TrustAnchors& setting, std::optional<std::string> contents)
      : version(setting.version), configured(!setting.pemPath.empty()), pem(std::move(contents)) {
    if (pem && g_path_is_absolute(setting.pemPath.c_str()))
      anchors = g_tls_file_database_new(setting.pemPath.c_str(), nullptr);
    // Ephemeral: no cookies or cache on disk.
    session = webkit_network_session_new_ephemeral();
    webkit_network_session_set_tls_errors_policy(session, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  }
  ~AnchoredSession() {
    if (anchors) g_object_unref(anchors);
    g_object_unref(session);
  }
  AnchoredSession(const AnchoredSession&) = delete;
  AnchoredSession& operator=(const AnchoredSession&) = delete;

  // A file is set that can't be read or holds no certificate: the kit's own requests then fail on every server, and
  // so does every page.
  bool unusable() const { return configured && !anchors; }

  // True when `certificate` chains to these anchors and names `host`.
  bool trusts(GTlsCertificate* certificate, const char* host, guint16 port) const {
    return anchors && verifies(anchors, certificate, host, port);
  }

  // True when `certificate` chains to an anchor of `database` and names `host`.
  static bool verifies(GTlsDatabase* database, GTlsCertificate* certificate, const char* host, guint16 port) {
    if (!database || !certificate || !host) return false;
    GError* error = nullptr;
    GSocketConnectable* identity = g_network_address_new(host, port);
    GTlsCertificateFlags flags =
        g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    bool ok = error == nullptr && flags == 0;
    g_clear_error(&error);
    g_object_unref(identity);
    return ok;
  }
};

// Whether the system's store vouches for `certificate` as `host`'s, as the engine itself verifies it.
bool systemTrusts(GTlsCertificate* certificate, const char* host, guint16 port) {
  GTlsDatabase* system = g_tls_backend_get_default_database(g_tls_backend_get_default());
  bool ok = AnchoredSession::verifies(system, certificate, host, port);
  if (system) g_object_unref(system);
  return ok;
}

// Set once a session accepted a certificate on the kit's anchors: from then on, the engine may hold a TLS session with
// a server the anchors in force no longer vouch for, which it would take up again without verifying it.
bool& anchorsEverAccepted() {
  static bool accepted = false;  // GTK main thread only
  return accepted;
}

std::optional<std::string> readAnchors(const std::string& path) {
  if (path.empty()) return std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  std::string pem(contents, length);
  g_free(contents);
  return pem;
}

// The session for the anchors in force. The file is read again only when the setting was made again, as for the
// kit's own requests; the same anchors read again keep their session.
std::shared_ptr<AnchoredSession> currentSession() {
  // Never destroyed: the engine's objects must not be released after it went down at exit.
  static auto& current = *new std::shared_ptr<AnchoredSession>();
  NetSettings::TrustAnchors setting = NetSettings::extraTrustAnchors();
  if (current && current->version == setting.version) return current;
  std::optional<std::string> pem = readAnchors(setting.pemPath);
  if (current && current->pem == pem) {
    current->version = setting.version;
  } else {
    current = std::make_shared<AnchoredSession>(setting, std::move(pem));
  }
  return current;
}

std::string lowerScheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

// The pages a web view may show: https ones, and the blank page an HTML string without a base address sits on.
bool mayLoad(const std::string& url) {
  std::string scheme = lowerScheme(url);
  return scheme == "https" || url == "about:blank";
}

NavigationAction::Type navigationType(WebKitNavigationType type) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationAction::Type::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      return NavigationAction::Type::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationAction::Type::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      return NavigationAction::Type::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationAction::Type::formResubmitted;
    default:
      return NavigationAction::Type::other;
  }
}

// The host and port a page's address names (443 when it names none); an empty host when it names none.
struct Origin {
  std::string host;
  guint16 port = 443;
};
Origin originOf(const char* address) {
  Origin origin;
  GUri* uri = address ? g_uri_parse(address, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (!uri) return origin;
  if (g_uri_get_host(uri)) origin.host = g_uri_get_host(uri);
  if (g_uri_get_port(uri) > 0) origin.port = static_cast<guint16>(g_uri_get_port(uri));
  g_uri_unref(uri);
  return origin;
}

std::string serverKey(const Origin& origin) { return origin.host + ":" + std::to_string(origin.port); }

WebError untrustedCertificate() { return WebError{"WebKitTLS", -1202, "the server's certificate is not trusted"}; }

// A TLS handshake of the engine's own with the server of a page about to load, while the kit's anchors may matter:
// while a file of them is set, and once the engine accepted a certificate on them. The engine takes a certificate
// outside the system store only once its session accepted it for the host, and learns of one only by failing the
// load, after which the page could only be asked for again, its form sent twice; and it takes up a TLS session it
// holds with a server again without verifying it, whatever the anchors say now. So the server's certificate is looked
// at first, and the anchors in force when the handshake ends decide: a certificate that chains to them and names the
// host is accepted for the host in the view's session before the page is asked for; one the system's store vouches
// for is left to the engine; any other server, and one whose handshake did not end, is never asked for. Nothing but
// the handshake reaches the server, and the whole check takes at most kTimeoutSeconds, whatever the server sends.
class CertificateCheck {
 public:
  // The check's finding: the page may be asked for, or not (with the failure to report).
  using Verdict = std::optional<WebError>;  // none: go on

  // Calls `then` once the check ended, or at once when there is nothing to check; never when `cancellable` (the
  // view's) is cancelled meanwhile: `then` is dropped.
  static void run(const Origin& origin, const std::shared_ptr<AnchoredSession>& viewSession, GCancellable* cancellable,
                  std::function<void(Verdict)> then) {
    std::shared_ptr<AnchoredSession> inForce = currentSession();
    if (inForce->unusable()) {
      then(untrustedCertificate());
      return;
    }
    if ((!inForce->anchors && !anchorsEverAccepted()) || origin.host.empty() ||
        (viewSession == inForce && viewSession->vouchedFor.count(serverKey(origin)))) {
      then(std::nullopt);
      return;
    }
    auto* check = new CertificateCheck(origin, viewSession, cancellable, std::move(then));
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, kTimeoutSeconds);
    g_socket_client_connect_async(client, check->identity_, check->cancellable_, onConnected, check);
    g_object_unref(client);
  }

  ~CertificateCheck() {
    if (deadline_) g_source_remove(deadline_);
    g_cancellable_disconnect(viewCancellable_, linked_);
    if (tls_) {
      auto closed = [](GObject* stream, GAsyncResult* result, gpointer) {
        g_io_stream_close_finish(G_IO_STREAM(stream), result, nullptr);
      };
      g_io_stream_close_async(tls_, G_PRIORITY_DEFAULT, nullptr, closed, nullptr);
      g_object_unref(tls_);
    }
    g_object_unref(identity_);
    g_object_unref(cancellable_);
    g_object_unref(viewCancellable_);
  }
  CertificateCheck(const CertificateCheck&) = delete;
  CertificateCheck& operator=(const CertificateCheck&) = delete;

 private:
  static constexpr guint kTimeoutSeconds = 30;

  CertificateCheck(const Origin& origin, std::shared_ptr<AnchoredSession> viewSession, GCancellable* viewCancellable,
                   std::function<void(Verdict)> then)
      : origin_(origin),
        viewSession_(std::move(viewSession)),
        viewCancellable_(G_CANCELLABLE(g_object_ref(viewCancellable))),
        cancellable_(g_cancellable_new()),
        identity_(g_network_address_new(origin.host.c_str(), origin.port)),
        then_(std::move(then)) {
    // The check's own steps stop with the view, and once its time is up.
    linked_ = g_cancellable_connect(
        viewCancellable_, G_CALLBACK(+[](GCancellable*, gpointer own) { g_cancellable_cancel(G_CANCELLABLE(own)); }),
        g_object_ref(cancellable_), g_object_unref);
    deadline_ = g_timeout_add_once(
        kTimeoutSeconds * 1000,
        [](gpointer data) {
          auto* self = static_cast<CertificateCheck*>(data);
          self->deadline_ = 0;
          self->timedOut_ = true;
          g_cancellable_cancel(self->cancellable_);
        },
        this);
  }

  static void onConnected(GObject* client, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<CertificateCheck*>(data);
    GError* error = nullptr;
    GSocketConnection* connection = g_socket_client_connect_finish(G_SOCKET_CLIENT(client), result, &error);
    if (connection) {
      check->tls_ = g_tls_client_connection_new(G_IO_STREAM(connection), check->identity_, &error);
      g_object_unref(connection);
    }
    if (!check->tls_) {
      check->end(nullptr, error);
      g_clear_error(&error);
      return;
    }
    // Any certificate completes the handshake: it is judged once it ended, on the anchors in force then.
    g_signal_connect(
        check->tls_, "accept-certificate",
        G_CALLBACK(+[](GTlsConnection*, GTlsCertificate*, GTlsCertificateFlags, gpointer) -> gboolean { return TRUE; }),
        nullptr);
    g_tls_connection_handshake_async(G_TLS_CONNECTION(check->tls_), G_PRIORITY_DEFAULT, check->cancellable_,
                                     onHandshake, check);
  }

  static void onHandshake(GObject* tls, GAsyncResult* result, gpointer data) {
    auto* check = static_cast<CertificateCheck*>(data);
    GError* error = nullptr;
    bool done = g_tls_connection_handshake_finish(G_TLS_CONNECTION(tls), result, &error);
    check->end(done ? g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls)) : nullptr, error);
    g_clear_error(&error);
  }

  void end(GTlsCertificate* certificate, const GError* error) {
    std::unique_ptr<CertificateCheck> self(this);
    if (g_cancellable_is_cancelled(viewCancellable_)) return;
    if (!certificate) {
      if (timedOut_) {
        then_(WebError{"WebKitNetworkError", -1001, "the server did not complete its TLS handshake in time"});
      } else {
        then_(WebError{error ? g_quark_to_string(error->domain) : "WebKitTLS", error ? error->code : -1,
                       error && error->message ? error->message : "the server's TLS handshake failed"});
      }
      return;
    }
    // Read now: the anchors may have changed while the handshake ran.
    std::shared_ptr<AnchoredSession> inForce = currentSession();
    const char* host = origin_.host.c_str();
    if (inForce->unusable()) {
      then_(untrustedCertificate());
    } else if (inForce->trusts(certificate, host, origin_.port)) {
      webkit_network_session_allow_tls_certificate_for_host(viewSession_->session, certificate, host);
      anchorsEverAccepted() = true;
      if (viewSession_ == inForce) viewSession_->vouchedFor.insert(serverKey(origin_));
      then_(std::nullopt);
    } else if (systemTrusts(certificate, host, origin_.port)) {
      then_(std::nullopt);
    } else {
      then_(untrustedCertificate());
    }
  }

  Origin origin_;
  std::shared_ptr<AnchoredSession> viewSession_;  // the session that accepts the certificate
  GCancellable* viewCancellable_;
  GCancellable* cancellable_;  // the check's own steps
  gulong linked_ = 0;
  guint deadline_ = 0;
  bool timedOut_ = false;
  GSocketConnectable* identity_;
  GIOStream* tls_ = nullptr;
  std::function<void(Verdict)> then_;
};

// A script's result comes from the page, so it is read like any other answer from outside: the kit's scripts return
// a page's form data or result object, a few hundred bytes.
constexpr std::size_t kMaxScriptResultBytes = 1 << 20;
constexpr std::size_t kMaxScriptResultDepth = 64;

std::optional<nlohmann::json> toJson(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return std::nullopt;
  char* text = jsc_value_to_json(value, 0);
  if (!text) return std::nullopt;  // a function or another value with no JSON form
  // Too large or too deep reads as a value with no JSON form.
  auto parsed = json::parseBounded(text, kMaxScriptResultBytes, kMaxScriptResultDepth);
  g_free(text);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

}  // namespace

struct WebKitWebEngine::Impl {
  std::weak_ptr<WebView> owner;
  std::shared_ptr<AnchoredSession> anchored;  // the view's session, released after the view
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  GCancellable* cancellable = nullptr;
  // Failures caused by a navigation the delegate (or the https rule) refused are not failures of the page: the ones the
  // engine will still report.
  int refusedNavigations = 0;
  bool committedSinceStart = false;
  // The engine ends a failed load with "finished" too; that one is not a page that finished.
  bool failedSinceStart = false;
  // A page refused once it arrived goes for a blank page, a load neither the delegate nor the view hears of.
  enum class Blanking { no, asked, loading };
  Blanking blanking = Blanking::no;
  // Counts the view's own loads (and their ends by stopping or timing out): a decision taken for an earlier one is
  // not answered with its page anymore.
  std::uint64_t loadGeneration = 0;
  // The view's own request's time-out, until its page arrives or the load ends otherwise. It is counted from when the
  // request goes to the page's server: started with the load (so an engine that never gets there is bounded too),
  // started again as the request, or a redirect's, is sent, and held while the kit's certificate check runs, which
  // has its own bound.
  std::optional<std::chrono::duration<double>> requestTimeoutInterval;
  guint requestTimeout = 0;
  // The view's own load failed by its time-out: until its next load, nothing of it is shown, run or sent, and nothing
  // more of it is reported.
  bool timedOut = false;
  // A page has started loading and neither arrived nor failed: only a navigation refused meanwhile (its redirect)
  // makes the engine report a failure of its own.
  bool provisional = false;

  // The view's own load ends (stopped, timed out, or followed by another): what it still waits for is dropped.
  void abandonLoad() {
    ++loadGeneration;
    endLoadTimeout();
  }
  // A new load of the view's own, timed when it has a time-out.
  void startLoad(std::optional<std::chrono::duration<double>> timeout) {
    abandonLoad();
    blanking = Blanking::no;
    timedOut = false;
    if (timeout && timeout->count() > 0) requestTimeoutInterval = timeout;
    armRequestTimeout();
  }
  // The view's own request (or a redirect's) goes out now: its server has the whole time-out from here.
  void armRequestTimeout() {
    holdRequestTimeout();
    if (!requestTimeoutInterval) return;
    double ms = std::min(std::ceil(requestTimeoutInterval->count() * 1000), static_cast<double>(G_MAXUINT));
    requestTimeout = g_timeout_add_once(static_cast<guint>(std::max(1.0, ms)), onRequestTimedOut, this);
  }
  // The kit's own step runs before the request goes out: its time is not the server's.
  void holdRequestTimeout() {
    if (requestTimeout) g_source_remove(requestTimeout);
    requestTimeout = 0;
  }
  // The view's own load answered (its page arrived, or it failed or was refused): it is timed no more.
  void endLoadTimeout() {
    holdRequestTimeout();
    requestTimeoutInterval.reset();
  }

  // The view's request had no answer in its time: the load ends as a failed one, nothing of it goes on. Its page, if
  // it arrives now, is refused at its response, before anything of it is shown or run.
  static void onRequestTimedOut(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->requestTimeout = 0;
    auto web = self->lockOwner();
    if (!web) return;
    self->abandonLoad();
    self->timedOut = true;
    webkit_web_view_stop_loading(self->view);
    // Only a page that never arrived is timed: it failed before it was committed.
    WebViewEngine::failed(*web, WebError{"WebKitNetworkError", -1001, "the request timed out"}, true);
  }

  std::shared_ptr<WebView> lockOwner() const { return owner.lock(); }

  void applySettings(WebView& web) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    auto agent = web.userAgent();
    webkit_settings_set_user_agent(settings, agent ? agent->c_str() : nullptr);
    webkit_user_content_manager_remove_all_scripts(content);
    for (const auto& script : web.configuration().userContentController->userScripts()) {
      WebKitUserScript* s = webkit_user_script_new(
          script.source.c_str(),
          script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
          script.injectionTime == UserScript::InjectionTime::atDocumentStart ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                                                                              : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
          nullptr, nullptr);
      webkit_user_content_manager_add_script(content, s);
      webkit_user_script_unref(s);
    }
  }

  // Whether the anchors in force vouch for the page that just arrived, when the engine took its certificate only on an
  // allowance. A TLS session the engine resumes, on any of its sessions, is not verified again: a page can come with
  // the allowance of anchors since dropped, and only here is its certificate seen.
  bool committedPageTrusted() const {
    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = static_cast<GTlsCertificateFlags>(0);
    if (!webkit_web_view_get_tls_info(view, &certificate, &errors) || errors == 0) return true;
    Origin origin = originOf(webkit_web_view_get_uri(view));
    return !origin.host.empty() && currentSession()->trusts(certificate, origin.host.c_str(), origin.port);
  }

  // Refuses a navigation. The engine reports the refusal of a page's redirect, while the page is loading, as a failure
  // of its own, which is not one of the page's; a navigation refused at any other time is reported by nothing.
  void refuse(WebKitPolicyDecision* decision) {
    if (provisional) ++refusedNavigations;
    webkit_policy_decision_ignore(decision);
  }

  // Nothing of a refused page stays on screen, nor runs on.
  void dropPage() {
    failedSinceStart = true;
    blanking = Blanking::asked;
    webkit_web_view_load_html(view, "", nullptr);
  }

  // --- Signals -----------------------------------------------------------------------------------------------

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      if (self->blanking == Blanking::no && self->timedOut) {
        // Its time is up: the page is not taken, so nothing of it shows or runs.
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // The view's page arrived in its time (the time-out and this answer are both decided here, on this thread).
      if (webkit_response_policy_decision_is_main_frame_main_resource(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
        self->endLoadTimeout();
      return FALSE;  // the engine's default: show what it can
    }
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* webAction = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(webAction);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    auto web = self->lockOwner();
    std::string url = uri ? uri : "";
    if (self->blanking != Blanking::no) {
      // Only the blank page loads in place of a refused one; what the refused page asks for is ignored.
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && url == "about:blank") {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    // After a time-out nothing of that load goes on: what it would still ask for is never sent.
    if (self->timedOut) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // A new window never opens; anything but https never loads.
    if (!web || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !mayLoad(url)) {
      self->refuse(decision);
      return TRUE;
    }
    NavigationAction action;
    action.request.url = url;
    const char* method = request ? webkit_uri_request_get_http_method(request) : nullptr;
    if (method) action.request.httpMethod = method;
    action.navigationType = navigationType(webkit_navigation_action_get_navigation_type(webAction));
    action.targetIsMainFrame = webkit_navigation_action_get_frame_name(webAction) == nullptr;

    // The decision is answered once: by the delegate (an allowed https page once its certificate was checked), or
    // ignored if it is dropped unanswered.
    struct Pending {
      WebKitPolicyDecision* decision = nullptr;
      Impl* impl = nullptr;
      std::weak_ptr<WebView> owner;
      Origin origin;
      std::uint64_t generation = 0;  // of the view's loads when the page asked
      bool decided = false;  // by the delegate
      bool answered = false;
      // After the certificate check: the page is asked for, unless the check refused it or the view moved on (its
      // navigation is gone then, and with it anything the engine would report of it).
      void conclude(const CertificateCheck::Verdict& refusal) {
        auto web = owner.lock();
        if (!web || impl->loadGeneration != generation) {
          answer(false);
          return;
        }
        if (!refusal) {
          impl->armRequestTimeout();  // the request goes out now
          answer(true);
          return;
        }
        refuse();
        impl->failedSinceStart = true;
        impl->endLoadTimeout();
        WebViewEngine::failed(*web, *refusal, true);
      }
      // Not asked for: the failure the engine may report for it is not one of the page.
      void refuse() {
        answered = true;
        if (owner.expired()) {
          webkit_policy_decision_ignore(decision);
        } else {
          impl->refuse(decision);
        }
      }
      void answer(bool use) {
        answered = true;
        if (use) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
      }
      ~Pending() {
        if (!answered) webkit_policy_decision_ignore(decision);
        g_object_unref(decision);
      }
    };
    auto pending = std::make_shared<Pending>();
    pending->decision = WEBKIT_POLICY_DECISION(g_object_ref(decision));
    pending->impl = self;
    pending->owner = web;
    pending->generation = self->loadGeneration;
    if (lowerScheme(url) == "https") pending->origin = originOf(uri);
    WebViewEngine::decide(*web, action, [pending](NavigationActionPolicy policy) {
      if (pending->decided) return;
      pending->decided = true;
      // The engine is alive while its view is.
      bool alive = !pending->owner.expired();
      if (policy != NavigationActionPolicy::allow) {
        pending->refuse();
      } else if (alive && !pending->origin.host.empty()) {
        // The check's time is the kit's, not the server's.
        if (pending->generation == pending->impl->loadGeneration) pending->impl->holdRequestTimeout();
        CertificateCheck::run(pending->origin, pending->impl->anchored, pending->impl->cancellable,
                              [pending](CertificateCheck::Verdict refusal) { pending->conclude(refusal); });
      } else {
        pending->answer(true);
      }
    });
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto web = self->lockOwner();
    if (!web) return;
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) self->provisional = true;
    if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) self->provisional = false;
    if (self->blanking != Blanking::no) {
      if (event == WEBKIT_LOAD_STARTED) self->blanking = Blanking::loading;
      if (event == WEBKIT_LOAD_FINISHED && self->blanking == Blanking::loading) self->blanking = Blanking::no;
      return;
    }
    if (self->timedOut) {
      if (event == WEBKIT_LOAD_COMMITTED) self->dropPage();
      return;
    }
    switch (event) {
      case WEBKIT_LOAD_STARTED:
        self->committedSinceStart = false;
        self->failedSinceStart = false;
        self->armRequestTimeout();  // the request goes out now
        break;
      case WEBKIT_LOAD_REDIRECTED:
        self->armRequestTimeout();  // so does the redirect's
        break;
      case WEBKIT_LOAD_COMMITTED: {
        self->endLoadTimeout();  // the page answered
        if (!self->committedPageTrusted()) {
          self->dropPage();
          WebViewEngine::failed(*web, untrustedCertificate(), true);
          break;
        }
        self->committedSinceStart = true;
        const char* uri = webkit_web_view_get_uri(view);
        WebViewEngine::committed(*web, uri ? uri : "about:blank");
        break;
      }
      case WEBKIT_LOAD_FINISHED: {
        if (self->failedSinceStart) {
          self->failedSinceStart = false;
          break;
        }
        const char* uri = webkit_web_view_get_uri(view);
        if (uri) WebViewEngine::committed(*web, uri);
        WebViewEngine::finished(*web);
        break;
      }
      default:
        break;
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto web = self->lockOwner();
    if (!web) return TRUE;
    self->provisional = false;
    if (self->blanking != Blanking::no) {
      if (self->blanking == Blanking::loading) self->blanking = Blanking::no;
      return TRUE;
    }
    if (self->timedOut) return TRUE;  // reported once, at its time-out
    self->failedSinceStart = true;
    bool interrupted = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                       g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
    if (interrupted && self->refusedNavigations > 0) {
      --self->refusedNavigations;
      self->endLoadTimeout();  // the load ended on a refusal of its own
      return TRUE;
    }
    // Superseded: a load stopped, or followed by another whose time this is not.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return TRUE;
    self->endLoadTimeout();
    WebError e{g_quark_to_string(error->domain), error->code, error->message ? error->message : ""};
    // No error page is shown: the kit reports the failure its own way.
    WebViewEngine::failed(*web, e, event != WEBKIT_LOAD_COMMITTED && !self->committedSinceStart);
    return TRUE;
  }

  static gboolean onTlsErrors(WebKitWebView*, gchar* failingUri, GTlsCertificate*, GTlsCertificateFlags,
                              gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto web = self->lockOwner();
    if (!web || self->timedOut) return TRUE;
    self->failedSinceStart = true;
    self->endLoadTimeout();
    // A certificate the anchors vouch for was accepted before its page was asked for (CertificateCheck); this one is
    // refused, and the page is not asked for again: its request may have been a form. A server that changed its
    // certificate is checked afresh on the next page.
    self->anchored->vouchedFor.erase(serverKey(originOf(failingUri)));
    WebViewEngine::failed(*web, untrustedCertificate(), true);
    return TRUE;
  }
};

void WebKitWebEngine::install() {
  WebView::setEngineFactory([](const std::shared_ptr<WebView>& view) { return make(view); });
}

std::unique_ptr<WebViewEngine> WebKitWebEngine::make(const std::shared_ptr<WebView>& view) {
  return std::unique_ptr<WebViewEngine>(new WebKitWebEngine(view));
}

WebKitWebEngine::WebKitWebEngine(const std::shared_ptr<WebView>& web) : impl_(std::make_unique<Impl>()) {
  impl_->owner = web;
  impl_->anchored = currentSession();
  impl_->content = webkit_user_content_manager_new();
  impl_->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", impl_->anchored->session,
                                             "user-content-manager", impl_->content, nullptr));
  g_object_ref_sink(impl_->view);
  impl_->cancellable = g_cancellable_new();
  WebKitSettings* settings = webkit_web_view_get_settings(impl_->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(Impl::onDecidePolicy), impl_.get());
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(Impl::onLoadChanged), impl_.get());
  g_signal_connect(impl_->view, "load-failed", G_CALLBACK(Impl::onLoadFailed), impl_.get());
  g_signal_connect(impl_->view, "load-failed-with-tls-errors", G_CALLBACK(Impl::onTlsErrors), impl_.get());
  gtk_widget_set_hexpand(GTK_WIDGET(impl_->view), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(impl_->view), TRUE);
}

namespace {
void releaseEngine(WebKitWebView* view, WebKitUserContentManager* content, GCancellable* cancellable,
                   WebKitWebEngine::Impl* data) {
  data->endLoadTimeout();
  g_signal_handlers_disconnect_by_data(view, data);
  // Scripts still running complete with an error through their cancelled callbacks.
  g_cancellable_cancel(cancellable);
  g_object_unref(cancellable);
  webkit_web_view_stop_loading(view);
  g_object_unref(view);
  g_object_unref(content);
}
}  // namespace

WebKitWebEngine::~WebKitWebEngine() {
  if (isMainThread()) {
    releaseEngine(impl_->view, impl_->content, impl_->cancellable, impl_.get());
    return;
  }
  // The last owner of a web view can let it go on another thread (a network completion holding the screen that
  // holds it); WebKit's objects may only be touched on the GTK thread, so they are released there. The handlers
  // keep their data (the state below) until then; they find the view gone and do nothing.
  Impl* state = impl_.release();
  MainQueue::shared().post([state] {
    std::unique_ptr<Impl> held(state);
    releaseEngine(held->view, held->content, held->cancellable, held.get());
  });
}

GtkWidget* WebKitWebEngine::widget() const { return GTK_WIDGET(impl_->view); }

void WebKitWebEngine::loadHTMLString(const std::string& html, const std::optional<std::string>& baseURL) {
  auto web = impl_->lockOwner();
  if (!web) return;
  impl_->applySettings(*web);
  impl_->startLoad(std::nullopt);
  webkit_web_view_load_html(impl_->view, html.c_str(), baseURL ? baseURL->c_str() : nullptr);
}

void WebKitWebEngine::load(const URLRequest& request) {
  auto web = impl_->lockOwner();
  if (!web) return;
  impl_->applySettings(*web);
  impl_->startLoad(request.timeoutInterval);
  WebKitURIRequest* uriRequest = webkit_uri_request_new(request.url.c_str());
  webkit_web_view_load_request(impl_->view, uriRequest);
  g_object_unref(uriRequest);
}

void WebKitWebEngine::stopLoading() {
  impl_->abandonLoad();
  webkit_web_view_stop_loading(impl_->view);
}

void WebKitWebEngine::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  auto* call = new ScriptCompletion(std::move(completion));
  webkit_web_view_evaluate_javascript(
      impl_->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, impl_->cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptCompletion> completion(static_cast<ScriptCompletion*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          WebError e{g_quark_to_string(error->domain), error->code, error->message ? error->message : ""};
          g_error_free(error);
          if (*completion) (*completion)(std::nullopt, e);
          return;
        }
        auto json = toJson(value);
        if (value) g_object_unref(value);
        if (*completion) (*completion)(std::move(json), std::nullopt);
      },
      call);
}

}  // namespace pelora::platform
