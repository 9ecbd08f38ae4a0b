/*
 * Stores the engine's settings and guards them against a second initialization. Only initialize
 * changes state here: createTransaction and both encryption methods throw internalError for every
 * input, and collectDeviceData returns an empty JSON object. None of these reads inited_, so their
 * result is the same before and after initialize.
 */
#include "PeloraLinquoSDK/threeds/ThreeDS2Service.h"

#include "PeloraLinquoSDK/threeds/PL3DSError.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"

namespace pelora {

ThreeDS2Service::ThreeDS2Service() : sdkReferenceNumber("3DS_LOA_SDK_PLLQ_020100_00000") {}

void ThreeDS2Service::initialize(const ConfigParameters& configParameters, std::optional<std::string> locale,
                                 std::shared_ptr<UiCustomization> uiCustomization) {
  // Checked before anything is assigned, so a refused second call leaves the first call's
  // configuration, customization and locale in place.
  if (inited_) {
    throw PL3DSError::sdkAlreadyInitialized(
        "initialize() cannot be called twice for the same transaction. cleanup() should be called.");
  }
  inited_ = true;
  configParameters_ = configParameters;
  uiCustomization_ = std::move(uiCustomization);
  locale_ = std::move(locale);
}

std::shared_ptr<Transaction> ThreeDS2Service::createTransaction(const std::string&,
                                                                const std::optional<std::string>&) {
  throw PL3DSError::internalError("not available yet");
}

std::string ThreeDS2Service::collectDeviceData(const std::string&) const { return "{}"; }
std::string ThreeDS2Service::encryptDeviceDataEC(const std::string&, const std::string&, const std::string&) const {
  throw PL3DSError::internalError("not available yet");
}
std::string ThreeDS2Service::encryptDeviceDataRSA(const std::string&, const std::string&) const {
  throw PL3DSError::internalError("not available yet");
}

}  // namespace pelora
