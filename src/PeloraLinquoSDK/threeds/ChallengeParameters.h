// What starts a challenge: the identifiers and the ACS signed content from the gateway's answer.
#pragma once

#include <string>

namespace pelora {

struct ChallengeParameters {
  ChallengeParameters() = default;
  ChallengeParameters(std::string threeDSServerTransactionID, std::string acsTransactionID, std::string acsRefNumber,
                      std::string acsSignedContent, std::string threeDSRequestorAppURL)
      : threeDSServerTransactionID(std::move(threeDSServerTransactionID)),
        acsTransactionID(std::move(acsTransactionID)),
        acsRefNumber(std::move(acsRefNumber)),
        acsSignedContent(std::move(acsSignedContent)),
        threeDSRequestorAppURL(std::move(threeDSRequestorAppURL)) {}

  std::string threeDSServerTransactionID;
  std::string acsTransactionID;
  std::string acsRefNumber;
  std::string acsSignedContent;
  std::string threeDSRequestorAppURL;
};

}  // namespace pelora
