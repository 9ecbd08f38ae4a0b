#include "platform/pay/PaymentAuthorizationViewController.h"

#include <algorithm>
#include <mutex>

namespace pelora::platform {
namespace {

struct Capability {
  std::mutex mutex;
  bool can = true;
  std::vector<PaymentNetwork> networks{PaymentNetwork::amex, PaymentNetwork::discover, PaymentNetwork::masterCard,
                                       PaymentNetwork::visa};
};

Capability& capability() {
  static Capability c;
  return c;
}

}  // namespace

bool PaymentAuthorizationViewController::canMakePayments() {
  std::lock_guard lock(capability().mutex);
  return capability().can;
}

bool PaymentAuthorizationViewController::canMakePayments(const std::vector<PaymentNetwork>& networks) {
  std::lock_guard lock(capability().mutex);
  if (!capability().can) return false;
  return std::any_of(networks.begin(), networks.end(), [](PaymentNetwork n) {
    auto& known = capability().networks;
    return std::find(known.begin(), known.end(), n) != known.end();
  });
}

void PaymentAuthorizationViewController::setCanMakePaymentsForTesting(bool can, std::vector<PaymentNetwork> networks) {
  std::lock_guard lock(capability().mutex);
  capability().can = can;
  capability().networks = std::move(networks);
}

std::shared_ptr<PaymentAuthorizationViewController> PaymentAuthorizationViewController::make(PaymentRequest request) {
  if (!canMakePayments(request.supportedNetworks)) return nullptr;
  return std::make_shared<PaymentAuthorizationViewController>(std::move(request));
}

bool PaymentAuthorizationViewController::authorize(std::string paymentData, std::string transactionIdentifier) {
  auto d = delegate();
  if (!d || authorized_ || finished_) return false;
  authorized_ = true;
  auto self = std::static_pointer_cast<PaymentAuthorizationViewController>(shared_from_this());
  Payment payment;
  payment.token.paymentData = std::move(paymentData);
  payment.token.transactionIdentifier = std::move(transactionIdentifier);
  std::weak_ptr<PaymentAuthorizationViewController> weakSelf = self;
  auto called = std::make_shared<bool>(false);
  d->didAuthorizePayment(*this, payment, [weakSelf, called](PaymentAuthorizationResult result) {
    if (*called) return;  // once
    *called = true;
    if (auto s = weakSelf.lock()) s->result_ = result;
  });
  return true;
}

bool PaymentAuthorizationViewController::finish() {
  auto d = delegate();
  if (!d || finished_) return false;
  finished_ = true;
  auto self = shared_from_this();
  d->didFinish(*this);
  return true;
}

}  // namespace pelora::platform
