// Sections and rows from the two gateway lists, the brand table, the logo cache and the pre-filled new card.
#include <gtest/gtest.h>

#include "CheckoutTestSupport.h"
#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutRows.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardInput.h"

namespace pelora {
namespace {

using namespace pelora::testing;

// Builds a merchant method through fromJson, so the tests read the same keys a gateway answer
// would carry. Without a logo the logoURL key is left out rather than set to null. The fields
// array is present in both cases and is empty unless withFields is set; that is what turns a
// method with the apmgw_ prefix into a dynamic row (Bank) instead of a generic one (Wallet).
PLAPMsOutput::APM apm(const std::string& code, json captions = caption("Method"), std::optional<std::string> logo = {},
                      bool withFields = false) {
  json j = {{"paymentMethod", code}, {"paymentMethodDisplayName", captions}, {"fields", json::array()}};
  if (logo) j["logoURL"] = *logo;
  if (withFields) j["fields"] = json::array({{{"name", "f"}, {"type", "text"}, {"caption", caption("F")}}});
  return PLAPMsOutput::APM::fromJson(j);
}

// Every saved method gets a masked card number, wallets too, so the title checks show which source
// a row uses: cc_card shows 5****4444, while a saved zqv_GooglePay shows its upoName. The brand
// key is absent when no brand is given.
PLUPOsOutput::PaymentMethod saved(std::int64_t id, const std::string& code, const std::string& status = "enabled",
                                  std::optional<std::string> brand = {}) {
  json j = {{"userPaymentOptionId", id}, {"paymentMethodName", code}, {"upoStatus", status}, {"upoName", "Saved " + code}};
  json data = {{"ccCardNumber", "5****4444"}};
  if (brand) data["brand"] = *brand;
  j["upoData"] = data;
  return PLUPOsOutput::PaymentMethod::fromJson(j);
}

// The context works on this fixture's own details and cache: logos found while building rows can
// be read back from cache, and a test may replace details after construction. Members initialise
// in declaration order, so context has to stay last. Its callback captures this, so a copied
// fixture would still report validated inputs to the one it was copied from.
struct RowsFixture {
  CheckoutTransactionDetails details = makeDetails();
  std::map<std::string, std::string> cache;
  std::vector<std::shared_ptr<CreditCardInput>> validated;
  CheckoutRows::Context context{details, cache, [this](const auto& input) { validated.push_back(input); }, true};
};

TEST(CheckoutRows, SectionOrderAndSkippedCodes) {
  RowsFixture f;
  PLAPMsOutput apms;
  // The six codes lead to different places. zqv_ApplePay moves to a section of its own,
  // zqv_GooglePay gets no merchant row and only leaves its logo in the cache, and the other four
  // become rows in the order given.
  apms.paymentMethods = {apm("cc_card", caption("Card"), "https://cdn.example/svg/cc.svg"),
                         apm("apmgw_Bank", caption("Bank"), std::nullopt, true), apm("zqv_ApplePay"),
                         apm("zqv_GooglePay", caption("GPay"), "https://cdn.example/gpay.svg"), apm("altgw_ACH"),
                         apm("apmgw_Wallet", caption("Wallet"))};
  PLUPOsOutput upos;
  // Of the four saved methods the second is disabled and gets no row, so three rows are expected
  // below.
  upos.paymentMethods = {saved(1, "cc_card", "enabled", "visa"), saved(2, "cc_card", "disabled", "visa"),
                         saved(3, "zqv_GooglePay"), saved(4, "zqv_ApplePay")};
  auto sections = CheckoutRows::sections(upos, apms, f.context);

  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].title, "");
  ASSERT_EQ(sections[0].items.size(), 1u);
  // Apple Pay comes first under an empty title. Its name and bundled icon do not come from the
  // record, which has the default caption "Method" and no logo.
  EXPECT_EQ(sections[0].items[0].itemType, ItemType::applePay);
  EXPECT_EQ(sections[0].items[0].title, "Apple Pay");
  EXPECT_EQ(sections[0].items[0].iconURL, "Checkout/Methods/ApplePay");
  EXPECT_TRUE(sections[0].items[0].useLocalImage);

  EXPECT_EQ(sections[1].title, "My payment methods");
  struct Row {
    const char* title;
    ItemType type;
    std::optional<std::string> icon;
    bool local;
  };
  // Three ways to an icon: a known card brand uses a bundled image, Google Pay uses the logo
  // cached from the merchant list, and Apple Pay uses its bundled image. The cache starts empty
  // here, so the merchant logos have to be collected before a saved row can show one.
  std::vector<Row> savedRows = {{"5****4444", ItemType::upoCard, "Checkout/Methods/Visa", true},
                                {"Saved zqv_GooglePay", ItemType::generic, "https://cdn.example/gpay.svg", false},
                                {"Saved zqv_ApplePay", ItemType::generic, "Checkout/Methods/ApplePay", true}};
  ASSERT_EQ(sections[1].items.size(), savedRows.size());
  for (size_t i = 0; i < savedRows.size(); ++i) {
    const auto& item = sections[1].items[i];
    EXPECT_EQ(item.title, savedRows[i].title) << i;
    EXPECT_EQ(item.itemType, savedRows[i].type) << i;
    EXPECT_EQ(item.iconURL, savedRows[i].icon) << i;
    EXPECT_EQ(item.useLocalImage, savedRows[i].local) << i;
    EXPECT_TRUE(item.savedMethod()) << i;
    EXPECT_FALSE(item.state->isSelected) << i;
  }
  EXPECT_EQ(sections[1].items[0].upoId, 1);

