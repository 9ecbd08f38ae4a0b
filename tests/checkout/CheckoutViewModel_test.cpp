// The checkout's view model against a scripted gateway: the chained list loads, every payment path without the
// guarded entry, the status query, deletion, the loading flag and the saved-card check.
#include <gtest/gtest.h>

#include "CheckoutTestSupport.h"
#include "PeloraLinquoSDK/flow/PeloraLinquo.h"
#include "PeloraLinquoSDK/payment-ui/APMInput.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutWebViewController.h"
#include "PeloraLinquoSDK/payment-ui/CreditCardUtils.h"
#include "PeloraLinquoSDK/payment-ui/UPOCardInput.h"
#include "platform/ui/ViewController.h"
#include "tests/support/FakeDeviceFacts.h"
#include "platform/testing/PlatformTesting.h"
#include "PeloraLinquoSDK/testing/KitTesting.h"

namespace pelora {
namespace {

using namespace pelora::testing;
using Op = flow::GatewayOperation;
using Result = PLOutput::PLOutputResult;

// Runs the view model with scripted gateway answers and checks three things: the request bodies
// sent, the reports to the delegate, and the sequence of loading flags. A test scripts the answers
// first, calls the model, then drains the main queue, because the requests and their answers are
// handled there. The fixture owns the gateway, the device facts and the recording delegate, and
// makeModel() ties a new model to that delegate. Recorded calls and reports add up over a test, so
// loops clear them or read the last entry.
class CheckoutViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drainMain();
    // Switches off stepwise transitions in case an earlier test left them on, so that presenting
    // and dismissing a page finishes without extra steps.
    platform::setManualTransitionsForTesting(false);
    // Leaves the kit in its state before setup. The saved-card payment test counts on this to get
    // its refusal with code 10008.
    resetPeloraLinquoForTesting();
    facts_ = std::make_shared<testsupport::FakeDeviceFacts>();
    // The model's language and region come from these facts, so a test can change them through
    // facts_.
    platform::DeviceFacts::setCurrent(facts_);
  }
  void TearDown() override {
    // The current facts are held outside the fixture, so they are taken back before the next test
    // starts.
    platform::DeviceFacts::setCurrent(nullptr);
    drainMain();
  }
  std::shared_ptr<CheckoutViewModel> makeModel(DetailsOptions options = {}) {
    auto model = std::make_shared<CheckoutViewModel>(makeDetails(options));
    // The recorder gets the model before the model gets its delegate, because the loading callback
    // reads the flag through this pointer and skips the record when it is null.
    delegate_->model = model;
    model->setDelegate(delegate_);
    return model;
  }

  // GoogleTest builds a new fixture for each test, so scripted answers and recorded calls do not
  // carry over from one test to the next.
  FakeGateway gateway_;
  std::shared_ptr<testsupport::FakeDeviceFacts> facts_;
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
};

TEST_F(CheckoutViewModelTest, SavedListFailureStopsTheChain) {
  // The lists load in sequence, the saved one first. Its error must end the load and be passed on
  // with the gateway's own code.
  gateway_.script(Op::clientGetUserUPOs, {{"status", "ERROR"}, {"errCode", 1069}, {"reason", "Session expired"}});
  auto model = makeModel();
  model->loadPaymentMethods();
  drainMain();
  ASSERT_EQ(delegate_->loaded.size(), 1u);
  ASSERT_TRUE(delegate_->loaded[0].failure);
  EXPECT_EQ(delegate_->loaded[0].failure->code(), 1069);
  EXPECT_FALSE(delegate_->loaded[0].upos);
  EXPECT_FALSE(delegate_->loaded[0].apms);
  // The merchant list was never asked for, which proves that the second request waits for the
  // first to succeed.
  EXPECT_TRUE(gateway_.bodies(Op::getMerchantPaymentMethods).empty());
  // One load gives one rise and one fall of the flag, also when it fails.
  EXPECT_EQ(delegate_->loadingStates, (std::vector<bool>{true, false}));

  // No answer at all is the kit's own failure.
  gateway_.scriptFailure(Op::clientGetUserUPOs);
  // Loads again on the same model: an earlier failure must not block a new attempt. The reports
  // were not cleared, hence the count of two below.
  model->loadPaymentMethods();
  drainMain();
  ASSERT_EQ(delegate_->loaded.size(), 2u);
  EXPECT_EQ(delegate_->loaded[1].failure->code(), 10002);
  EXPECT_EQ(delegate_->loaded[1].failure->description(), "Internal error");
}

