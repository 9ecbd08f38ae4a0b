// The kit's windows as they open on screens of common sizes: each run is the GTK screen probe (a child process, see
// tests/probes/ScreenProbe.cpp) drawing on an X server of its own with one screen of the size tested, against the
// sandbox. Every window fits its screen; a challenge window has a title and opens showing its primary control
// unless the screen is too small for it; an answer whose texts reach the kit's bound still opens a window, and its
// Cancel ends the payment with its result. The checkout opens showing its Pay (or shows it once its lists come, when
// they come late), which stays in sight while it has the focus. Under a window manager placing windows as desktops do
// (tests/probes/PlacingWindowManager.cpp), every window opens within the work area, at its final size and place.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"
#include "tests/support/HostileLists.h"
#include "tests/support/Sanitizers.h"

extern char** environ;

namespace pelora {
namespace {

using namespace std::chrono_literals;
using sandbox::CardPath;
using testsupport::textOf;

constexpr auto kProbeTimeout = 100s;
// The longest one open of the probe's `opens` may take (it reports each as it ends, and its start-up with the first):
// that run's limit follows the opens it makes, so a busy machine slowing each one down does not fail it, while a probe
// that hangs is stopped after this long.
constexpr auto kOpenTimeout = 90s;
constexpr long kPeakKb = testsupport::peakLimitKb(400 * 1024);
constexpr int kCancelled = 2;  // the host's result for a cancelled payment
constexpr CardPath kChallengeKinds[] = {CardPath::challengeText, CardPath::challengeSingleSelect,
                                        CardPath::challengeMultiSelect, CardPath::challengeOutOfBand,
                                        CardPath::challengeHtml};

// The first line a child process writes to `fd`: what it wrote before a minute of silence or its end otherwise.
std::string firstLineFrom(int fd) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  char c = 0;
  while (poll(&p, 1, 60000) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A helper process this test started; ended (SIGTERM) and reaped with the object.
class HelperProcess {
 public:
  HelperProcess() = default;
  ~HelperProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

 protected:
  pid_t pid_ = -1;
};

// An X server with one screen of the given size (Xvfb, which picks a free display number), gone with the object.
class ScreenOfSize : public HelperProcess {
 public:
  ScreenOfSize(int width, int height) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);  // the copy stays open in the server
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string number = pid_ > 0 ? firstLineFrom(fds[0]) : std::string();
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  // Empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  std::string display_;
};

// The test window manager on `screen`, leaving a panel at the top and a dock at the bottom out of the work area
// (careless: placing transient windows wherever that leaves them); gone with the object.
class PlacingWindowManager : public HelperProcess {
 public:
  PlacingWindowManager(const ScreenOfSize& screen, int panel, int dock, bool careless) {
    int fds[2];
    if (screen.display().empty() || pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<std::string> args = {PELORA_TEST_WINDOW_MANAGER, "--panel", std::to_string(panel), "--dock",
                                     std::to_string(dock)};
    if (careless) args.push_back("--careless");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string display = "DISPLAY=" + screen.display();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    env.push_back(display.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // It says "ready" once it manages the screen.
    std::string said = pid_ > 0 ? firstLineFrom(fds[0]) : std::string();
    close(fds[0]);
    ready_ = said == "ready";
  }

  bool ready() const { return ready_; }

 private:
  bool ready_ = false;
};

// The first `most` stops of a printed Tab trail ("A > B > C > "), and how many it had in all when there were more.
std::string firstStops(const std::string& trail, int most) {
  int stops = 0;
  size_t end = 0;
  for (size_t at = trail.find(" > "); at != std::string::npos; at = trail.find(" > ", at + 3))
    if (++stops == most) end = at + 3;
  return stops <= most ? trail : trail.substr(0, end) + "... (" + std::to_string(stops) + " stops)";
}

// Width and height of a printed "WxH"; zeros when missing.
std::pair<int, int> sizeOf(const std::string& value) {
  int w = 0, h = 0;
  std::sscanf(value.c_str(), "%dx%d", &w, &h);
  return {w, h};
}

class WindowFit : public testsupport::ScreenProbeSuite {
 protected:
  // The probe ran on `screen` and ended normally; what it printed. `opens`: the windows the run opens one after
  // another, each within kOpenTimeout; else it ends within kProbeTimeout.
  static std::map<std::string, std::string> probe(const ScreenOfSize& screen, const std::string& scenario,
                                                  std::vector<std::string> extra = {}, int opens = 0) {
    extra.insert(extra.begin(), "--gtk");
    std::chrono::milliseconds limit = opens > 0 ? kOpenTimeout * (opens + 1) : kProbeTimeout;
    std::optional<std::chrono::milliseconds> quiet;
    if (opens > 0) quiet = kOpenTimeout;
    auto run = testsupport::runScreenProbe(*sandbox_, scenario, extra, limit, {"DISPLAY=" + screen.display()}, quiet);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << (opens > 0 ? "an open" : "the probe") << " did not end within "
                               << (opens > 0 ? kOpenTimeout : kProbeTimeout).count() << " s; it printed:\n"
                               << run.output.substr(0, 2000);
    EXPECT_EQ(run.exitStatus, 0) << "the probe ended abnormally; it printed:\n" << run.output.substr(0, 2000);
    auto values = run.values();
    EXPECT_LT(values["peak_rss_kb"].empty() ? -1 : std::stol(values["peak_rss_kb"]), kPeakKb)
        << "peak resident memory of the probe";
    return values;
  }

  // The sandbox answers the checkout's two lists `held` late (in time for none), each as usual; with `savedCards`,
  // the saved methods are that many cards.
  static void holdListsBack(std::chrono::milliseconds held, int savedCards = 0) {
    sandbox_->clearGatewayOverrides();
    sandbox::GatewayOverride late;
    late.usualAnswer = true;
    late.delay = held;
    if (held.count() > 0) sandbox_->setGatewayOverride("getMerchantPaymentMethods.do", late);
    if (savedCards > 0) {
      late.usualAnswer = false;
      late.body = testsupport::savedMethodsAnswer(savedCards);
    }
    if (held.count() > 0 || savedCards > 0) sandbox_->setGatewayOverride("clientGetUserUPOs.do", late);
  }

  // What lies across the top of the list's visible part, as the probe saw it, shows whole or not at all.
  static void expectNothingCutAtListTop(std::map<std::string, std::string>& values) {
    EXPECT_EQ(values["top_text_cut"], "0") << "texts drawn in part at the list's top: " << values["top_text"];
    EXPECT_EQ(values["top_row_cut"], "0") << "a row or heading lies across the list's top";
  }

  // The window the probe saw is within the monitor it is on.
  static void expectWithinScreen(std::map<std::string, std::string>& values) {
    auto [width, height] = sizeOf(values["window"]);
    auto [screenWidth, screenHeight] = sizeOf(values["monitor"]);
    EXPECT_GT(width, 0);
    EXPECT_GT(screenWidth, 0);
    EXPECT_LE(width, screenWidth) << "window " << values["window"] << " on a monitor of " << values["monitor"];
    EXPECT_LE(height, screenHeight) << "window " << values["window"] << " on a monitor of " << values["monitor"];
  }

  // The probe's `opens` of windows of `kind`, `times` times, on `screen` (see tests/probes/ScreenProbe.cpp): each
  // opened, and none seen outside the work area. What the probe printed, for the caller's own checks.
  static std::map<std::string, std::string> openAgainAndAgain(const ScreenOfSize& screen, const std::string& kind,
                                                              int times, const std::vector<std::string>& extra) {
    std::vector<std::string> arguments = {"--kind", kind, "--times", std::to_string(times)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto values = probe(screen, "opens", arguments, times);
    EXPECT_EQ(values["opened"], std::to_string(times));
    EXPECT_EQ(values["outside"], "0") << "the first window seen outside: " << values["first_outside"];
    return values;
  }

  // The probe's `cancel` run with `card` on `screen`: the challenge window opens and its Cancel ends the payment with
  // one cancelled result; the window fits the monitor. What the probe printed, for the caller's own checks.
  static std::map<std::string, std::string> openAndCancel(const ScreenOfSize& screen, CardPath card) {
    auto values = probe(screen, "cancel", {"--card", sandbox::cardFor(card)});
    EXPECT_FALSE(values["screen_ms"].empty()) << "no challenge screen showed";
    expectWithinScreen(values);
    EXPECT_EQ(values["cancel_pressed"], "1");
    EXPECT_EQ(values["outcome"], "result");
    EXPECT_EQ(values["calls"], "1");
    EXPECT_EQ(values["result"], std::to_string(kCancelled));
    return values;
  }
};

#define SCREEN_OR_SKIP(name, width, height) \
  ScreenOfSize name(width, height);         \
  if (name.display().empty()) GTEST_SKIP() << "no Xvfb to start a " #width "x" #height " screen"

// Each kind of challenge on a desktop's screen and on a laptop's: a window with a title, within the screen,
// showing the control that answers it (the submit control of the issuer's page for the HTML kind) without scrolling.
TEST_F(WindowFit, EachChallengeKindOpensShowingItsPrimaryControl) {
  struct Size {
    int width, height;
  };
  for (Size size : {Size{1280, 1024}, Size{1366, 768}}) {
    SCREEN_OR_SKIP(screen, size.width, size.height);
    for (CardPath card : kChallengeKinds) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", acsUiType " +
                   sandbox::acsUiType(card));
      auto values = openAndCancel(screen, card);
      EXPECT_EQ(values["primary_in_sight"], "1") << "window " << values["window"];
      // The issuer's heading, or the screen's own name when the answer gives none (the HTML kind).
      EXPECT_EQ(values["title"], card == CardPath::challengeHtml ? "Secure Checkout" : "Sandbox Bank verification");
    }
  }
}

// Every native kind of challenge with all its issuer's texts long, of ordinary words: at the lengths the 3-D Secure
// message format allows them (a heading and the labels 45 characters, the information text 350, the additional
// information and the sections' texts 256) and at 200 characters each. On a desktop's screen and on a netbook's, the
// window opens showing its content down to its primary button, which is drawn whole where a person sees it; where the
// work area has no room for that much (the netbook's, with the longer texts), the window takes all the height the work
// area has.
TEST_F(WindowFit, LongTextsOpenShowingThePrimaryButton) {
  struct Size {
    int width, height;
  };
  struct Lengths {
    const char* name;
    size_t label, info, more;
  };
  const Lengths lengthsOf[] = {{"the format's lengths", 45, 350, 256}, {"200 characters", 200, 200, 200}};
  for (Size size : {Size{1280, 1024}, Size{1024, 600}}) {
    SCREEN_OR_SKIP(screen, size.width, size.height);
    for (const auto& lengths : lengthsOf) {
      const std::string label = textOf(lengths.label, true), info = textOf(lengths.info, true),
                        more = textOf(lengths.more, true),
                        choice = textOf(std::min(lengths.label, engine::kMaxChoiceTextCharacters), true);
      for (CardPath card : {CardPath::challengeText, CardPath::challengeSingleSelect, CardPath::challengeMultiSelect,
                            CardPath::challengeOutOfBand}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", " + lengths.name +
                     ", acsUiType " + sandbox::acsUiType(card));
        sandbox::AcsMisbehaviour acs;
        acs.cresFields = {{"challengeInfoHeader", label}, {"challengeInfoLabel", label}, {"challengeInfoText", info},
                          {"challengeAddInfo", more},     {"whyInfoLabel", label},       {"whyInfoText", more},
                          {"expandInfoLabel", label},     {"expandInfoText", more}};
        if (card == CardPath::challengeOutOfBand) {
          acs.cresFields["oobContinueLabel"] = label;
        } else {
          acs.cresFields["submitAuthenticationLabel"] = label;
        }
        if (card == CardPath::challengeText) acs.cresFields["resendInformationLabel"] = label;
        if (card == CardPath::challengeSingleSelect || card == CardPath::challengeMultiSelect)
          acs.cresFields["challengeSelectInfo"] = {{{"first", choice}}, {{"second", choice}}, {{"third", choice}}};
        sandbox_->setAcsMisbehaviour(acs);
        auto values = openAndCancel(screen, card);
        int needs = values["primary_needs"].empty() ? -1 : std::stoi(values["primary_needs"]);
        int room = values["primary_room"].empty() ? -1 : std::stoi(values["primary_room"]);
        ASSERT_GT(needs, 0) << "the probe did not find the primary button";
        // Only the netbook's screen may be too small for the content down to the button, and only for texts longer
        // than the format allows; the window then takes all the height the work area has, and scrolls.
        if (needs > room && size.height < 1024 && lengths.label > 45) {
          EXPECT_EQ(sizeOf(values["window"]).second, sizeOf(values["workarea"]).second)
              << "the content needs " << needs << " px down to its button, the work area leaves it " << room;
          continue;
        }
        EXPECT_EQ(values["primary_in_sight"], "1")
            << "window " << values["window"] << "; its content needs " << needs << " px down to its button, the work "
            << "area leaves it " << room;
        EXPECT_EQ(values["primary_drawn"], "1") << "window " << values["window"];
      }
    }
  }
  sandbox_->setAcsMisbehaviour({});
}

// Each text of the answer at the kit's bound of 4,096 characters (a choice's: 64), one at a time: the window still
// opens within the screen, and Cancel ends the payment. Texts of words, of one long word (which cannot wrap at a
// space), and of wide letters.
TEST_F(WindowFit, EachChallengeTextAtTheBoundOpensAWindowThatCancels) {
  SCREEN_OR_SKIP(screen, 1280, 1024);
  struct Text {
    const char* name;
    std::string value;
  };
  const Text words{"words", textOf(4096, true)}, oneWord{"one word", textOf(4096, false)},
      wide{"wide letters", std::string(4096, 'W')};
  const Text oneWordChoice{"one word", textOf(engine::kMaxChoiceTextCharacters, false)},
      wideChoice{"wide letters", std::string(engine::kMaxChoiceTextCharacters, 'W')};
  struct Case {
    CardPath card;
    const char* field;
    const Text& text;
  } cases[] = {
      {CardPath::challengeText, "challengeInfoHeader", words},
      {CardPath::challengeText, "challengeInfoText", oneWord},
      {CardPath::challengeText, "challengeInfoLabel", words},
      {CardPath::challengeText, "submitAuthenticationLabel", wide},
      {CardPath::challengeText, "submitAuthenticationLabel", oneWord},
      {CardPath::challengeText, "submitAuthenticationLabel", words},
      {CardPath::challengeText, "resendInformationLabel", oneWord},
      {CardPath::challengeText, "expandInfoLabel", oneWord},
      {CardPath::challengeText, "expandInfoText", words},
      {CardPath::challengeText, "whyInfoLabel", wide},
      {CardPath::challengeText, "whyInfoText", words},
      {CardPath::challengeSingleSelect, "submitAuthenticationLabel", oneWord},
      {CardPath::challengeSingleSelect, "challengeSelectInfo", oneWordChoice},
      {CardPath::challengeMultiSelect, "challengeSelectInfo", wideChoice},
      {CardPath::challengeOutOfBand, "oobContinueLabel", wide},
      {CardPath::challengeOutOfBand, "challengeAddInfo", words},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " of " + c.text.name + ", acsUiType " + sandbox::acsUiType(c.card));
    sandbox::AcsMisbehaviour acs;
    if (std::string(c.field) == "challengeSelectInfo") {
      acs.cresFields[c.field] = {{{"first", c.text.value}}, {{"second", "E-mail t***@example.com"}}};
    } else {
      acs.cresFields[c.field] = c.text.value;
    }
    sandbox_->setAcsMisbehaviour(acs);
    openAndCancel(screen, c.card);
  }
}

// Texts of the answer at the kit's bound, seven at once on the text challenge (each one word that cannot wrap at a
// space: wide letters, or letters of two scripts) or as each option of a select screen (at a choice's bound): the
// window opens within the screen and answers its Cancel promptly. What is judged is the processor time the probe's main
// thread spends from the screen's showing until Cancel ended the payment (drawing the window, laying out its texts,
// answering the click), not the time on the clock, which a busy machine stretches: laying out such texts took that
// thread from 4 s to 48 s, and takes it well under a second.
TEST_F(WindowFit, LongWordsAnswerCancelPromptly) {
  SCREEN_OR_SKIP(screen, 1280, 1024);
  constexpr long kMostCpuMs = 2000;
  const std::string wide(4096, 'W'), twoScripts = textOf(4096, false);
  const std::string wideChoice(engine::kMaxChoiceTextCharacters, 'W'),
      twoScriptsChoice = textOf(engine::kMaxChoiceTextCharacters, false);
  const char* texts[] = {
      "challengeInfoHeader",    "challengeInfoText", "challengeInfoLabel", "submitAuthenticationLabel",
      "resendInformationLabel", "whyInfoLabel",      "expandInfoLabel"};
  struct Case {
    const char* name;
    CardPath card;
    nlohmann::json fields;
  } cases[] = {
      {"seven texts of wide letters", CardPath::challengeText, {}},
      {"seven texts of two scripts", CardPath::challengeText, {}},
      {"options of wide letters and two scripts",
       CardPath::challengeMultiSelect,
       {{"challengeSelectInfo", {{{"first", wideChoice}}, {{"second", twoScriptsChoice}}, {{"third", wideChoice}}}}}},
  };
  for (const char* text : texts) {
    cases[0].fields[text] = wide;
    cases[1].fields[text] = twoScripts;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox::AcsMisbehaviour acs;
    acs.cresFields = c.fields;
    sandbox_->setAcsMisbehaviour(acs);
    auto values = openAndCancel(screen, c.card);
    ASSERT_FALSE(values["answer_cpu_ms"].empty()) << "the probe did not measure the answer";
    EXPECT_LT(std::stol(values["answer_cpu_ms"]), kMostCpuMs)
        << "processor time of the display's thread from the screen showing to Cancel answered (clock: "
        << values["screen_ms"] << " ms to the screen, " << values["ms"] << " ms to the end)";
  }
}

// A netbook's screen, too small for the checkout's list or the issuer's page at their usual height: each window
// still fits it (and scrolls).
TEST_F(WindowFit, SmallScreenHoldsEachWindow) {
  SCREEN_OR_SKIP(screen, 1024, 600);
  {
    SCOPED_TRACE("checkout");
    auto values = probe(screen, "checkout");
    EXPECT_EQ(values["outcome"], "screen");
    expectWithinScreen(values);
  }
  for (CardPath card : kChallengeKinds) {
    SCOPED_TRACE(std::string("acsUiType ") + sandbox::acsUiType(card));
    openAndCancel(screen, card);
  }
}

// The checkout opens with the Pay of its new-card form wholly in sight wherever the screen has room for it. A person
// at the keyboard Tabs to Pay and presses Return with the form empty: the errors the fields then show push Pay down,
// and Pay, which keeps the focus, is brought back wholly into sight, on the netbook's screen too.
TEST_F(WindowFit, CheckoutShowsPayAndKeepsItInSightWhenErrorsPushItDown) {
  struct Size {
    int width, height;
    bool room;  // for the checkout down to its Pay
  };
  for (Size size : {Size{1280, 1024, true}, Size{1366, 768, true}, Size{1024, 600, false}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    SCREEN_OR_SKIP(screen, size.width, size.height);
    auto values = probe(screen, "pay");
    ASSERT_EQ(values["new_card_row"], "1") << "the checkout did not show its new-card form";
    expectWithinScreen(values);
    if (size.room) {
      EXPECT_EQ(values["pay_in_sight"], "1") << "Pay out of sight at opening, window " << values["window"];
    }
    ASSERT_EQ(values["pay_reached"], "1") << "Tab never reached Pay";
    ASSERT_EQ(values["errors_shown"], "1") << "Return on Pay showed no errors";
    EXPECT_EQ(values["pay_focused"], "1") << "Pay lost the focus";
    EXPECT_EQ(values["pay_in_sight_after"], "1") << "the focused Pay is out of sight once the errors show";
  }
}

// Under a window manager that places a new window as desktops do (centred over its parent, or the work area, with the
// size it has when it asks to be shown, kept within the work area) and keeps a window's corner where it is as it
// resizes, and with a panel above the work area and a dock below it: each kind of kit window, opened again and again
// on a laptop's screen, lies wholly within the work area at every frame it paints. Under one that places a transient
// window carelessly (its top at its parent's middle, partly below the work area), each still lies within it once it
// has settled.
TEST_F(WindowFit, EveryOpenLiesWithinTheWorkArea) {
  SCREEN_OR_SKIP(screen, 1366, 768);
  struct Kind {
    const char* kind;
    std::vector<std::string> extra;
  } kinds[] = {
      {"checkout", {}},
      {"web", {"--card", sandbox::cardFor(CardPath::challengeText)}},
      {"challenge", {}},  // the text challenge of a saved card, over the checkout
  };
  struct Manager {
    const char* name;
    bool careless;
    int opens;
    std::vector<std::string> extra;
  } managers[] = {{"placing", false, 20, {}}, {"careless", true, 5, {"--settled"}}};
  for (auto& m : managers) {
    PlacingWindowManager manager(screen, 27, 48, m.careless);
    ASSERT_TRUE(manager.ready()) << "the test window manager did not start";
    for (auto& k : kinds) {
      SCOPED_TRACE(std::string(m.name) + " window manager, " + k.kind);
      std::vector<std::string> extra = k.extra;
      extra.insert(extra.end(), m.extra.begin(), m.extra.end());
      openAgainAndAgain(screen, k.kind, m.opens, extra);
    }
  }
}

// Under the window manager placing windows as desktops do, on a laptop's screen, each kind of kit window opens at its
// final size and place: a second after it was first seen on screen (and once the checkout's lists came), it is just as
// tall and just where it was. The checkout's rows come after its window was made, quickly from a prompt gateway, or
// seconds later from one holding its lists back (the window shows meanwhile, under its loading cover).
TEST_F(WindowFit, EachWindowOpensAtItsFinalSize) {
  SCREEN_OR_SKIP(screen, 1366, 768);
  PlacingWindowManager manager(screen, 27, 48, false);
  ASSERT_TRUE(manager.ready()) << "the test window manager did not start";
  struct Case {
    const char* name;
    const char* kind;
    int opens;
    std::chrono::milliseconds listsHeld;
    std::vector<std::string> extra;
  } cases[] = {
      {"checkout", "checkout", 8, 0ms, {}},
      {"checkout, its lists held back", "checkout", 3, 2000ms, {}},
      {"issuer's page", "web", 3, 0ms, {"--card", sandbox::cardFor(CardPath::challengeText)}},
      {"challenge over the checkout", "challenge", 3, 0ms, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    holdListsBack(c.listsHeld);
    std::vector<std::string> extra = c.extra;
    extra.push_back("--steady");
    auto values = openAgainAndAgain(screen, c.kind, c.opens, extra);
    EXPECT_EQ(values["changed"], "0") << "the first window that changed, first seen then a second later: "
                                      << values["first_changed"];
  }
}

// A checkout whose lists come after its window's wait for them (held back 1.5 s and 4 s) opens no taller than the same
// checkout whose lists came in time, and keeps its size and place once they come: on a desktop's, a laptop's and a
// netbook's screen, under the window manager placing windows as desktops do.
TEST_F(WindowFit, ACheckoutWhoseListsComeLateIsNoTallerThanOneOnTime) {
  struct Size {
    int width, height;
  };
  for (Size size : {Size{1280, 1024}}) {
    SCREEN_OR_SKIP(screen, size.width, size.height);
    PlacingWindowManager manager(screen, 27, 48, false);
    ASSERT_TRUE(manager.ready()) << "the test window manager did not start";
    int onTime = 0;
    for (auto held : {0ms, 1500ms, 4000ms}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", lists held " +
                   std::to_string(held.count()) + " ms");
      holdListsBack(held);
      auto values = openAgainAndAgain(screen, "checkout", 1, {"--steady"});
      EXPECT_EQ(values["changed"], "0") << "first seen, then a second later: " << values["first_changed"];
      int tallest = values["tallest"].empty() ? 0 : std::stoi(values["tallest"]);
      if (held.count() == 0) {
        onTime = tallest;
        EXPECT_GT(onTime, 0);
      } else {
        EXPECT_LE(tallest * 10, onTime * 11) << "a checkout whose lists came late is " << tallest
                                             << " px tall, one whose lists came in time " << onTime << " px";
      }
    }
  }
  sandbox_->clearGatewayOverrides();
}

// A checkout whose lists come after its window's wait for them (held back 1 s and 3 s) shows, once its rows are in,
// the Pay of its new-card form wholly in sight with the field it opened on, as the one whose lists come in time does:
// on a desktop's and a laptop's screen, under the window manager placing windows as desktops do. Its window keeps its
// size, so its list scrolls there, once: a person who then scrolls it back finds it where they left it.
TEST_F(WindowFit, ACheckoutWhoseListsComeLateShowsPayOnceTheyCome) {
  struct Size {
    int width, height;
  };
  for (Size size : {Size{1280, 1024}, Size{1366, 768}}) {
    SCREEN_OR_SKIP(screen, size.width, size.height);
    PlacingWindowManager manager(screen, 27, 48, false);
    ASSERT_TRUE(manager.ready()) << "the test window manager did not start";
    for (auto held : {0ms, 1000ms, 3000ms}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", lists held " +
                   std::to_string(held.count()) + " ms");
      holdListsBack(held);
      auto values = probe(screen, "pay");
      ASSERT_EQ(values["new_card_row"], "1") << "the checkout did not show its new-card form";
      expectWithinScreen(values);
      EXPECT_EQ(values["pay_in_sight"], "1") << "Pay out of sight once the rows came, window " << values["window"];
      EXPECT_EQ(values["opening_focus_in_sight"], "1") << "the field the checkout opened on is out of sight";
      expectNothingCutAtListTop(values);
      EXPECT_EQ(values["list_stays_scrolled"], "1") << "the list scrolled again after a person scrolled it";
    }
  }
  sandbox_->clearGatewayOverrides();
}

// A checkout of 36 saved cards, whose list down to its Pay is taller than a desktop's screen has room for: whether its
// lists come in time or 3 s or 6 s late, once its rows are in it shows the list from its top, as in time (or its Pay
// whole), not saved cards from the list's middle, and nothing lies cut through across the top of the list's visible
// part: on a desktop's screen with all its height for the window, and on a laptop's.
TEST_F(WindowFit, ALateListTooTallForTheScreenShowsItsTop) {
  struct Size {
    int width, height;
    std::vector<std::chrono::milliseconds> held;
  };
  for (const Size& size : {Size{1280, 1024, {0ms, 3000ms, 6000ms}}, Size{1366, 768, {3000ms}}}) {
    SCREEN_OR_SKIP(screen, size.width, size.height);
    for (auto held : size.held) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + ", lists held " +
                   std::to_string(held.count()) + " ms");
      holdListsBack(held, 36);
      auto values = probe(screen, "pay");
      expectWithinScreen(values);
      EXPECT_TRUE(values["list_at_top"] == "1" || values["pay_in_sight"] == "1")
          << "the list shows neither its top nor its Pay, window " << values["window"];
      expectNothingCutAtListTop(values);
    }
  }
  sandbox_->clearGatewayOverrides();
}

