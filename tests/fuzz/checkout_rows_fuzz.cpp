// Gateway answers to the checkout's list requests: both readers (entry by entry, bounded), then the rows the screen
// would show. A list is either refused or gives at most the bound of rows, plus the wallet row.
#include <cstdlib>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/gateway/GatewaySettings.h"
#include "PeloraLinquoSDK/gateway/PaymentMethodLists.h"
#include "PeloraLinquoSDK/payment-ui/CheckoutRows.h"
#include "PeloraLinquoSDK/records/JsonLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  static const CheckoutTransactionDetails details("S1", "M1", "merchant.apple", "site", "EUR", "10.00", "U1",
                                                  std::nullopt, std::nullopt, std::nullopt, nullptr, nullptr,
                                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                  std::nullopt, false);
  const nlohmann::json answer = jsonlimits::parseOrDiscard(fuzz::text(data, size));
  if (!answer.is_object()) return 0;
  // The same answer read as both lists, so one input reaches both readers and every row kind.
  auto saved = methodlists::readSavedMethods(answer);
  auto offered = methodlists::readOfferedMethods(answer);
  const std::size_t bound = GatewaySettings::maxPaymentMethodRows();
  if (saved.list && saved.list->paymentMethods.size() > bound) std::abort();
  if (offered.list && offered.list->paymentMethods.size() > bound) std::abort();
  if (saved.list.has_value() == !saved.refusal.empty()) std::abort();
  std::map<std::string, std::string> logos;
  CheckoutRows::Context context{details, logos, nullptr, true};
  std::size_t rows = 0;
  for (const auto& section : CheckoutRows::sections(saved.list, offered.list, context)) rows += section.items.size();
  if (rows > 2 * bound + 1) std::abort();
  return 0;
}