TEST_F(CheckoutViewModelTest, ListRequestsLanguageRegionAndCountryOverride) {
  // The override changes the country of the merchant list alone. In the third case the region is
  // FR and the override BR, so the saved list is asked for with FR and the merchant list with BR.
  // The first case also shows a lower-case region, ch, being sent as CH, and the second shows the
  // fallbacks US and en.
  struct Case {
    std::optional<std::string> language, region, override_;
    const char* savedCountry;
    const char* merchantCountry;
    const char* languageSent;
  } cases[] = {
      {"de", "ch", std::nullopt, "CH", "CH", "de"},
      {std::nullopt, std::nullopt, std::nullopt, "US", "US", "en"},
      {"fr", "FR", "BR", "FR", "BR", "fr"},
      {"en", std::nullopt, "DE", "US", "DE", "en"},
  };
  for (const auto& c : cases) {
    facts_->localeFacts.languageCode = c.language;
    facts_->localeFacts.regionCode = c.region;
    // Without this the counts of one below would fail from the second pass on.
    gateway_.calls.clear();
    gateway_.script(Op::clientGetUserUPOs, savedList());
    gateway_.script(Op::getMerchantPaymentMethods, merchantList());
    DetailsOptions options;
    options.countryOverrde = c.override_;
    auto model = makeModel(options);
    model->loadPaymentMethods();
    drainMain();
    auto saved = gateway_.bodies(Op::clientGetUserUPOs);
    auto merchant = gateway_.bodies(Op::getMerchantPaymentMethods);
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(merchant.size(), 1u);
    EXPECT_EQ(saved[0]["countryCode"], c.savedCountry);
    EXPECT_EQ(merchant[0]["countryCode"], c.merchantCountry);
    EXPECT_EQ(saved[0]["languageCode"], c.languageSent);
    EXPECT_EQ(merchant[0]["languageCode"], c.languageSent);
    EXPECT_EQ(merchant[0]["userTokenId"], "U1");
    // The user token belongs in the merchant request only; the saved-list request must not have
    // the key.
    EXPECT_FALSE(saved[0].contains("userTokenId"));
  }
}

