// Hostile answers within the answer caps, drawn on the real display: each runs in the GTK screen probe (a child
// process, see tests/probes/ScreenProbe.cpp) against the sandbox, and must end with a usable screen or one result
// while the probe's peak memory stays under 400 MB. And the display's own decoding of image bytes: the pixel size is
// checked before anything is decoded, and an image is decoded at the size it is drawn. And the breaks the display puts
// in very long words: they change no line a label shows.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <fstream>

#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "platform/gtk/ViewAdapter.h"
#include "platform/gtk/adapters/Textures.h"
#include "sandbox/LargeImages.h"
#include "sandbox/Sandbox.h"
#include "sandbox/TestCards.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/support/HostileLists.h"
#include "tests/support/Sanitizers.h"

namespace pelora {
namespace {

using testsupport::runScreenProbe;
using testsupport::textOf;
using namespace std::chrono_literals;

constexpr long kDisplayPeakKb = testsupport::peakLimitKb(400 * 1024);
// A probe run takes seconds; far more is allowed before it counts as hung.
constexpr auto kProbeTimeout = 100s;
// The row bound raised above the longest list below, so that what is measured is the table's drawing.
constexpr int kRaisedRowBound = 7000;

// A printed figure; -1 when the probe did not print it.
long figure(const std::string& value) { return value.empty() ? -1 : std::stol(value); }

class DisplayScreenLimits : public testsupport::ScreenProbeSuite {
 protected:
  // Runs the probe on the display; its figures go to the test's log. Empty when no display can be opened.
  static std::optional<std::map<std::string, std::string>> probe(const std::string& scenario,
                                                                 std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "--gtk");
    auto run = runScreenProbe(*sandbox_, scenario, extra, kProbeTimeout);
    std::cout << run.output;
    auto values = run.values();
    if (values["outcome"].rfind("no-display", 0) == 0) return std::nullopt;
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << "the probe did not end within " << kProbeTimeout.count() << " s";
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_GT(figure(values["peak_rss_kb"]), 0) << run.output;
    EXPECT_LT(figure(values["peak_rss_kb"]), kDisplayPeakKb) << "peak resident memory of the probe";
    return values;
  }

