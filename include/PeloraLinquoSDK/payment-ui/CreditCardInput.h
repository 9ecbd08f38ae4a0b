// A new card as typed into the card field or the checkout's new-card row, and what the last validation found.
// Shared by reference (std::shared_ptr): validation writes parsedInfo in place, so every holder sees it.
//
// Holds card data. The JSON form is for the host to read or pass in; the kit never logs it, and it drops the CVV
// once a tokenization or payment has ended. The number, expiry and CVV are wiped when the input is destroyed (copies
// the host makes of the members are its own). Main thread only (no locking).
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/Export.h"
#include "PeloraLinquoSDK/payment-ui/InputIndexable.h"
#include "PeloraLinquoSDK/records/InputError.h"

namespace pelora {

class PELORA_EXPORT CreditCardInput : public InputIndexable {
 public:
  // The result of the last validation.
  struct ParsedInfo {
    // What the last validation found, in validation order (expiry, number, holder name, CVV); absent or empty when
    // nothing was found or nothing was validated.
    std::optional<std::vector<InputError>> errors;
    // Asset name of the detected brand's logo ("Checkout/Methods/Visa").
    std::optional<std::string> icon;
    // Verification-value length of the detected brand (4 or 3).
    std::optional<std::int64_t> cvvLength;

    // Only the present members are written: "errors" (raw values), "icon", "cvvLength".
    nlohmann::json toJson() const;
    // Every key optional; a wrong type or an error number outside 0-7 throws DecodingError.
    static ParsedInfo fromJson(const nlohmann::json& j);
    bool operator==(const ParsedInfo&) const = default;
  };

  CreditCardInput() = default;
  CreditCardInput(std::string number, std::string expiry, std::string cvv, std::string cardHolderName,
                  bool shouldSaveCard);
  CreditCardInput(const CreditCardInput&) = default;
  CreditCardInput& operator=(const CreditCardInput&) = default;
  ~CreditCardInput() override;

  std::string number;          // digits only
  std::string expiry;          // MM/YY as typed
  std::string cvv;             // the verification value
  std::string cardHolderName;  // the name on the card
  bool shouldSaveCard = false;
  ParsedInfo parsedInfo;

  std::optional<platform::IndexPath> indexPath() const override { return indexPath_; }
  void setIndexPath(std::optional<platform::IndexPath> indexPath) override { indexPath_ = indexPath; }

  // Keys in this order: "number", "expiry", "cvv", "cardHolderName", "shouldSaveCard", "indexPath" ([section, row],
  // only when set), "parsedInfo" (always an object).
  nlohmann::json toJson() const;
  // The five plain keys and "parsedInfo" are required; "indexPath" is optional. Throws DecodingError; never returns
  // a partly read input.
  static std::shared_ptr<CreditCardInput> fromJson(const nlohmann::json& j);

 private:
  std::optional<platform::IndexPath> indexPath_;
};

}  // namespace pelora
