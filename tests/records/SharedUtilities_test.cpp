// Hex colours, the default colour, view pinning and nested key paths.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <thread>

#include "PeloraLinquoSDK/records/HexColor.h"
#include "PeloraLinquoSDK/records/NestedKeyPath.h"
#include "PeloraLinquoSDK/records/ViewPinning.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using nlohmann::json;
using platform::Color;
using platform::LayoutAttribute;

// Exercises hex colour parsing, the process-wide default colour, edge constraints, and reading and
// writing JSON values by dotted path. Colours are compared as 8-bit channels, constraints are read
// back from the view that holds them, and key path writes are judged by comparing whole documents.
// The default colour is the one piece of shared state here, so its test resets it before and after
// use.
struct Rgba {
  unsigned r, g, b, a;
};

// Rounding matters: a channel such as 64 is held as the fraction 64/255, and multiplying back may
// land just under 64, which a plain cast would turn into 63.
Rgba components(const Color& c) {
  auto k = [](double v) { return static_cast<unsigned>(std::lround(v * 255.0)); };
  return {k(c.r()), k(c.g()), k(c.b()), k(c.a())};
}

// Three digits are doubled, so 0F8 becomes 00FF88, and eight digits put alpha first, so 80FF0000
// is red with alpha 0x80. Unusable lengths give opaque black. Inner spaces are not removed: "ab cd
// ef" has eight characters, and its expected result matches reading only the leading ab as
// 0x000000AB, which leaves blue at AB and alpha at 0.
TEST(HexColorTest, Table) {
  struct Case {
    const char* text;
    Rgba expected;
  } cases[] = {
      {"#40C1AC", {0x40, 0xC1, 0xAC, 255}},
      {"40c1ac", {0x40, 0xC1, 0xAC, 255}},
      {"fff", {255, 255, 255, 255}},
      {"#0F8", {0x00, 0xFF, 0x88, 255}},
      {"80FF0000", {255, 0, 0, 0x80}},
      {"FF0000", {255, 0, 0, 255}},
      {"  #abc  ", {0xAA, 0xBB, 0xCC, 255}},
      {"ab cd ef", {0, 0, 0xAB, 0}},
      {"12345", {0, 0, 0, 255}},
      {"1234567", {0, 0, 0, 255}},
      {"123456789", {0, 0, 0, 255}},
      {"", {0, 0, 0, 255}},
      {"G12345", {0, 0, 0, 255}},
      {"#", {0, 0, 0, 255}},
      {"0x1234", {0x00, 0x00, 0x00, 255}},
      {"FFFFFFFFFFFFFFFFFFFFFF", {0, 0, 0, 255}},
      // Spaces and punctuation outside ASCII are trimmed from the ends as whole characters.
      {"\u00A0#40C1AC", {0x40, 0xC1, 0xAC, 255}},        // no-break space
      {"\u3000#40C1AC\u2003", {0x40, 0xC1, 0xAC, 255}},  // ideographic and em spaces
      {"\u201C#40C1AC\u201D", {0x40, 0xC1, 0xAC, 255}},  // curly quotes
      {"\uFF03fff\u3002", {255, 255, 255, 255}},         // full-width number sign, ideographic full stop
      {"\u2060\uFEFF#abc", {0xAA, 0xBB, 0xCC, 255}},     // word joiner, byte-order mark
      {"\u00E9abc", {0, 0, 0, 255}},                     // a letter stays and spoils the colour
      {"abc\u0661", {0, 0, 0, 255}},                     // so does an Arabic-Indic digit
      {"\xA0#abc", {0, 0, 0, 255}},                      // a broken sequence is kept, never cut in half
  };
  for (const auto& c : cases) {
    Rgba got = components(colorFromHex(c.text));
    EXPECT_EQ(got.r, c.expected.r) << c.text;
    EXPECT_EQ(got.g, c.expected.g) << c.text;
    EXPECT_EQ(got.b, c.expected.b) << c.text;
    EXPECT_EQ(got.a, c.expected.a) << c.text;
  }
}

// Setting the colour on a second thread proves that the value is not kept per thread, and the join
// makes sure the write has finished before the read. The closing reset keeps red from reaching
// later tests in the same process.
TEST(HexColorTest, DefaultColorIsProcessWideAndReplaceable) {
  resetPeloraDefaultColorForTesting();
  EXPECT_EQ(peloraDefaultColor(), colorFromHex("40C1AC"));
  std::thread writer([] { setPeloraDefaultColor(Color::red()); });
  writer.join();
  EXPECT_EQ(peloraDefaultColor(), Color::red());
  resetPeloraDefaultColorForTesting();
}

