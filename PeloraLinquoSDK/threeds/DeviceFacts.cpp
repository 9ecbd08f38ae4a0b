#include "PeloraLinquoSDK/threeds/DeviceFacts.h"

#include <mutex>

namespace pelora {
namespace {
std::mutex& sourceMutex() {
  static std::mutex m;
  return m;
}
std::function<DeviceFacts()>& testSource() {
  static std::function<DeviceFacts()> f;
  return f;
}
}  // namespace

DeviceFacts DeviceFacts::current() {
  std::function<DeviceFacts()> source;
  {
    std::lock_guard<std::mutex> lock(sourceMutex());
    source = testSource();
  }
  if (source) return source();
  // Until the platform's device module is wired in, nothing is known: every readable item lands in "DPNA".
  return DeviceFacts{};
}

void DeviceFacts::setSourceForTesting(std::function<DeviceFacts()> source) {
  std::lock_guard<std::mutex> lock(sourceMutex());
  testSource() = std::move(source);
}

}  // namespace pelora