  EXPECT_EQ(sections[2].title, "Select your payment method");
  // altgw_ACH is titled "Bank Transfer" although its caption is "Method", and it is dynamic
  // although its fields are empty, so for this code neither caption nor fields decide. Bank and
  // Wallet have no logo and therefore no icon.
  std::vector<Row> merchantRows = {{"Card", ItemType::card, "https://cdn.example/svg/cc.svg", false},
                                   {"Bank", ItemType::dynamic, std::nullopt, false},
                                   {"Bank Transfer", ItemType::dynamic, std::nullopt, false},
                                   {"Wallet", ItemType::generic, std::nullopt, false}};
  ASSERT_EQ(sections[2].items.size(), merchantRows.size());
  for (size_t i = 0; i < merchantRows.size(); ++i) {
    const auto& item = sections[2].items[i];
    EXPECT_EQ(item.title, merchantRows[i].title) << i;
    EXPECT_EQ(item.itemType, merchantRows[i].type) << i;
    EXPECT_EQ(item.iconURL, merchantRows[i].icon) << i;
    // Amount and currency come from the session details and are the same on each merchant row,
    // while upoId belongs to saved methods and stays empty here.
    EXPECT_EQ(item.amount, "10.50");
    EXPECT_EQ(item.currency, "EUR");
    EXPECT_FALSE(item.upoId);
  }
  // The card row has no record and starts expanded; the others carry their record.
  EXPECT_FALSE(sections[2].items[0].merchantMethod());
  EXPECT_TRUE(sections[2].items[0].state->isSelected);
  EXPECT_TRUE(sections[2].items[1].merchantMethod());
  // Every logo, also of methods without a row.
  EXPECT_EQ(f.cache, (std::map<std::string, std::string>{{"cc_card", "https://cdn.example/svg/cc.svg"},
                                                          {"zqv_GooglePay", "https://cdn.example/gpay.svg"}}));
}

TEST(CheckoutRows, SectionsLeftOutWhenEmpty) {
  RowsFixture f;
  PLAPMsOutput apms;
  apms.paymentMethods = {apm("apmgw_Wallet")};
  PLUPOsOutput upos;
  // The status must be exactly "enabled": "disabled" and the capitalised "Enabled" are both
  // dropped. With no saved row left, the section goes as well, title included, so one section
  // remains.
  upos.paymentMethods = {saved(2, "cc_card", "disabled"), saved(3, "cc_card", "Enabled")};
  auto sections = CheckoutRows::sections(upos, apms, f.context);
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].title, "Select your payment method");
  // With neither list there are no sections at all, rather than empty ones.
  EXPECT_TRUE(CheckoutRows::sections(std::nullopt, std::nullopt, f.context).empty());
}

// The first caption whose language is exactly "en" gives the title, so "Bank EN" wins over the
// earlier German entry and the later "Second". "en-GB" and "EN" do not count as matches. A method
// without a match still gets its row, with an empty title.
TEST(CheckoutRows, TitleFromTheExactEnglishCaption) {
  RowsFixture f;
  struct Case {
    json captions;
    const char* title;
  } cases[] = {
      {json::array({{{"language", "de"}, {"message", "Bank DE"}}, {{"language", "en"}, {"message", "Bank EN"}},
                    {{"language", "en"}, {"message", "Second"}}}),
       "Bank EN"},
      {json::array({{{"language", "en-GB"}, {"message", "British"}}}), ""},
      {json::array({{{"language", "EN"}, {"message", "Upper"}}}), ""},
      {json::array(), ""},
  };
  for (const auto& c : cases) {
    auto item = CheckoutRows::makeMerchantMethodItem(apm("apmgw_X", c.captions), f.context);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, c.title);
  }
}

