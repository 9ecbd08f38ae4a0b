// Shared pieces of the checkout's unit tests: session details, a recording view-model delegate, gateway lists.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../flow/FlowTestSupport.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutViewModel.h"
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"
#include "platform/ui/ViewController.h"

namespace pelora::testing {

// Builds the fixed data that the checkout tests share, and records what the view model reports. A
// test adjusts a few DetailsOptions and passes them through makeDetails() to the model, while
// RecordingDelegate appends each callback to a list in order of arrival. The JSON builders supply
// gateway answers whose ids and method names the tests repeat in their expectations, so changing a
// value here means changing those checks too.
struct DetailsOptions {
  std::optional<std::string> userTokenId = std::string("U1");
  std::optional<std::string> countryOverrde;
  std::string amount = "10.50";
  std::optional<PLCardDetails> card;
};

inline CheckoutTransactionDetails makeDetails(DetailsOptions o = {}) {
  std::optional<PLPaymentOption> option;
  // A payment option exists only when a card was given. Otherwise the details carry none, which is
  // the default for these tests.
  if (o.card) option.emplace(std::nullopt, std::nullopt, *o.card, std::nullopt, std::nullopt);
  return CheckoutTransactionDetails("S1", "M1", "merchant.apple", "S1-site", "EUR", o.amount, o.userTokenId,
                                    std::string("client-1"), std::string("R1"), std::nullopt, nullptr, nullptr,
                                    std::nullopt, std::nullopt, std::nullopt, option, o.countryOverrde, false);
}

// Records every report of the view model.
class RecordingDelegate : public CheckoutViewModelDelegate {
 public:
  // Keeps the three parts as they were reported, so a test can tell an absent list from an empty
  // one.
  struct Loaded {
    std::optional<PLUPOsOutput> upos;
    std::optional<PLAPMsOutput> apms;
    std::optional<PLFailure> failure;
  };
  void onPaymentMethodsLoaded(const std::optional<PLUPOsOutput>& upos, const std::optional<PLAPMsOutput>& apms,
                              const std::optional<PLFailure>& failure) override {
    loaded.push_back({upos, apms, failure});
  }
  void onPaymentCompleted(const std::shared_ptr<PLOutput>& output) override { completed.push_back(output); }
  void onLoadingStateChanged() override {
    // The callback brings no value, so the flag is read from the model at that moment. Without a
    // model set, the change goes unrecorded.
    if (model) loadingStates.push_back(model->isLoading());
  }
  void onUPOInputValidated(const std::shared_ptr<UPOCardInput>& input) override { upoValidated.push_back(input); }
  void onCardInputValidated(const std::shared_ptr<CreditCardInput>& input) override { cardValidated.push_back(input); }
  std::shared_ptr<platform::ViewController> presentingViewController() override { return presenter; }

  std::shared_ptr<CheckoutViewModel> model;
  // Null unless a test sets it. A test that expects a page to be presented must assign a
  // controller first.
  std::shared_ptr<platform::ViewController> presenter;
  std::vector<Loaded> loaded;
  std::vector<std::shared_ptr<PLOutput>> completed;
  std::vector<bool> loadingStates;
  std::vector<std::shared_ptr<UPOCardInput>> upoValidated;
  std::vector<std::shared_ptr<CreditCardInput>> cardValidated;
};

// Gives a list with a single translation, the shape the gateway uses for display names and field
// captions.
inline json caption(const std::string& text, const std::string& language = "en") {
  return json::array({{{"language", language}, {"message", text}}});
}

// Holds one saved card, id 11, and one saved method that is not a card, id 12, so both kinds of
// saved row are covered.
inline json savedList() {
  return {{"status", "SUCCESS"},
          {"paymentMethods",
           json::array({{{"userPaymentOptionId", 11},
                         {"paymentMethodName", "cc_card"},
                         {"upoStatus", "enabled"},
                         {"upoName", "Visa"},
                         {"upoData", {{"ccCardNumber", "4****1111"}, {"brand", "visa"}}}},
                        {{"userPaymentOptionId", 12},
                         {"paymentMethodName", "apmgw_Wallet"},
                         {"upoStatus", "enabled"},
                         {"upoName", "My wallet"}}})}};
}

// Tests rely on the order: the entry at index 1 is the bank method, which is copied to build an
// overlong list.
inline json merchantList() {
  return {{"status", "SUCCESS"},
          {"paymentMethods",
           json::array({{{"paymentMethod", "cc_card"}, {"paymentMethodDisplayName", caption("Card")}, {"fields", json::array()}},
                        {{"paymentMethod", "apmgw_Bank"},
                         {"paymentMethodDisplayName", caption("Bank")},
                         {"fields", json::array({{{"name", "iban"}, {"type", "text"}, {"caption", caption("IBAN")}}})}}})}};
}

}  // namespace pelora::testing