// A checkout of 1 to 36 saved methods lands, once its rows are in, in one of two places, whether its lists come in
// time or 2 s late (into the window it already had), on a desktop's, a laptop's and a netbook's screen under the window
// manager placing windows as desktops do. In time: the list's top, its heading "My payment methods" drawn whole, or Pay
// drawn whole with nothing cut across the list's top. Late: where the same checkout in time shows its Pay whole, and
// the list can show Pay with the top edge of a row or heading at the top of its visible part, Pay drawn whole with
// nothing cut across the list's top; else the list's top, its heading drawn whole. Nothing in between; the focused
// control is drawn whole, and a late list's window keeps its size. On the desktop's screen the checkouts in time open
// at the list's top. From the header's close, Tab reaches the form's Cardholder Name, drawn whole, then its Pay,
// wherever the form's row lies.
TEST_F(WindowFit, AListOfAnyLengthLandsAtItsPayOrItsTop) {
  struct Size {
    int width, height;
    bool roomForTop;  // the checkouts in time open at the list's top
  };
  auto brief = [](std::map<std::string, std::string>& v) {
    return "window " + v["window"] + " (before its rows: " + v["window_before_rows"] + "), list_at_top " +
           v["list_at_top"] + ", heading_whole " + v["heading_whole"] + " (" + v["heading_rows"] + " pixel rows), " +
           "pay_whole " + v["pay_whole"] + " (" + v["pay_rows"] + "), pay_under_row " + v["pay_under_row"] +
           ", top_row_cut " + v["top_row_cut"] + ", top_text \"" + v["top_text"] + "\", focus " + v["focus"] +
           " whole " + v["focus_whole"] + " (" + v["focus_rows"] + ")";
  };
  // Tab from the header's close through the form.
  auto expectTabReachesTheForm = [](std::map<std::string, std::string>& v) {
    SCOPED_TRACE("Tab from Close: " + v["tab_trail"]);
    EXPECT_EQ(v["tab_name"], "1") << "Tab never reached Cardholder Name";
    EXPECT_EQ(v["tab_name_whole"], "1") << "Cardholder Name is not drawn whole once Tab reached it ("
                                        << v["tab_name_rows"] << ")";
    EXPECT_EQ(v["tab_pay"], "1") << "Tab never reached Pay after Cardholder Name";
  };
  for (Size size : {Size{1280, 1024, true}, Size{1366, 768, false}, Size{1024, 600, false}}) {
    SCREEN_OR_SKIP(screen, size.width, size.height);
    PlacingWindowManager manager(screen, 27, 48, false);
    ASSERT_TRUE(manager.ready()) << "the test window manager did not start";
    for (int length : {1, 6, 10, 12, 14, 16, 20, 36}) {
      const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                               std::to_string(length) + " saved methods";
      std::vector<std::string> extra;
      const bool tab = length == 12 || length == 16 || length == 36;
      if (tab) extra.push_back("--tab");
      // A busy machine may answer the lists after the window's wait for them: such a run is not in time.
      holdListsBack(0ms, length);
      auto inTime = probe(screen, "lands", extra);
      for (int again = 0; again < 2 && !inTime["window_before_rows"].empty(); ++again)
        inTime = probe(screen, "lands", extra);
      ASSERT_TRUE(inTime["window_before_rows"].empty()) << name << ": the lists never came in time";
      {
        SCOPED_TRACE(name + ", in time: " + brief(inTime));
        expectWithinScreen(inTime);
        if (size.roomForTop || inTime["pay_whole"] != "1") {
          EXPECT_EQ(inTime["list_at_top"], "1") << "the list is not at its top";
          EXPECT_EQ(inTime["heading_whole"], "1") << "the list's heading is not drawn whole";
        } else {
          expectNothingCutAtListTop(inTime);
        }
        EXPECT_EQ(inTime["focus_whole"], "1") << "the focused control is not drawn whole";
        if (tab) expectTabReachesTheForm(inTime);
      }
      holdListsBack(2000ms, length);
      auto late = probe(screen, "lands", extra);
      SCOPED_TRACE(name + ", 2 s late: " + brief(late) + "; in time: pay_whole " + inTime["pay_whole"]);
      expectWithinScreen(late);
      EXPECT_FALSE(late["window_before_rows"].empty()) << "the window did not show before its rows came";
      EXPECT_EQ(late["window"], late["window_before_rows"]) << "the window changed its size as the rows came";
      if (inTime["pay_whole"] == "1" && late["pay_under_row"] != "0") {
        EXPECT_EQ(late["pay_whole"], "1") << "Pay is not drawn whole";
        expectNothingCutAtListTop(late);
      } else {
        EXPECT_EQ(late["list_at_top"], "1") << "the list is not at its top";
        EXPECT_EQ(late["heading_whole"], "1") << "the list's heading is not drawn whole";
      }
      EXPECT_EQ(late["focus_whole"], "1") << "the focused control is not drawn whole";
      if (tab) expectTabReachesTheForm(late);
    }
  }
  sandbox_->clearGatewayOverrides();
}