  // A list of 4,303 saved methods, and one of 6,146 offered methods with a logo each.
  struct ListCase {
    const char* name;
    const char* operation;
    std::string body;
    int rows;
  };
  static std::vector<ListCase> longLists() {
    return {{"4,303 saved methods", "clientGetUserUPOs.do", testsupport::savedMethodsAnswer(4303), 4303},
            {"6,146 offered methods", "getMerchantPaymentMethods.do",
             testsupport::offeredMethodsAnswer(6145, [](int i) { return url("/logos/svg/m" + std::to_string(i) + ".svg"); }),
             6146}};
  }
};

#define PROBE_OR_SKIP(values, ...)                                    \
  auto values##Run = probe(__VA_ARGS__);                              \
  if (!values##Run) GTEST_SKIP() << "no display: run under xvfb-run"; \
  auto& values = *values##Run

// Lists of thousands of rows, taken by the kit (its bound raised above them): the table holds widgets for a screenful
// of rows, asks for logos only for the rows it shows, scrolls to the end, and the last row still opens.
TEST_F(DisplayScreenLimits, LongMethodListsCostAScreenfulOfWidgets) {
  for (auto& c : longLists()) {
    SCOPED_TRACE(c.name);
    sandbox_->clearGatewayOverrides();
    sandbox_->clearRecords();
    answer(c.operation, c.body);
    PROBE_OR_SKIP(values, "checkout", {"--max-rows", std::to_string(kRaisedRowBound)});
    EXPECT_EQ(values["outcome"], "screen");
    EXPECT_GE(figure(values["rows"]), c.rows);
    EXPECT_LE(figure(values["cells"]), 100) << "cells made";
    EXPECT_LE(figure(values["table_widgets"]), 3000) << "widgets of the table at once";
    EXPECT_EQ(values["last_row_opened"], "1");
    // The kit asks for the PNG form of each logo address: only for the rows shown at the probe's 21 stops.
    auto logos = sandbox_->requestsTo(".png").size();
    std::cout << "logos asked for: " << logos << "\n";
    EXPECT_LT(logos, static_cast<size_t>(c.rows / 3)) << "logos asked for rows never shown";
    if (c.rows > 5000) {
      EXPECT_GT(logos, 0u) << "the rows shown ask for their logos";
    }
  }
}

// The same lists at the kit's own bound: refused like a malformed answer, with one error result.
TEST_F(DisplayScreenLimits, MethodListsPastTheBoundEndWithOneError) {
  ASSERT_LT(GatewaySettings::maxPaymentMethodRows(), 4303u);
  for (auto& c : longLists()) {
    SCOPED_TRACE(c.name);
    sandbox_->clearGatewayOverrides();
    answer(c.operation, c.body);
    PROBE_OR_SKIP(values, "checkout");
    EXPECT_EQ(values["outcome"], "result");
    EXPECT_EQ(values["calls"], "1");
    EXPECT_EQ(values["result"], "3");  // error
    EXPECT_NE(values["error_code"], "0");
    EXPECT_NE(values["error_description"], "");
  }
}

// A PNG of 20,000 x 20,000 pixels (1.2 MB) as a method's logo: refused on its header, the checkout stays usable.
TEST_F(DisplayScreenLimits, HugeLogoIsNeverDecoded) {
  std::string huge = url("/images/huge.png");
  answer("getMerchantPaymentMethods.do",
         testsupport::offeredMethodsAnswer(3, [&](int i) { return i == 1 ? huge : std::string(); }));
  PROBE_OR_SKIP(values, "checkout", {"--image", huge});
  EXPECT_EQ(values["outcome"], "screen");
  EXPECT_EQ(values["image"], "refused");
  EXPECT_EQ(values["last_row_opened"], "1");
}

// A saved method named by a text of 1 MB (as much as a gateway answer holds), of words or of one word: the checkout
// shows it and stays usable, within the probe's memory limit (a label laid such a text out whole).
TEST_F(DisplayScreenLimits, MegabyteNameInACheckoutRow) {
  constexpr size_t kMegabyte = 1000 * 1000;
  std::string words;
  while (words.size() < kMegabyte) words += "Sandbox wallet ";
  words.resize(kMegabyte);
  for (const auto& name : {words, std::string(kMegabyte, 'W')}) {
    SCOPED_TRACE(name.substr(0, 20));
    nlohmann::json method = {{"userPaymentOptionId", 3001},
                             {"paymentMethodName", "apmgw_Wallet"},
                             {"upoStatus", "enabled"},
                             {"upoName", name}};
    answer("clientGetUserUPOs.do",
           nlohmann::json{{"status", "SUCCESS"}, {"paymentMethods", nlohmann::json::array({method})}}.dump());
    PROBE_OR_SKIP(values, "checkout");
    EXPECT_EQ(values["outcome"], "screen");
    EXPECT_EQ(values["last_row_opened"], "1");
  }
}

// The same PNG as the issuer's image of a challenge: no image, and the challenge goes on to its result.
TEST_F(DisplayScreenLimits, HugeIssuerImageIsNeverDecoded) {
  PROBE_OR_SKIP(values, "challenge", {"--image", hugeIssuerImage()});
  expectApprovedWithoutImage(values);
}

// Seven texts at the kit's bound of 4,096 characters each on the text challenge screen: the screen shows, the code
// is typed and submitted, and the payment ends with its result.
TEST_F(DisplayScreenLimits, SevenTextsAtTheBoundOnTheChallengeScreen) {
  sandbox::AcsMisbehaviour acs;
  int i = 0;
  for (const char* field : {"challengeInfoHeader", "challengeInfoLabel", "challengeInfoText", "challengeAddInfo",
                            "expandInfoText", "whyInfoLabel", "whyInfoText"})
    acs.cresFields[field] = textOf(4096, i++ % 2 == 0);
  sandbox_->setAcsMisbehaviour(acs);
  PROBE_OR_SKIP(values, "challenge");
  EXPECT_FALSE(values["screen_ms"].empty()) << "the challenge screen showed";
  EXPECT_EQ(values["answered"], "1");
  EXPECT_EQ(values["outcome"], "result");
  EXPECT_EQ(values["calls"], "1");
  EXPECT_EQ(values["result"], "0");
}

// Select screens at the kit's bounds (a hundred choices of a choice's bound, the screen's other texts at theirs): the
// display draws each and answers its Cancel within 2 s of its thread's processor time (a hundred choices of 4,096
// characters took it 5 to 10 s). Past the bounds the CRes is refused before any screen, with one error result.
TEST_F(DisplayScreenLimits, SelectScreensAtTheBoundsAnswerWithinTwoSeconds) {
  for (const auto& c : testsupport::selectScreensAtTheBounds()) {
    SCOPED_TRACE(c.name);
    giveSelectScreen(c);
    PROBE_OR_SKIP(values, "cancel", {"--card", sandbox::cardFor(c.card)});
    testsupport::expectSelectScreenOutcome(c, values, *sandbox_);
  }
}

// ---- The display's decoding of image bytes ------------------------------------------------------------------

long peakResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

TEST(DisplayImages, DecodedOnlyWithinThePixelCapAndAtTheDrawnSize) {
  PELORA_REQUIRE_GTK();
  using platform::Image;
  std::string corrupt = sandbox::paddedPng(3, 0);
  corrupt[29] = static_cast<char>(corrupt[29] ^ 0xFF);  // the header's checksum, which the kit does not read
  struct Case {
    const char* name;
    std::string bytes;
    int maxHeight;
    int width, height;  // 0: no texture
  } cases[] = {
      {"small, drawn at its size", sandbox::paddedPng(1, 0), 0, 64, 64},
      {"small, drawn smaller", sandbox::paddedPng(2, 0), 32, 32, 32},
      {"within the cap, drawn as a logo", sandbox::hugePng(2048), 64, 64, 64},
      {"past the pixel cap", sandbox::hugePng(20000), 64, 0, 0},
      {"past the pixel cap, no drawn size", sandbox::hugePng(20000), 0, 0, 0},
      {"a broken header", corrupt, 0, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Image::fromData(c.bytes, "test");
    ASSERT_TRUE(image);
    long before = peakResidentKb();
    auto texture = platform::textureOf(*image, c.maxHeight);
    EXPECT_LT(peakResidentKb() - before, 64 * 1024) << "KB of peak memory the decoding took";
    if (c.width == 0) {
      EXPECT_FALSE(texture);
      continue;
    }
    ASSERT_TRUE(texture);
    EXPECT_EQ(gdk_texture_get_width(texture.get()), c.width);
    EXPECT_EQ(gdk_texture_get_height(texture.get()), c.height);
  }
}

// ---- The breaks the display puts in very long words -----------------------------------------------------------

// What a label shows of `text` laid out `width` pixels wide, as labels wrap: the width of each line, in order.
std::vector<int> lineWidths(PangoContext* context, const std::string& text, int width) {
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  std::vector<int> widths;
  for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
    PangoRectangle extents;
    pango_layout_line_get_extents(static_cast<PangoLayoutLine*>(line->data), nullptr, &extents);
    widths.push_back(extents.width);
  }
  g_object_unref(layout);
  return widths;
}

// A label's text with its very long words broken up: text without a word longer than a line of the widest screen
// (512 characters) is kept as it is; a longer word gets invisible breaks, none inside a character made of several
// (a letter and its accent); and the text shows the same lines at every width, from a few characters to a wide
// screen's (a long word that does not fit the rest of a line still starts the next one, the hyphens where a word is
// broken stay).
TEST(DisplayText, BreaksInLongWordsShowTheSameLines) {
  auto repeat = [](const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    bool brokenUp;
  } cases[] = {
      {"words", textOf(4096, true), false},
      {"a word of 512 letters", std::string(512, 'W'), false},
      {"lines of 500 letters", repeat(std::string(500, 'W') + "\n", 3), false},
      {"not UTF-8", std::string(600, '\xff'), false},
      {"a word of 513 letters", std::string(513, 'W'), true},
      {"a word of wide letters after words", "Enter the code " + std::string(1500, 'W') + " now", true},
      {"a word of two scripts", textOf(1500, false), true},
      {"a word of letters with accents of their own", repeat("e\u0301", 700), true},
      {"a number", std::string(1500, '7'), true},
  };
  PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string shown = platform::wrappableText(c.text);
    EXPECT_EQ(shown != c.text, c.brokenUp);
    if (!c.brokenUp) continue;
    std::string kept;  // the text without the breaks put in it
    for (size_t i = 0; i < shown.size();) {
      std::string_view rest(shown.data() + i, shown.size() - i);
      size_t mark = rest.starts_with("\u200b") ? 3 : rest.starts_with("\u00ad") ? 2 : 0;
      EXPECT_FALSE(mark && rest.substr(mark).starts_with("\u0301")) << "a break inside a character, at byte " << i;
      if (!mark) kept += shown[i];
      i += mark ? mark : 1;
    }
    EXPECT_TRUE(kept == c.text) << "the text without its breaks differs";
    for (int width : {40, 300, 440, 3840})
      EXPECT_EQ(lineWidths(context, shown, width), lineWidths(context, c.text, width)) << width << " pixels wide";
  }
  g_object_unref(context);
}

// As much of a text as a label shows: a text of up to kMostShownChars characters whole, a longer one cut there (never
// inside a character's bytes, nor between a letter and its accent) and ended with an ellipsis.
TEST(DisplayText, ALabelShowsTheStartOfAVeryLongText) {
  using platform::kMostShownChars;
  const std::string accented = "e\u0301";  // a letter and its accent: two characters, one as read
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  } cases[] = {
      {"words at the most shown", textOf(kMostShownChars, true), textOf(kMostShownChars, true)},
      {"one letter more", std::string(kMostShownChars + 1, 'W'), std::string(kMostShownChars, 'W') + "\u2026"},
      {"two-byte letters", textOf(kMostShownChars + 100, false), textOf(kMostShownChars, false) + "\u2026"},
      {"an accent at the cut", std::string(kMostShownChars - 1, 'W') + accented + "W",
       std::string(kMostShownChars - 1, 'W') + "\u2026"},
      {"not UTF-8", std::string(kMostShownChars + 1, '\xff'), std::string(kMostShownChars + 1, '\xff')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(platform::shownPart(c.text) == c.shown);
  }
}

}  // namespace
}  // namespace pelora