TEST_F(CheckoutViewModelTest, BothListsOrAFailureForAnUnusableMerchantList) {
  gateway_.script(Op::clientGetUserUPOs, savedList());
  gateway_.script(Op::getMerchantPaymentMethods, merchantList());
  DetailsOptions options;
  // Takes away the default token so that the request for a customer without one can be checked.
  options.userTokenId.reset();
  auto model = makeModel(options);
  model->loadPaymentMethods();
  drainMain();
  ASSERT_EQ(delegate_->loaded.size(), 1u);
  EXPECT_EQ(delegate_->loaded[0].upos->paymentMethods.size(), 2u);
  EXPECT_EQ(delegate_->loaded[0].apms->paymentMethods.size(), 2u);
  EXPECT_FALSE(delegate_->loaded[0].failure);
  // Without a user token the merchant list still carries the key, empty.
  EXPECT_EQ(gateway_.bodies(Op::getMerchantPaymentMethods)[0]["userTokenId"], "");

  // The new-card row comes from the merchant list: a list that can't be used ends the load with a failure, never a
  // checkout of saved rows only.
  json tooLong = merchantList();
  tooLong["paymentMethods"] = json::array();
  // Each of the 1001 rows is a usable copy of the bank method, so the refusal can only come from
  // their number.
  for (int i = 0; i < 1001; ++i) tooLong["paymentMethods"].push_back(merchantList()["paymentMethods"][1]);
  const struct {
    const char* name;
    std::optional<json> answer;  // absent: no answer
    std::int64_t code;
    const char* text;
  } cases[] = {
      {"not a list", json{{"status", "SUCCESS"}, {"paymentMethods", "not a list"}}, 10002, "Internal error"},
      {"an object in place of the list", json{{"status", "SUCCESS"}, {"paymentMethods", {{"a", 1}}}}, 10002,
       "Internal error"},
      {"more rows than the bound", tooLong, 10002, "Internal error"},
      {"gateway error", json{{"status", "ERROR"}, {"errCode", 1069}, {"reason", "Session expired"}}, 1069,
       "Session expired"},
      {"no answer", std::nullopt, 10002, "Internal error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    delegate_->loaded.clear();
    delegate_->loadingStates.clear();
    // The saved list succeeds in each pass, so the failure has to come from the merchant list.
    gateway_.script(Op::clientGetUserUPOs, savedList());
    if (c.answer) {
      gateway_.script(Op::getMerchantPaymentMethods, *c.answer);
    } else {
      gateway_.scriptFailure(Op::getMerchantPaymentMethods);
    }
    model->loadPaymentMethods();
    drainMain();
    ASSERT_EQ(delegate_->loaded.size(), 1u);
    // The saved rows did arrive, but they are held back: the delegate gets either both lists or a
    // failure.
    EXPECT_FALSE(delegate_->loaded[0].upos);
    EXPECT_FALSE(delegate_->loaded[0].apms);
    ASSERT_TRUE(delegate_->loaded[0].failure);
    EXPECT_EQ(delegate_->loaded[0].failure->code(), c.code);
    EXPECT_EQ(delegate_->loaded[0].failure->description(), c.text);
    EXPECT_EQ(delegate_->loadingStates, (std::vector<bool>{true, false}));
  }
}

TEST_F(CheckoutViewModelTest, StatusQueryDrops9072AndReportsTheRest) {
  struct Case {
    std::optional<json> answer;
    // Tells the query whether a payment had already been sent. It decides what silence means: with
    // true, no answer is reported as error 10002; with false, nothing is reported.
    bool paymentSent;
    // Empty means that the delegate must not be called. For code 9072 this holds even after a
    // payment was sent, because the result is still open.
    std::optional<Result> reported;
    std::optional<std::int64_t> code;
  } cases[] = {
      {json{{"status", "ERROR"}, {"errCode", 9072}, {"reason", "pending"}}, true, std::nullopt, std::nullopt},
      {json{{"status", "SUCCESS"}, {"transactionStatus", "APPROVED"}, {"transactionId", "T1"}}, false, Result::approved,
       std::nullopt},
      {json{{"status", "ERROR"}, {"errCode", 1069}, {"reason", "Session expired"}}, false, Result::error, 1069},
      {std::nullopt, false, std::nullopt, std::nullopt},
      {std::nullopt, true, Result::error, 10002},
  };
  // One model serves all the cases, so a dropped or failed query must leave it ready for the next
  // one.
  auto model = makeModel();
  for (const auto& c : cases) {
    delegate_->completed.clear();
    delegate_->loadingStates.clear();
    if (c.answer) {
      gateway_.script(Op::getPaymentStatus, *c.answer);
    } else {
      gateway_.scriptFailure(Op::getPaymentStatus);
    }
    model->getPaymentStatus(c.paymentSent);
    drainMain();
    // Calls add up over the loop, so the newest body is checked. The session token is all the
    // query sends.
    EXPECT_EQ(gateway_.bodies(Op::getPaymentStatus).back(), (json{{"sessionToken", "S1"}}));
    // Loading while the query is out: its answer may end the checkout.
    EXPECT_EQ(delegate_->loadingStates, (std::vector<bool>{true, false}));
    // Compares the count before indexing. In the cases without a report the loading flag above
    // must still have gone up and down.
    ASSERT_EQ(delegate_->completed.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(delegate_->completed[0]->result(), *c.reported);
      EXPECT_EQ(delegate_->completed[0]->errorCode(), c.code);
    }
  }
}

TEST_F(CheckoutViewModelTest, AlternativeMethodBody) {
  gateway_.script(Op::clientPayment, {{"status", "SUCCESS"}, {"transactionStatus", "APPROVED"}});
  auto model = makeModel();
  // The field iban is given twice, and the later value wins: DE89 is replaced by DE00 in the
  // expected body. The empty note is still sent.
  auto input = std::make_shared<APMInput>(
      std::vector<APMInput::Field>{{"iban", "DE89"}, {"bank", "SBX1"}, {"iban", "DE00"}, {"note", ""}}, true);
  model->payWithAPM("apmgw_Bank", input);
  drainMain();
  auto bodies = gateway_.bodies(Op::clientPayment);
  ASSERT_EQ(bodies.size(), 1u);
  // The whole body is compared, so an added or lost key fails the test. The field values sit
  // directly beside the paymentMethod key, not in a list of their own.
  json expected = {{"sessionToken", "S1"},
                   {"merchantSiteId", "S1-site"},
                   {"merchantId", "M1"},
                   {"currencyCode", "EUR"},
                   {"userTokenId", "U1"},
                   {"clientUniqueId", "client-1"},
                   {"paymentOption",
                    {{"savePm", true},
                     {"alternativePaymentMethod",
                      {{"paymentMethod", "apmgw_Bank"}, {"iban", "DE00"}, {"bank", "SBX1"}, {"note", ""}}}}},
                   {"sourceApplication", "IOS_MOBILE_SDK_CHECKOUT"}};
  EXPECT_EQ(bodies[0], expected);
  ASSERT_EQ(delegate_->completed.size(), 1u);
  EXPECT_EQ(delegate_->completed[0]->result(), Result::approved);
  EXPECT_EQ(delegate_->loadingStates, (std::vector<bool>{true, false}));

  // Without an input: no save flag and no fields.
  gateway_.script(Op::clientPayment, {{"status", "SUCCESS"}, {"transactionStatus", "DECLINED"}});
  model->payWithAPM("apmgw_Wallet", nullptr);
  drainMain();
  // Both the save flag and the fields must be missing, not sent as false or empty. Index 1 is this
  // second payment, since the calls were not cleared.
  EXPECT_EQ(gateway_.bodies(Op::clientPayment)[1]["paymentOption"],
            (json{{"alternativePaymentMethod", {{"paymentMethod", "apmgw_Wallet"}}}}));
}

TEST_F(CheckoutViewModelTest, SavedNonCardMethodSendsTheSessionCurrency) {
  gateway_.script(Op::clientPayment, {{"status", "SUCCESS"}, {"transactionStatus", "APPROVED"}});
  // A region whose own currency is not the euro, so a currency taken from the locale would show up
  // in the body as something other than EUR.
  facts_->localeFacts.regionCode = "CH";
  auto model = makeModel();
  PLUPOsOutput::PaymentMethod method;
  method.userPaymentOptionId = 12;
  method.paymentMethodName = "apmgw_Wallet";
  method.upoStatus = "enabled";
  // A saved method that is not a card needs no input, so null is passed and no validation report
  // is expected.
  model->payWithUPO(method, nullptr);
  drainMain();
  auto body = gateway_.bodies(Op::clientPayment).at(0);
  EXPECT_EQ(body["currencyCode"], "EUR");
  // The numeric id 12 goes out as the text "12", and it is the only thing that identifies the
  // method.
  EXPECT_EQ(body["paymentOption"], (json{{"userPaymentOptionId", "12"}}));
  EXPECT_EQ(body["sourceApplication"], "IOS_MOBILE_SDK_CHECKOUT");
  ASSERT_EQ(delegate_->completed.size(), 1u);
}

TEST_F(CheckoutViewModelTest, PaymentsWithoutAUsableAnswerEndWithAnError) {
  auto model = makeModel();
  PLUPOsOutput::PaymentMethod method;
  method.userPaymentOptionId = 12;
  method.paymentMethodName = "apmgw_Wallet";
  // An alternative method, a saved non-card method, and a redirect address that is not https.
  gateway_.scriptFailure(Op::clientPayment);
  model->payWithAPM("apmgw_Bank", nullptr);
  drainMain();
  gateway_.scriptFailure(Op::clientPayment);
  model->payWithUPO(method, nullptr);
  drainMain();
  // Redirect addresses that are not https, or no text at all; answers that say nothing of the error.
  for (json redirect : {json("http://provider.example/pay"), json(42), json::object(), json::array({"https://x"})}) {
    gateway_.script(Op::clientPayment, {{"status", "SUCCESS"},
                                        {"transactionStatus", "REDIRECT"},
                                        {"paymentOption", {{"redirectUrl", redirect}}}});
    model->payWithAPM("apmgw_Bank", nullptr);
    drainMain();
  }
  // An error code of 0 with no reason tells the customer nothing, so it counts as unusable and is
  // replaced by the kit's own code and text.
  gateway_.script(Op::clientPayment, {{"status", "SUCCESS"}, {"transactionStatus", "ERROR"}, {"errCode", 0}});
  model->payWithAPM("apmgw_Bank", nullptr);
  drainMain();
  // Announces a redirect without giving an address, with an empty reason and no status. It must
  // end as an error and not open a page.
  gateway_.script(Op::clientPayment, {{"transactionStatus", "REDIRECT"}, {"reason", ""}});
  model->payWithAPM("apmgw_Bank", nullptr);
  drainMain();
  // Two payments without an answer, four bad addresses and two answers without details make eight.
  // Each payment must end in exactly one report, or the customer would be left waiting.
  ASSERT_EQ(delegate_->completed.size(), 8u);
  for (const auto& output : delegate_->completed) {
    EXPECT_EQ(output->result(), Result::error);
    EXPECT_EQ(output->errorCode(), 10002);
    EXPECT_EQ(output->errorDescription(), "Internal error");
  }
  // A gateway code without a text keeps its code and gets the kit's text.
  gateway_.script(Op::clientPayment, {{"transactionStatus", "ERROR"}, {"errCode", 1069}});
  model->payWithAPM("apmgw_Bank", nullptr);
  drainMain();
  ASSERT_EQ(delegate_->completed.size(), 9u);
  // Code and text are replaced separately: 1069 is kept, and only the missing text is filled in.
  EXPECT_EQ(delegate_->completed.back()->errorCode(), 1069);
  EXPECT_EQ(delegate_->completed.back()->errorDescription(), "Internal error");
  // After nine failed payments in a row the flag must be down, otherwise the checkout would stay
  // blocked.
  EXPECT_FALSE(model->isLoading());
}

TEST_F(CheckoutViewModelTest, RedirectOpensThePageThenAsksForTheStatus) {
  auto presenter = std::make_shared<platform::ViewController>();
  presenter->loadViewIfNeeded();
  // The model asks its delegate for the controller to present from, so this has to be set before
  // the payment answer arrives.
  delegate_->presenter = presenter;
  auto model = makeModel();
  gateway_.script(Op::clientPayment, {{"status", "SUCCESS"},
                                      {"transactionStatus", "REDIRECT"},
                                      {"paymentOption", {{"redirectUrl", "https://provider.example/pay?x=1"}}}});
  model->payWithAPM("apmgw_Bank", nullptr);
  drainMain();
  // The cast doubles as the check that the presented controller is the checkout's web page;
  // nothing presented gives null too.
  auto page = std::dynamic_pointer_cast<CheckoutWebViewController>(presenter->presentedViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->url(), "https://provider.example/pay?x=1");
  // While the page is open the payment is neither reported nor queried, because the outcome is
  // decided on the provider's side.
  EXPECT_TRUE(delegate_->completed.empty());
  EXPECT_TRUE(gateway_.bodies(Op::getPaymentStatus).empty());

  // Scripted before the page finishes, since its completion is what sends the status query.
  gateway_.script(Op::getPaymentStatus, {{"status", "SUCCESS"}, {"transactionStatus", "APPROVED"}});
  // Calls the page's completion directly, in place of a real navigation to the end of the
  // provider's flow.
  page->onCompletion();
  drainMain();
  // The page has to be gone as well as the result reported.
  EXPECT_FALSE(presenter->presentedViewController());
  EXPECT_EQ(gateway_.bodies(Op::getPaymentStatus).size(), 1u);
  ASSERT_EQ(delegate_->completed.size(), 1u);
  EXPECT_EQ(delegate_->completed[0]->result(), Result::approved);
}

TEST_F(CheckoutViewModelTest, WalletPaymentBody) {
  gateway_.script(Op::clientPayment, {{"status", "SUCCESS"}, {"transactionStatus", "APPROVED"}});
  auto model = makeModel();
  std::vector<std::shared_ptr<PLCreatePaymentOutput>> answered;
  // The wallet data is passed as raw JSON text, and the answer comes back through this callback.
  model->payWithApplePay(R"({"version":"EC_v1","data":"abc"})", [&](auto output) { answered.push_back(output); });
  drainMain();
  auto body = gateway_.bodies(Op::clientPayment).at(0);
  // The wallet body leaves out the currency and the user token, unlike the bodies of the other
  // methods tested here.
  EXPECT_FALSE(body.contains("currencyCode"));
  EXPECT_FALSE(body.contains("userTokenId"));
  EXPECT_EQ(body["paymentOption"]["paymentMethod"], "zqv_ApplePay");
  // The mobile token is itself a string of JSON: the model wraps the raw data under paymentData
  // and sends the result as text, so the comparison is exact down to the key order.
  EXPECT_EQ(body["paymentOption"]["card"]["externalToken"],
            (json{{"externalTokenProvider", "ApplePay"},
                  {"mobileToken", R"({"paymentData":{"version":"EC_v1","data":"abc"}})"}}));
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0]->result(), Result::approved);
  // The caller of the wallet payment gets the answer, so the delegate must not get a second report
  // of the same payment.
  EXPECT_TRUE(delegate_->completed.empty());

  // Data that is not UTF-8 sends nothing and still ends with an answer.
  model->payWithApplePay(std::string("\xff\xfe", 2), [&](auto output) { answered.push_back(output); });
  drainMain();
  // Still the one request from the first payment; the unreadable data was stopped before sending.
  EXPECT_EQ(gateway_.bodies(Op::clientPayment).size(), 1u);
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(answered[1]->errorCode(), 10002);
}