// The brand is lower-cased before it is looked up. MASTER_CARD becomes master_card, which
// normalises to masterCard and finds its bundled image, while masterCard becomes mastercard,
// matches nothing and falls back to the cached cc_card logo. An unknown or absent brand takes the
// same fallback.
TEST(CheckoutRows, SavedCardBrandsAndTheCachedCardLogo) {
  struct Case {
    std::optional<std::string> brand;
    std::optional<std::string> icon;
    bool local;
  } cases[] = {
      {"visa", "Checkout/Methods/Visa", true},
      {"MASTER_CARD", "Checkout/Methods/MasterCard", true},
      {"discover_card", "Checkout/Methods/Discover", true},
      {"diners_club_international", "Checkout/Methods/Diners", true},
      {"china_union", "Checkout/Methods/UnionPay", true},
      {"Amex", "Checkout/Methods/Amex", true},
      {"masterCard", "https://cdn.example/card.svg", false},  // lower-cased, it names no type
      {"maestro", "https://cdn.example/card.svg", false},
      {std::nullopt, "https://cdn.example/card.svg", false},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so the cache holds only the card logo set on the next line.
    RowsFixture f;
    f.cache["cc_card"] = "https://cdn.example/card.svg";
    auto item = CheckoutRows::makeSavedMethodItem(saved(1, "cc_card", "enabled", c.brand), f.context);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->iconURL, c.icon) << c.brand.value_or("none");
    EXPECT_EQ(item->useLocalImage, c.local) << c.brand.value_or("none");
  }
  // With an empty cache an unknown brand has nothing to fall back on, so the row is made without
  // an icon.
  RowsFixture empty;
  auto item = CheckoutRows::makeSavedMethodItem(saved(1, "cc_card", "enabled", "maestro"), empty.context);
  EXPECT_FALSE(item->iconURL);

  // normalizedCardBrand is case-sensitive and returns names it does not know unchanged, so
  // Master_Card stays as it is. Lower-casing is therefore up to its caller.
  struct Brand {
    const char* in;
    const char* out;
  } brands[] = {{"master_card", "masterCard"}, {"discover_card", "discover"},
                {"diners_club_international", "diners"}, {"china_union", "unionPay"},
                {"visa", "visa"}, {"Master_Card", "Master_Card"}, {"", ""}};
  for (const auto& b : brands) EXPECT_EQ(normalizedCardBrand(b.in), b.out);
}

// The expiry is pre-filled only when month and year are both two characters long, so "1" or "2029"
// leaves it empty while the rest of the card is still used. The characters are not checked for
// being digits: "ab" and "cd" give "ab/cd".
TEST(CheckoutRows, PrefilledCardFromTheSession) {
  struct Case {
    std::optional<std::string> month, year;
    const char* expiry;
  } cases[] = {
      {"12", "29", "12/29"}, {"1", "29", ""}, {"12", "2029", ""}, {std::nullopt, "29", ""}, {"ab", "cd", "ab/cd"},
  };
  for (const auto& c : cases) {
    DetailsOptions options;
    options.card = PLCardDetails(std::string("4111111111111111"), std::string("Jane"), std::string("123"), c.month,
                                 c.year, std::nullopt);
    auto input = CheckoutRows::prefilledCardInput(makeDetails(options));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->expiry, c.expiry);
    EXPECT_EQ(input->number, "4111111111111111");
    EXPECT_EQ(input->cvv, "123");
    EXPECT_EQ(input->cardHolderName, "Jane");
    EXPECT_FALSE(input->shouldSaveCard);
    EXPECT_FALSE(input->indexPath());
  }
  // A session without a card gives no input at all, not an empty one.
  EXPECT_FALSE(CheckoutRows::prefilledCardInput(makeDetails()));

  // The pre-filled row is validated at once; the CVV is offered only while the context says so.
  DetailsOptions options;
  options.card = PLCardDetails(std::string("4111111111111111"), std::nullopt, std::string("123"), std::string("12"),
                               std::string("29"), std::nullopt);
  RowsFixture f;
  f.details = makeDetails(options);
  auto first = CheckoutRows::makeMerchantMethodItem(apm("cc_card"), f.context);
  ASSERT_EQ(f.validated.size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<CreditCardInput>(first->state->input)->cvv, "123");
  // The flag is read each time an item is made, so the second row built from the same session
  // loses its CVV but keeps the number.
  f.context.prefillCvv = false;
  auto second = CheckoutRows::makeMerchantMethodItem(apm("cc_card"), f.context);
  EXPECT_EQ(std::dynamic_pointer_cast<CreditCardInput>(second->state->input)->cvv, "");
  EXPECT_EQ(std::dynamic_pointer_cast<CreditCardInput>(second->state->input)->number, "4111111111111111");
}

// One svg folder becomes png, and .svg is replaced wherever it occurs, even inside a name:
// bank.svgz turns into bank.pngz and a.svg.svg into a.png.png. Of two adjacent svg folders only
// the first changes. The default card logo also drops its solid_white folder and gets a new file
// name. An address without svg stays as it is.
TEST(CheckoutRows, LogoAddressRewrite) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://cdn.example/img/svg/solid_white/default_cc_card.svg", "https://cdn.example/img/png/default_cc_new.png"},
      {"https://cdn.example/svg/bank.svg", "https://cdn.example/png/bank.png"},
      {"https://cdn.example/logos/bank.svgz", "https://cdn.example/logos/bank.pngz"},
      {"https://cdn.example/svg/svg/a.svg.svg", "https://cdn.example/png/svg/a.png.png"},
      {"https://cdn.example/logo.png", "https://cdn.example/logo.png"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BaseTableViewCell::rewrittenLogoAddress(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace pelora