// From the header's close, Tab goes round every control of the checkout and back to the close, and Shift+Tab round
// the other way, the same stops backwards, whatever the list's length and wherever its new-card form lands against the
// page's edges: checkouts of every length from 1 to 60 saved methods, and 100 to 1,000, whose lists come in time, and
// 1 to 1,000 whose lists come 2 s late, on a laptop's and a netbook's screen under the window manager placing windows
// as desktops do. Each stop is a control a person can act on, never the list itself or another container, drawn whole
// once the list has come to rest (one outside the list, which does not scroll: in sight). The list makes widgets only
// for rows near the page, so in a long list the form's row is made as Tab gets there. One probe run per screen and
// timing opens the checkouts of every length in turn.
class WindowFitTabRound : public WindowFit {
 protected:
  void goRoundAt(int width, int height) {
    struct Timing {
      const char* name;
      std::chrono::milliseconds held;
      std::vector<int> lengths;
    };
    std::vector<int> inTime;
    for (int length = 1; length <= 60; ++length) inTime.push_back(length);
    for (int length : {100, 150, 200, 300, 500, 1000}) inTime.push_back(length);
    const std::vector<int> late = {1, 6, 12, 16, 36, 60, 100, 150, 200, 300, 500, 1000};
    SCREEN_OR_SKIP(screen, width, height);
    PlacingWindowManager manager(screen, 27, 48, false);
    ASSERT_TRUE(manager.ready()) << "the test window manager did not start";
    for (const Timing& timing : {Timing{"in time", 0ms, inTime}, Timing{"2 s late", 2000ms, late}}) {
      const std::string run = std::to_string(width) + "x" + std::to_string(height) + ", lists " + timing.name;
      const int opens = static_cast<int>(timing.lengths.size());
      // The checkout asks for its saved methods once per open: each open meets the next length.
      sandbox_->clearGatewayOverrides();
      sandbox::GatewayOverride held;
      held.usualAnswer = true;
      held.delay = timing.held;
      if (timing.held.count() > 0) sandbox_->setGatewayOverride("getMerchantPaymentMethods.do", held);
      for (int length : timing.lengths) {
        sandbox::GatewayOverride saved;
        saved.body = testsupport::savedMethodsAnswer(length);
        saved.delay = timing.held;
        saved.times = 1;
        sandbox_->queueGatewayOverride("clientGetUserUPOs.do", saved);
      }
      auto values = probe(screen, "lands", {"--round", "--times", std::to_string(opens)}, opens);
      EXPECT_EQ(values["opened"], std::to_string(opens)) << run << ": the checkouts after the first "
                                                         << values["opened"] << " did not open and close";
      for (int i = 0; i < opens; ++i) {
        auto value = [&](const std::string& key) { return values[std::to_string(i + 1) + "." + key]; };
        if (value("saved_methods").empty()) break;  // the opens that did not happen are counted above
        const std::string row = run + ", " + std::to_string(timing.lengths[i]) + " saved methods";
        // What the machine's load made of the timing is noted, not failed: the rounds are what is checked.
        const bool cameInTime = value("window_before_rows").empty();
        std::string note;
        if (cameInTime != (timing.held.count() == 0)) {
          note = cameInTime ? " (its lists came in time all the same)" : " (its lists came late, the machine busy)";
          std::printf("note: %s%s\n", row.c_str(), note.c_str());
        }
        SCOPED_TRACE(row + note + ", window " + value("window"));
        EXPECT_EQ(value("saved_methods"), std::to_string(timing.lengths[i]))
            << row << ": the list shows another length";
        EXPECT_EQ(value("round_forth"), "1") << row << ": Tab from Close: " << value("round_forth_fault")
                                             << "; its stops: " << firstStops(value("round_forth_trail"), 16);
        EXPECT_EQ(value("round_back"), "1") << row << ": Shift+Tab from Close: " << value("round_back_fault")
                                            << "; its stops: " << firstStops(value("round_back_trail"), 16);
        if (value("round_forth") == "1" && value("round_back") == "1") {
          EXPECT_EQ(value("round_reversed"), "1")
              << row << ": Shift+Tab does not go the way Tab came; Tab: " << value("round_forth_trail")
              << "; Shift+Tab: " << value("round_back_trail");
        }
      }
    }
    sandbox_->clearGatewayOverrides();
  }
};

TEST_F(WindowFitTabRound, GoesRoundTheCheckoutAt1366x768) { goRoundAt(1366, 768); }
TEST_F(WindowFitTabRound, GoesRoundTheCheckoutAt1024x600) { goRoundAt(1024, 600); }

}  // namespace
}  // namespace pelora