TEST_F(CheckoutViewModelTest, DeletionReloadsTheListsWhateverTheAnswer) {
  // Runs once with a successful deletion and once with an error; the expectations are the same for
  // both.
  for (json answer : {json{{"status", "SUCCESS"}}, json{{"status", "ERROR"}, {"errCode", 1101}}}) {
    gateway_.calls.clear();
    delegate_->loadingStates.clear();
    delegate_->loaded.clear();
    gateway_.script(Op::clientDeleteUPO, answer);
    // Both lists are scripted beforehand because the deletion starts the reload by itself, without
    // a further call from the test.
    gateway_.script(Op::clientGetUserUPOs, savedList());
    gateway_.script(Op::getMerchantPaymentMethods, merchantList());
    auto model = makeModel();
    model->deleteUPO("11");
    drainMain();
    EXPECT_EQ(gateway_.bodies(Op::clientDeleteUPO).at(0),
              (json{{"sessionToken", "S1"},
                    {"merchantSiteId", "S1-site"},
                    {"merchantId", "M1"},
                    {"userTokenId", "U1"},
                    {"userPaymentOptionId", "11"}}));
    EXPECT_EQ(gateway_.bodies(Op::clientGetUserUPOs).size(), 1u);
    EXPECT_EQ(gateway_.bodies(Op::getMerchantPaymentMethods).size(), 1u);
    EXPECT_EQ(delegate_->loaded.size(), 1u);
    // The deletion raises the flag, the reload raises it again, and only the end of the reload
    // lowers it. There is no false in between, so the checkout does not look ready while the old
    // list is still on show.
    EXPECT_EQ(delegate_->loadingStates, (std::vector<bool>{true, true, false}));
  }
}

