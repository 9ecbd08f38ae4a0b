// What a screen reader reaches of an issuer's page. The web engine keeps the page's accessible objects in its own
// process: on this toolkit they are not children of the window's web view, and a screen reader meets them by following
// the focus into the page. A checker in another process (tests/gtk/screen_reader_check.py, hear_page_focus) listens to
// the focus as a screen reader does while a person tabs into the page, and reads the page from the field that took it.
// ctest runs it under a D-Bus session of its own, with the accessibility bridge on.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "PeloraLinquoSDK/challenge-ui/ChallengeScreenHost.h"
#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/KitOnScreen.h"
#include "tests/gtk/IssuerPageOnScreen.h"  // last, with the next: X11 macros
#include "tests/gtk/PersonAtKeyboard.h"

namespace pelora {
namespace {

using nlohmann::json;
using testsupport::runUntil;
using namespace std::chrono_literals;

// The checker listening to the focus: its output line by line as it comes, and its exit status once it ended.
class FocusListener {
 public:
  FocusListener(const std::string& role, const json& expected) : state_(std::make_shared<State>()) {
    std::string folder = std::string(PELORA_SOURCE_DIR) + "/tests/gtk";
    std::string expectations = expected.dump();
    const char* argv[] = {"/usr/bin/python3",
                          "-c",
                          "import sys; sys.path.insert(0, sys.argv[1]); import screen_reader_check as c; "
                          "sys.exit(c.hear_page_focus(*sys.argv[2:]))",
                          folder.c_str(),
                          role.c_str(),
                          expectations.c_str(),
                          "150",
                          nullptr};
    GError* error = nullptr;
    process_ = g_subprocess_newv(
        argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE), &error);
    if (!process_) {
      state_->output = std::string("the checker did not start: ") + (error ? error->message : "?");
      g_clear_error(&error);
      state_->ended = state_->exited = true;
      return;
    }
    auto* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    readLine(lines, new std::shared_ptr<State>(state_));
    g_object_unref(lines);
    g_subprocess_wait_async(
        process_, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
          g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
          (*state)->status = g_subprocess_get_if_exited(G_SUBPROCESS(source))
                                 ? g_subprocess_get_exit_status(G_SUBPROCESS(source))
                                 : -1;
          (*state)->exited = true;
        },
        new std::shared_ptr<State>(state_));
  }
  ~FocusListener() {
    if (!process_) return;
    if (!finished()) g_subprocess_force_exit(process_);
    runUntil([&] { return finished(); }, 10s);
    g_object_unref(process_);
  }
  FocusListener(const FocusListener&) = delete;
  FocusListener& operator=(const FocusListener&) = delete;

  // True once the checker listens to the focus.
  bool listening() const { return state_->output.find("listening\n") != std::string::npos; }
  bool finished() const { return state_->ended && state_->exited; }
  int status() const { return state_->status; }
  const std::string& output() const { return state_->output; }

 private:
  struct State {
    std::string output;
    bool ended = false, exited = false;
    int status = -1;
  };

  static void readLine(GDataInputStream* lines, std::shared_ptr<State>* state) {
    g_data_input_stream_read_line_async(
        lines, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* state = static_cast<std::shared_ptr<State>*>(data);
          char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, nullptr, nullptr);
          if (!line) {
            (*state)->ended = true;
            delete state;
            return;
          }
          (*state)->output += std::string(line) + "\n";
          g_free(line);
          readLine(G_DATA_INPUT_STREAM(source), state);
        },
        state);
  }

  std::shared_ptr<State> state_;
  GSubprocess* process_ = nullptr;
};

using ScreenReaderWeb = testsupport::KitHeardByAScreenReader;

// A person tabs into the issuer page: a screen reader hears the page's field take the focus, and from there reads the
// page's heading and its button.
TEST_F(ScreenReaderWeb, IssuerPageHeardFromTheFocus) {
  testsupport::PersonAtKeyboard person;
  if (!person.ready()) GTEST_SKIP() << "no X connection for XTest";
  struct Case {
    sandbox::CardPath path;
    const char* field;
    const char* role;  // the field's, as a screen reader names it
    const char* heading;
  } cases[] = {
      {sandbox::CardPath::threeDS1, "password", "password text", "Sandbox Bank (3-D Secure 1)"},
      {sandbox::CardPath::challengeHtml, "otp", "entry", "Sandbox Bank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    if (&c != &cases[0]) {
      TearDown();
      SetUp();
    }
    // The screen reader runs before the page opens, as it does for a person who uses one: the engine's page process
    // tells only the listeners it found when it started.
    FocusListener listener(c.role, json::array({{{"name", c.heading}, {"role", "heading"}},
                                                {{"name", "Submit"}, {"role", "push button"}}}));
    ASSERT_TRUE(runUntil([&] { return listener.listening() || listener.finished(); }, 60s)) << listener.output();
    // The payment ends before the next one starts (Escape, below); its callback holds nothing of the test.
    auto ended = std::make_shared<bool>(false);
    PeloraLinquo::createPayment(PLViewControllerOwner(host_),
                                cardInput(sandbox::cardFor(c.path), "session-gtk-a11y-web"), json::object(), false,
                                [ended](std::shared_ptr<PLCreatePaymentOutput>) { *ended = true; });
    auto shown = testsupport::paintedIssuerPage(host_, c.field, 2min);
    ASSERT_TRUE(shown.web);
    ASSERT_TRUE(person.focus(shown.window));
    person.press(XK_Tab);
    ASSERT_TRUE(runUntil([&] { return listener.finished(); }, 170s)) << listener.output();
    ASSERT_EQ(listener.status(), 0) << listener.output();
    // On its way into the page the focus meets nothing read by its toolkit class (the engine's view is named).
    for (const char* toolkit : {"'Gtk", "'WebKit"})
      EXPECT_EQ(listener.output().find(toolkit), std::string::npos) << listener.output();
    person.press(XK_Escape);
    ASSERT_TRUE(runUntil([&] { return *ended && !host_->presentedViewController(); }, 2min)) << "the page stayed";
  }
}

}  // namespace
}  // namespace pelora
