// What the flow needs of the screens before the web page can be shown: until the view-controller layer is wired in,
// there is no view to measure and no page to present, so a web step ends at once instead of hanging.
#include "PeloraLinquoSDK/flow/ErrorTexts.h"
#include "PeloraLinquoSDK/flow/ForcedWebDetails.h"
#include "PeloraLinquoSDK/flow/MobileSDKInternal.h"

namespace pelora {

std::optional<std::string> webViewUserAgent() { return std::nullopt; }

void fillScreenSize(BrowserFacts&, const std::weak_ptr<platform::ViewController>&) {}

void MobileSDKInternal::startWebChallenge(const std::string&, const std::string&, const nlohmann::json&,
                                          const std::shared_ptr<TransactionProps>&, const OutputCallback& callback) {
  callback(makeErrorOutput(flowcodes::kInternal, ErrorTexts::internalError, isCreatePayment()));
}

void MobileSDKInternal::startForcedWebChallenge(const std::string&, const std::string&, const nlohmann::json&,
                                                const std::shared_ptr<TransactionProps>&,
                                                const OutputCallback& callback) {
  callback(makeErrorOutput(flowcodes::kInternal, ErrorTexts::internalError, isCreatePayment()));
}

}  // namespace pelora
