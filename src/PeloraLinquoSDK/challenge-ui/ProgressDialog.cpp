#include "PeloraLinquoSDK/challenge-ui/ProgressDialog.h"

#include <mutex>

namespace pelora {
namespace {
std::mutex& factoryMutex() {
  static std::mutex m;
  return m;
}
ProgressDialog::Factory& factorySlot() {
  static ProgressDialog::Factory f;
  return f;
}
}  // namespace

std::shared_ptr<ProgressDialog> ProgressDialog::make(std::shared_ptr<platform::Image> image) {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(factoryMutex());
    factory = factorySlot();
  }
  if (factory) {
    if (auto dialog = factory(std::move(image))) return dialog;
  }
  return std::make_shared<ProgressDialog>();
}

void ProgressDialog::setFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex());
  factorySlot() = std::move(factory);
}

}  // namespace pelora