TEST_F(CheckoutViewModelTest, SavedCardCheckAndRefusedCardPayment) {
  // Fixes the month at June 2026, so 05/26 is refused as passed and 06/26 is accepted as the
  // current month.
  setCalendarClockForTesting([] { return std::optional<CalendarMonth>(CalendarMonth{2026, 6}); });
  using E = UPOCardInput::ParsedInfo::InputError;
  struct Case {
    std::optional<std::string> expiry, cvv;
    // Says whether an empty expiry may pass: with true, "" and 123 are fine; with false, the same
    // input gets expiryEmpty.
    bool optional;
    // An absent expiry gives no expiry error, and an absent or empty CVV gives no CVV error, but a
    // CVV that is too short does. Where both are bad, the expiry error comes first.
    std::vector<E> errors;
  } cases[] = {
      {std::nullopt, std::string("12"), false, {E::cvvInvalid}},
      {std::string(""), std::string("123"), true, {}},
      {std::string(""), std::string("123"), false, {E::expiryEmpty}},
      {std::string("13/29"), std::string("1"), false, {E::expiryInvalid, E::cvvInvalid}},
      {std::string("05/26"), std::string(""), false, {E::expiryInvalid}},
      {std::string("06/26"), std::nullopt, false, {}},
  };
  for (const auto& c : cases) {
    UPOCardInput input(c.expiry, c.cvv);
    // Starts with two stale errors, so the check has to replace the list and not add to it.
    input.parsedInfo.errors = std::vector<E>{E::cvvInvalid, E::cvvInvalid};
    EXPECT_EQ(CheckoutViewModel::validate(input, c.optional), c.errors.empty());
    // A passed check leaves an empty list and not an absent one; the comparison with an engaged
    // optional tells the two apart.
    EXPECT_EQ(input.parsedInfo.errors, std::optional<std::vector<E>>(c.errors));
  }

  // A failed check reports the input and leaves the loading flag alone.
  auto presenter = std::make_shared<platform::ViewController>();
  delegate_->presenter = presenter;
  auto model = makeModel();
  PLUPOsOutput::PaymentMethod method;
  method.userPaymentOptionId = 11;
  method.paymentMethodName = "cc_card";
  // Month 13 cannot exist, so the check fails whatever the clock says.
  auto bad = std::make_shared<UPOCardInput>(std::string("13/29"), std::string("123"));
  model->payWithUPO(method, bad);
  drainMain();
  ASSERT_EQ(delegate_->upoValidated.size(), 1u);
  // The check comes before the flag is raised, so refused input never shows as a payment in
  // progress.
  EXPECT_TRUE(delegate_->loadingStates.empty());

  // The guarded entry refuses at once (the kit is not set up): the result arrives and loading ends.
  auto good = std::make_shared<UPOCardInput>(std::string("12/29"), std::string("123"));
  model->payWithUPO(method, good);
  drainMain();
  ASSERT_EQ(delegate_->completed.size(), 1u);
  // This code comes from the guarded entry and not from the gateway: validation passed and the
  // payment went on to the kit.
  EXPECT_EQ(delegate_->completed[0]->errorCode(), 10008);
  // The refusal comes at once, yet the flag must still be raised and lowered once, as with a
  // payment that was sent.
  EXPECT_EQ(delegate_->loadingStates, (std::vector<bool>{true, false}));
  setCalendarClockForTesting(nullptr);
}

TEST_F(CheckoutViewModelTest, PaymentInputCarriesTheSessionAndFixedTimeOuts) {
  auto model = makeModel();
  // Only the saved method's id is filled in, and the option must come back unchanged in the input.
  PLPaymentOption option(std::nullopt, std::string("11"), std::nullopt, std::nullopt, std::nullopt);
  PLInput input = model->createInput(option);
  EXPECT_EQ(input.sessionToken(), "S1");
  EXPECT_EQ(input.merchantSiteId(), "S1-site");
  EXPECT_EQ(input.applePayMerchantId(), "merchant.apple");
  EXPECT_EQ(input.currency(), "EUR");
  EXPECT_EQ(input.amount(), "10.50");
  EXPECT_EQ(input.clientUniqueId(), "client-1");
  EXPECT_EQ(input.paymentOption(), option);
  // Neither time-out is part of the session details; both are constants that the model adds, so
  // this pins their values.
  EXPECT_EQ(input.timeout(), 10);
  EXPECT_EQ(input.requestTimeout(), 40);
}

}  // namespace
}  // namespace pelora
