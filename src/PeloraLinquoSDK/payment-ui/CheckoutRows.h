// Turns the two gateway lists into the checkout table's sections and rows: which methods get a row, of which kind,
// with which title, icon and initial state, in which order; the new card pre-filled from the session; saved-card
// brands mapped to card types; merchant logos remembered for the saved methods. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/gateway/PLAPMsOutput.h"
#include "PeloraLinquoSDK/gateway/PLUPOsOutput.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutMethodTableItem.h"
#include "PeloraLinquoSDK/records/CheckoutTransactionDetails.h"

namespace pelora {

class CreditCardInput;

class CheckoutRows {
 public:
  struct Context {
    const CheckoutTransactionDetails& details;
    // Method code to logo address: written by merchant rows, read by saved rows, never emptied.
    std::map<std::string, std::string>& logoCache;
    // Validates the new-card row's pre-filled input and shows the result (may be empty).
    std::function<void(const std::shared_ptr<CreditCardInput>&)> validatePrefilledCard;
    // Whether the session's CVV goes into the pre-filled card (only on the first load).
    bool prefillCvv = true;
  };

  // Wallet section (when the merchant offers it), "My payment methods", "Select your payment method"; only those
  // with rows.
  static std::vector<CheckoutMethodsSection> sections(const std::optional<PLUPOsOutput>& upos,
                                                      const std::optional<PLAPMsOutput>& apms, Context& context);
  static std::optional<CheckoutMethodTableItem> makeMerchantMethodItem(const PLAPMsOutput::APM& method,
                                                                       Context& context);
  static std::vector<CheckoutMethodTableItem> makeSavedMethodItems(const PLUPOsOutput& upos, Context& context);
  static std::optional<CheckoutMethodTableItem> makeSavedMethodItem(const PLUPOsOutput::PaymentMethod& method,
                                                                    Context& context);
  // The session's card as a new-card input; none without one.
  static std::shared_ptr<CreditCardInput> prefilledCardInput(const CheckoutTransactionDetails& details,
                                                             bool includeCvv = true);
};

// The gateway's brand names as card-type raw values ("master_card" -> "masterCard"); other texts unchanged.
std::string normalizedCardBrand(const std::string& brand);

}  // namespace pelora