// Without a parent the autoresizing flag must stay on too; switching it off with no constraints
// added would leave the view with no layout at all.
TEST(ViewPinningTest, NoParentAddsNothing) {
  auto view = platform::View::make();
  pinEdges(view, 10, 10, 10, 10);
  pinHorizontally(view, 0, 0);
  EXPECT_TRUE(view->constraints().empty());
  EXPECT_TRUE(view->translatesAutoresizingMaskIntoConstraints());
}

// The arguments run top, left, bottom, right, while the constraints are created as top, left,
// right, bottom, hence the constants 1, 2, 4, 3.
TEST(ViewPinningTest, EdgesAreInsetsMeasuredInwards) {
  auto parent = platform::View::make();
  auto view = platform::View::make();
  parent->addSubview(view);
  pinEdges(view, 1, 2, 3, 4);
  EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
  auto cs = view->constraints();
  ASSERT_EQ(cs.size(), 4u);
  struct Expected {
    // For right and bottom the parent comes first, so a positive constant still points inwards:
    // the parent's right edge lies 4 beyond the view's.
    bool viewFirst;
    LayoutAttribute attribute;
    double constant;
  } expected[] = {{true, LayoutAttribute::top, 1},
                  {true, LayoutAttribute::left, 2},
                  {false, LayoutAttribute::right, 4},
                  {false, LayoutAttribute::bottom, 3}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cs[i]->describe());
    EXPECT_TRUE(cs[i]->firstItem().is(expected[i].viewFirst ? view : parent));
    ASSERT_TRUE(cs[i]->secondItem());
    EXPECT_TRUE(cs[i]->secondItem()->is(expected[i].viewFirst ? parent : view));
    EXPECT_EQ(cs[i]->firstAttribute(), expected[i].attribute);
    EXPECT_EQ(cs[i]->secondAttribute(), expected[i].attribute);
    EXPECT_EQ(cs[i]->constant(), expected[i].constant);
    EXPECT_TRUE(cs[i]->isActive());
  }
  pinHorizontally(view, 0, 0);
  auto all = view->constraints();
  ASSERT_EQ(all.size(), 6u);  // a second call adds, never replaces
  EXPECT_EQ(all[4]->firstAttribute(), LayoutAttribute::left);
  EXPECT_EQ(all[5]->firstAttribute(), LayoutAttribute::right);
  // Unlike pinEdges, pinHorizontally puts the view first on the right edge as well.
  EXPECT_TRUE(all[5]->firstItem().is(view));
}

// A path is split at its dots and each piece is one key, matched with case. An empty path is
// therefore the single key "", and "." is that key twice, which reaches "empty". A missing key or
// a step into a number yields no value.
TEST(NestedKeyPathTest, Reading) {
  const json m = json::parse(R"({"a":{"b":1,"c":{"d":"x"}},"n":5,"":{"":"empty"}})");
  EXPECT_EQ(nestedValue(m, "a.b"), json(1));
  EXPECT_EQ(nestedValue(m, "a.c.d"), json("x"));
  EXPECT_EQ(nestedValue(m, "a"), m["a"]);
  EXPECT_FALSE(nestedValue(m, "n.b"));
  EXPECT_FALSE(nestedValue(m, "a.z"));
  EXPECT_FALSE(nestedValue(m, "A.b"));
  EXPECT_EQ(nestedValue(m, ""), m[""]);
  EXPECT_EQ(nestedValue(m, "."), json("empty"));
}

TEST(NestedKeyPathTest, WritingNeverCreates) {
  struct Case {
    const char* what;
    const char* before;
    const char* path;
    // An empty optional removes the key, while a JSON null is stored like other values.
    std::optional<json> value;
    const char* after;
  } cases[] = {
      {"missing inner key", R"({"a":{}})", "a.b", json(1), R"({"a":{}})"},
      {"empty map", R"({})", "a.b", json(1), R"({})"},
      {"replace", R"({"a":{"b":1,"c":2},"z":0})", "a.b", json("v"), R"({"a":{"b":"v","c":2},"z":0})"},
      {"remove, inner stays", R"({"a":{"b":1}})", "a.b", std::nullopt, R"({"a":{}})"},
      {"inner not a map", R"({"a":5})", "a.b", json(1), R"({"a":5})"},
      {"top level", R"({"a":1})", "a", json::array({1}), R"({"a":[1]})"},
      {"null is a value", R"({"a":1})", "a", json(nullptr), R"({"a":null})"},
      {"empty path", R"({"":1,"x":2})", "", json(3), R"({"":3,"x":2})"},
  };
  for (const auto& c : cases) {
    json m = json::parse(c.before);
    setNestedValue(m, c.path, c.value);
    // Comparing the whole document also catches damage to neighbours such as "c" and "z" in the
    // replace case.
    EXPECT_EQ(m, json::parse(c.after)) << c.what;
  }
}

}  // namespace
}  // namespace pelora
