// The wallet payment request: what the sheet asks the card holder to pay.
#pragma once

#include <string>
#include <vector>

namespace pelora::platform {

enum class PaymentNetwork { amex, discover, masterCard, visa, jcb, maestro, unionPay };

// Bits of PaymentRequest::merchantCapabilities.
namespace MerchantCapability {
constexpr unsigned threeDSecure = 1u << 0;
constexpr unsigned emv = 1u << 1;
constexpr unsigned credit = 1u << 2;
constexpr unsigned debit = 1u << 3;
}  // namespace MerchantCapability

struct PaymentSummaryItem {
  std::string label;
  double amount = 0;  // a decimal amount; NaN when the text it came from was no number
};

struct PaymentRequest {
  std::string currencyCode;
  std::string countryCode;
  std::string merchantIdentifier;
  unsigned merchantCapabilities = 0;
  std::vector<PaymentNetwork> supportedNetworks;
  std::vector<PaymentSummaryItem> paymentSummaryItems;
};

// What the card holder authorised: the token's opaque payment data (JSON bytes) and identifiers.
struct PaymentToken {
  std::string paymentData;
  std::string transactionIdentifier;
  std::string paymentMethodDisplayName;
  std::string paymentMethodNetwork;
};

struct Payment {
  PaymentToken token;
};

struct PaymentAuthorizationResult {
  enum class Status { success, failure };
  Status status = Status::success;
};

}  // namespace pelora::platform
