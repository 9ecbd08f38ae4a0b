// Grouping of digits for display and the public formatting helpers.
#include "PeloraLinquoSDK/payment-ui/TextGrouping.h"

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/payment-ui/CardTextFormatting.h"
#include "platform/ui/TextField.h"

namespace pelora {
namespace {

TEST(TextGroupingTest, FormatInGroups) {
  struct Case {
    const char* what;
    std::string text;
    std::string separator;
    std::size_t groupSize;
    // Limits only the trailing separator and never cuts the text: 22 digits with a limit of 20
    // come back whole, while "1225" has reached its limit of 4 and so gets no slash at the end.
    std::size_t maxLength;
    // Asks for a separator after a last group that is full: "12" becomes "12/", but "123" ends in
    // the partial group "3" and becomes "12/3". Empty text has no group and stays empty.
    bool trailing;
    // Lets expiryFirstGroupOverride replace the first group. "5" can't begin a two-digit month, so
    // it becomes "05" and then gets its slash; "1" and "0" still can and are left alone. With
    // "523" the group "52" turns into "05" and the 3 doesn't appear in the result.
    bool expiryOverride;
    std::string expected;
  } cases[] = {
      {"16 digits", "4111111111111111", " ", 4, 20, false, false, "4111 1111 1111 1111"},
      {"15 digits", "378282246310005", " ", 4, 20, false, false, "3782 8224 6310 005"},
      {"5 digits", "12345", " ", 4, 20, false, false, "1234 5"},
      {"4 digits, no trailing", "1234", " ", 4, 20, false, false, "1234"},
      {"0 digits", "", " ", 4, 20, false, false, ""},
      {"20 digits", "12345678901234567890", " ", 4, 20, false, false, "1234 5678 9012 3456 7890"},
      {"never shortens", "1234567890123456789012", " ", 4, 20, false, false, "1234 5678 9012 3456 7890 12"},
      {"2 digits, trailing", "12", "/", 2, 4, true, false, "12/"},
      {"3 digits, trailing", "123", "/", 2, 4, true, false, "12/3"},
      {"4 digits, not below max", "1225", "/", 2, 4, true, false, "12/25"},
      {"empty, trailing", "", "/", 2, 4, true, false, ""},
      {"expiry 5", "5", "/", 2, 4, true, true, "05/"},
      {"expiry 523", "523", "/", 2, 4, true, true, "05/"},
      {"expiry 05", "05", "/", 2, 4, false, true, "05"},
      {"expiry 05 trailing", "05", "/", 2, 4, true, true, "05/"},
      {"expiry 1", "1", "/", 2, 4, true, true, "1"},
      {"expiry 1225", "1225", "/", 2, 4, true, true, "12/25"},
      {"expiry 0", "0", "/", 2, 4, true, true, "0"},
  };
  for (const auto& c : cases) {
    // An empty override leaves the groups as they were cut.
    GroupOverride override = c.expiryOverride ? GroupOverride(expiryFirstGroupOverride) : nullptr;
    EXPECT_EQ(formatInGroups(c.text, c.separator, c.groupSize, c.maxLength, c.trailing, override), c.expected)
        << c.what;
  }
}

TEST(TextGroupingTest, OverrideSeesEachGroupWithItsNumber) {
  std::vector<std::pair<std::string, int>> seen;
  auto result =
      formatInGroups("123456", "-", 2, 6, false, [&](const std::string& g, int n) -> std::optional<std::string> {
        seen.emplace_back(g, n);
        // No replacement: the group goes into the result unchanged, so the callback can watch
        // without altering the text.
        return std::nullopt;
      });
  EXPECT_EQ(result, "12-34-56");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"12", 1}, {"34", 2}, {"56", 3}}));
}

TEST(TextGroupingTest, PublicHelpers) {
  // The last character is the Arabic-Indic digit three, several bytes in UTF-8; only ASCII digits
  // pass the filter.
  EXPECT_EQ(onlyDigits("4111-1111 ab٣"), "41111111");
  EXPECT_EQ(formatAsCreditCardNumber("4111 - 1111 - 1111 - 1111"), "4111 1111 1111 1111");
  // Unlike formatInGroups, this helper does shorten: of 25 digits the first 20 remain.
  EXPECT_EQ(formatAsCreditCardNumber("1234567890123456789012345"), "1234 5678 9012 3456 7890");
  EXPECT_EQ(formatAsCreditCardNumber("4111\\"), "4111");
  EXPECT_EQ(formatAsDate("12/"), "12");
  EXPECT_EQ(formatAsDate("1225"), "12/25");
  EXPECT_EQ(formatAsDate("7"), "07/");
  EXPECT_EQ(formatAsCVV("1a23", 3), "123");
  EXPECT_EQ(formatAsCVV("12345", 4), "1234");
  EXPECT_EQ(formatAsCVV("12345", 0), "");
  EXPECT_FALSE(asBase64Image("Checkout/NoSuchImage").has_value());
  auto visa = asBase64Image("Checkout/Methods/Visa");
  ASSERT_TRUE(visa.has_value());
  EXPECT_EQ(visa->rfind("iVBORw0KGgo", 0), 0u);  // PNG signature
  EXPECT_EQ(visa->find('\n'), std::string::npos);
}

TEST(TextGroupingTest, ViewHelpers) {
  auto root = platform::View::make();
  auto middle = platform::View::make();
  auto field = std::make_shared<platform::TextField>();
  root->addSubview(middle);
  // The field sits two levels down, so the lookup has to search through subviews of subviews to
  // find it.
  middle->addSubview(field);
  EXPECT_EQ(findFirstResponder(root), nullptr);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(findFirstResponder(root), field);
  field->resignFirstResponder();

  auto flexible = makeFlexibleSpacer();
  EXPECT_FALSE(flexible->translatesAutoresizingMaskIntoConstraints());
  EXPECT_EQ(flexible->contentHuggingPriority(platform::LayoutAxis::vertical), 250);
  EXPECT_EQ(flexible->contentCompressionResistancePriority(platform::LayoutAxis::horizontal), 250);
  // Stops the test here on a wrong count, since the next line indexes the first constraint.
  ASSERT_EQ(flexible->constraints().size(), 1u);
  EXPECT_EQ(flexible->constraints()[0]->constant(), 1);
  auto fixed = makeFixedSpacer(12);
  EXPECT_EQ(fixed->contentHuggingPriority(platform::LayoutAxis::vertical), 750);
  ASSERT_EQ(fixed->constraints().size(), 1u);
  EXPECT_EQ(fixed->constraints()[0]->constant(), 12);
}

}  // namespace
}  // namespace pelora
