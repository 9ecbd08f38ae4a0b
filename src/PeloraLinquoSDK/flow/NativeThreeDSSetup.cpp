/*
 * Prepares one native 3-D Secure 2 attempt, from a directory server's key text to the JSON blocks
 * of the payment request. Parsing the key text and running the setup are separate steps: run takes
 * a key already split from its type and does not check it. Each run configures its own service,
 * creates the transaction and copies the transaction's parameters into the sdk block. Engine
 * errors leave run as exceptions, which engineErrorDescription can turn into a text for the host.
 */
#include "PeloraLinquoSDK/flow/NativeThreeDSSetup.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "PeloraLinquoSDK/challenge-ui/ToolbarCustomization.h"
#include "PeloraLinquoSDK/challenge-ui/UiCustomization.h"
#include "PeloraLinquoSDK/threeds/ConfigParameters.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"
#include "PeloraLinquoSDK/threeds/ThreeDS2Service.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"

namespace pelora {
namespace {

// Empty pieces are dropped, so extra separators do not count: "rsa::abc" split at ":" gives "rsa"
// and "abc".
std::vector<std::string> splitDroppingEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // The bound includes text.size() so that a trailing separator or an empty text takes one last
  // pass, which adds nothing and moves start past the end.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

// The ";" split is tried only if ":" does not give exactly two pieces. "RSA;abc" is thus ok with
// key "abc", "rsa:ab;cd" keeps "ab;cd" as its key, "rsa:a:b" is missing and "dsa:abc" is
// wrongType.
DirectoryServerKeyText DirectoryServerKeyText::parse(const std::string& text) {
  std::vector<std::string> pieces = splitDroppingEmpty(text, ':');
  if (pieces.size() != 2) pieces = splitDroppingEmpty(text, ';');
  DirectoryServerKeyText parsed;
  if (pieces.size() != 2) return parsed;
  std::string type = pieces[0];
  // The lambda takes an unsigned char because tolower is undefined for negative char values. Only
  // the type is lowered, since the case of the key matters.
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  if (type != "rsa" && type != "ec") {
    parsed.status = Status::wrongType;
    return parsed;
  }
  parsed.status = Status::ok;
  parsed.key = pieces[1];
  return parsed;
}

std::shared_ptr<UiCustomization> makeFixedUiCustomization() {
  auto toolbar = std::make_shared<ToolbarCustomization>();
  toolbar->textFontName = "Helvetica";
  toolbar->textColor = "#000000";
  toolbar->textFontSize = 17;
  toolbar->backgroundColor = "40C1AC";
  toolbar->headerText = "";
  auto customization = std::make_shared<UiCustomization>();
  customization->toolbarCustomization = std::move(toolbar);
  return customization;
}

// An engine error whose code has the value 3 ends in "PL3DSError error 3.)". Other exceptions fail
// the cast and get the bare sentence, so their what() text is not passed on.
std::string engineErrorDescription(const std::exception& error) {
  // The engine's reason stays inside the kit: the host gets a generic text naming the error type and its case.
  if (const auto* engineError = dynamic_cast<const PL3DSError*>(&error)) {
    return "The operation couldn't be completed. (PeloraLinquoSDK.PL3DSError error " +
           std::to_string(static_cast<int>(engineError->code())) + ".)";
  }
  return "The operation couldn't be completed.";
}

NativeThreeDSSetup NativeThreeDSSetup::run(const std::string& directoryServerId, const std::string& key,
                                           std::int64_t timeoutMinutes) {
  ThreeDS2Service service;
  ConfigParameters config;
  config.addParam("DS", "ID", directoryServerId);
  config.addParam("DS", "KEY", key);
  // The engine tries the key as EC first and as RSA second whatever this says.
  config.addParam("DS", "ALG", "rsa");
  // Must come before createTransaction, as this call gives the service its directory server
  // settings.
  service.initialize(config, std::nullopt, makeFixedUiCustomization());
  NativeThreeDSSetup setup;
  setup.transaction = service.createTransaction(directoryServerId, std::string("2.1.0"));
  const auto parameters = setup.transaction->getAuthenticationRequestParameters();
  setup.sdk = {
      {"transID", parameters.sdkTransactionID},
      {"encData", parameters.deviceData},
      {"ephemPubKey", parameters.sdkEphemeralPublicKey},
      {"referenceNumber", parameters.sdkReferenceNumber},
      {"appID", parameters.sdkAppID},
      {"messageVersion", parameters.messageVersion},
      {"maxTimeout", std::to_string(timeoutMinutes)},
      {"appSdkInterface", "01"},
      {"appSdkUIType", "05"},
  };
  // Repeats the interface and UI type from the sdk block above, so the two places have to stay in
  // step.
  setup.v2AdditionalParams = {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}, {"challengeWindowSize", "05"}};
  return setup;
}

}  // namespace pelora
