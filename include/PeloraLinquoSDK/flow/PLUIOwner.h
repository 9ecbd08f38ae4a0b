// The host-side object that yields the view controller the kit presents its screens from (the web 3-D Secure page,
// the checkout screen). Asked once per accepted payment or authentication and once per checkout, on the main thread.
#pragma once

#include <memory>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {
namespace platform {
class ViewController;
}

class PELORA_EXPORT PLUIOwner {
 public:
  virtual ~PLUIOwner() = default;
  // The view controller to present from; nullptr when there is none (a payment that then needs a page ends with
  // 10002 "Internal error").
  virtual std::shared_ptr<platform::ViewController> getPLUIOwnerViewController() const = 0;
};

// A view controller as owner: yields itself, whatever it presents at that moment. Holds it weakly.
class PELORA_EXPORT PLViewControllerOwner : public PLUIOwner {
 public:
  explicit PLViewControllerOwner(std::shared_ptr<platform::ViewController> viewController)
      : viewController_(std::move(viewController)) {}
  std::shared_ptr<platform::ViewController> getPLUIOwnerViewController() const override {
    return viewController_.lock();
  }

 private:
  std::weak_ptr<platform::ViewController> viewController_;
};

// The application as owner: the top-most view controller presented above the root view controller of the key
// window of the first foreground-active window scene; nullptr when there is no such window or root.
class PELORA_EXPORT PLApplicationOwner : public PLUIOwner {
 public:
  std::shared_ptr<platform::ViewController> getPLUIOwnerViewController() const override;
};

}  // namespace pelora
