// Numbers as text alike in every locale: the plain decimal reader and the fixed writer, and the layout's constraint
// descriptions, each run in the classic locale and again under a locale with a decimal comma.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/text/DecimalText.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/View.h"
#include "tests/support/CommaLocale.h"

namespace pelora::platform {
namespace {

// The parameter picks the locale: false stays in the classic one, true holds a decimal-comma
// locale in locale_ while the test object lives.
class DecimalText : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!GetParam()) return;
    auto name = testsupport::CommaLocale::available();
    // Skipping in SetUp also keeps the test body from running, so a machine without such a locale
    // does not repeat the classic run under the wrong name.
    if (!name) GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/deps.sh makes de_DE.UTF-8)";
    locale_.emplace(*name);
  }
  std::optional<testsupport::CommaLocale> locale_;
};

TEST_P(DecimalText, ReadsOnlyPlainDecimals) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"10.50", 10.5},
      {"10", 10},
      {"0.01", 0.01},
      {"007.5", 7.5},
      {"-3.25", -3.25},
      {"-0", 0},
      {"123456789012.34", 123456789012.34},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"10,50", std::nullopt},  // a comma, in every locale
      {"1.234,56", std::nullopt},
      {"0x10", std::nullopt},
      {" 10", std::nullopt},
      {"10 ", std::nullopt},
      {"+1", std::nullopt},
      {"--1", std::nullopt},
      {"1e3", std::nullopt},
      {"1E-2", std::nullopt},
      {".5", std::nullopt},
      {"10.", std::nullopt},
      {"1.2.3", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"\xD9\xA1\xD9\xA0", std::nullopt},  // Arabic-Indic "10"
  };
  for (const auto& c : cases) {
    auto read = readPlainDecimal(c.text);
    // Checked first, and fatal, so that both sides hold a number when they are dereferenced below.
    ASSERT_EQ(read.has_value(), c.value.has_value()) << c.text;
    if (read) {
      EXPECT_DOUBLE_EQ(*read, *c.value) << c.text;
    }
  }
  // The length is given because a C string would end at the NUL and read as 10. The literal is in
  // two parts so that the 5 is not taken into the octal escape.
  EXPECT_EQ(readPlainDecimal(std::string_view("10\0" "5", 4)), std::nullopt);  // a NUL inside
  // Overflow counts as unreadable and does not come back as infinity; the largest double is about
  // 1.8e308.
  EXPECT_EQ(readPlainDecimal("1" + std::string(400, '0')), std::nullopt);  // past the largest double
  // Compared exactly: 301 characters must still give the nearest double.
  EXPECT_EQ(readPlainDecimal("1" + std::string(300, '0')), 1e300);
}

TEST_P(DecimalText, WritesFixedDecimalsWithAPoint) {
  struct Case {
    double value;
    // A negative count gives no decimals: 0.5 with -3 digits is "0", by the same tie to even that
    // takes -1.25 to "-1.2".
    int digits;
    const char* text;
  } cases[] = {
      {10.5, 2, "10.50"},
      {0.5, 3, "0.500"},
      {2, 0, "2"},
      {-1.25, 1, "-1.2"},  // the double nearest 1.25 is exactly halfway: to even
      {0.001234, 6, "0.001234"},
      {1e21, 2, "1000000000000000000000.00"},
      {0.5, -3, "0"},
      {std::numeric_limits<double>::infinity(), 2, "inf"},
      {-std::numeric_limits<double>::infinity(), 2, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixedDecimalText(c.value, c.digits), c.text) << c.value;
  EXPECT_EQ(fixedDecimalText(std::nan(""), 2), "nan");
  // One sign, 309 digits before the point, the point and 60 after it: 371 characters, none of them
  // cut off.
  EXPECT_EQ(fixedDecimalText(-std::numeric_limits<double>::max(), 60).size(), 1 + 309 + 1 + 60u);
}

TEST_P(DecimalText, ConstraintDescriptions) {
  auto first = View::make();
  auto second = View::make();
  first->setAccessibilityIdentifier("a");
  second->setAccessibilityIdentifier("b");
  // Multiplier and constant both have a fraction, so a comma from the locale in either would break
  // the match below.
  auto related = first->widthAnchor().constraintEqualTo(second->widthAnchor(), 0.5, 1.5);
  EXPECT_NE(related->describe().find(" * 0.5 + 1.5"), std::string::npos) << related->describe();
  auto alone = first->heightAnchor().constraintEqualToConstant(2.25);
  EXPECT_NE(alone->describe().find("2.25"), std::string::npos) << alone->describe();
}

INSTANTIATE_TEST_SUITE_P(Locales, DecimalText, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // These become part of the test names, where gtest allows only letters,
                           // digits and underscores.
                           return info.param ? "DecimalComma" : "Classic";
                         });

}  // namespace
}  // namespace pelora::platform
