// The state of one card payment or authentication, owned by the closures of its continuations. Touched only on the
// main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/SecretJson.h"

namespace pelora {
namespace platform {
class ViewController;
}

struct TransactionProps {
  std::weak_ptr<platform::ViewController> viewController;  // presents the web 3-D Secure page
  std::string sessionToken;
  std::int64_t timeout = 0;                   // challenge time-out, minutes
  nlohmann::json additionalParams = nlohmann::json::object();
  std::optional<nlohmann::json> deviceDetails;
  std::optional<std::string> ccTempToken;     // from the first answer
  std::optional<bool> v2supported;            // from the first answer
  // The card data the requests name by placeholder; wiped when the operation's last continuation is gone.
  std::vector<std::shared_ptr<const SecretSlot>> cardData;
};

}  // namespace pelora
