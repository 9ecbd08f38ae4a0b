// The wallet sheet's amount: read as a plain decimal, alike in the classic locale and under a desktop's decimal-comma
// locale (which a GTK host's start-up makes the process's own); anything else is the invalid-amount case (no sheet).
#include <gtest/gtest.h>

#include "CheckoutTestSupport.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewController.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewControllerImpl.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"
#include "tests/support/CommaLocale.h"

namespace pelora {
namespace {

using testing::DetailsOptions;
using testing::makeDetails;

TEST(WalletAmount, ReadAlikeInEveryLocale) {
  struct Case {
    const char* amount;
    std::optional<double> value;  // none: no wallet request
  } cases[] = {
      {"10.50", 10.5}, {"7", 7},          {"0.01", 0.01},     {"-1.5", -1.5},    {"10,50", std::nullopt},
      {"0x10", std::nullopt}, {" 10", std::nullopt}, {"10 ", std::nullopt}, {"1e3", std::nullopt},
      {"+5", std::nullopt},   {".5", std::nullopt},  {"inf", std::nullopt},
  };
  resetPeloraLinquoForTesting();
  PeloraLinquo::setEnvironment(PeloraLinquo::Environment::integration);
  auto check = [&](const char* where) {
    for (const auto& c : cases) {
      DetailsOptions options;
      options.amount = c.amount;
      CheckoutViewController screen(makeDetails(options));
      auto request = screen.impl().applePayRequest();
      ASSERT_EQ(request.has_value(), c.value.has_value()) << where << ": \"" << c.amount << '"';
      if (!request) continue;
      ASSERT_EQ(request->paymentSummaryItems.size(), 1u);
      EXPECT_DOUBLE_EQ(request->paymentSummaryItems[0].amount, *c.value) << where << ": " << c.amount;
    }
  };
  check("classic locale");
  auto comma = testsupport::CommaLocale::available();
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/deps.sh makes de_DE.UTF-8)";
  {
    testsupport::CommaLocale scope(*comma);
    check(comma->c_str());
  }
  resetPeloraLinquoForTesting();
}

}  // namespace
}  // namespace pelora
