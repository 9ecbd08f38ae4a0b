// What a saved card's checkout row asks for: a new expiry (only when the stored one has passed) and the CVV, with
// what the last check found. Shared by reference; main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "PeloraLinquoSDK/jose/SecretText.h"
#include "PeloraLinquoSDK/payment-ui/InputIndexable.h"

namespace pelora {

class UPOCardInput : public InputIndexable {
 public:
  struct ParsedInfo {
    // Not the public InputError: a saved card has its own three faults.
    enum class InputError { expiryEmpty, expiryInvalid, cvvInvalid };
    std::optional<std::vector<InputError>> errors;
  };

  UPOCardInput(std::optional<std::string> expiry, std::optional<std::string> cvv)
      : expiry(std::move(expiry)), cvv_(std::move(cvv)) {}
  UPOCardInput(const UPOCardInput&) = default;
  UPOCardInput& operator=(const UPOCardInput&) = default;
  // The CVV and expiry are card data: wiped with the input.
  ~UPOCardInput() override {
    if (expiry) wipeString(*expiry);
    if (cvv_) wipeString(*cvv_);
  }

  // The new expiry typed (MM/YY); empty when the row does not ask for one.
  std::optional<std::string> expiry;
  ParsedInfo parsedInfo;

  const std::optional<std::string>& cvv() const { return cvv_; }

  std::optional<platform::IndexPath> indexPath() const override { return indexPath_; }
  void setIndexPath(std::optional<platform::IndexPath> indexPath) override { indexPath_ = indexPath; }

 private:
  std::optional<std::string> cvv_;
  std::optional<platform::IndexPath> indexPath_;
};

}  // namespace pelora
