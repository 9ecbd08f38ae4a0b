// The wallet row: its expanded part holds the wallet's own pay button in place of "Pay".
#pragma once

#include <memory>

#include "PeloraLinquoSDK/payment-ui/BaseTableViewCell.h"

namespace pelora {

namespace platform {
class PaymentButton;
}

class ApplePayTableViewCell : public BaseTableViewCell {
 public:
  static std::shared_ptr<ApplePayTableViewCell> make();
  ApplePayTableViewCell() : BaseTableViewCell("applePay") {}

  std::shared_ptr<platform::PaymentButton> applePayButton();

  void configure(const CheckoutMethodTableItem& item, int) override { configureBase(item); }
  void update(const std::shared_ptr<InputIndexable>&) override {}
  void applePayButtonDidTap();

 private:
  std::shared_ptr<platform::PaymentButton> applePayButton_;
};

}  // namespace pelora
