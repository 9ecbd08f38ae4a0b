// The EMV Challenge Response, read from the decrypted JSON. Every field is optional; a member of the wrong JSON type
// makes the whole reading fail.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelora {

struct CRes {
  struct Image {
    std::string medium;
    std::string high;
    std::string extraHigh;
    bool operator==(const Image&) const = default;
  };

  struct MessageExtension {
    std::string name;
    std::string id;
    bool criticalityIndicator = false;
    std::map<std::string, std::string> data;
    bool operator==(const MessageExtension&) const = default;
  };

  std::optional<std::string> threeDSServerTransID;
  std::optional<std::string> acsCounterAtoS;
  std::optional<std::string> acsTransID;
  std::optional<std::string> acsHTML;
  std::optional<std::string> acsHTMLRefresh;
  std::optional<std::string> acsUiType;
  std::optional<std::string> challengeCompletionInd;
  std::optional<std::string> challengeInfoHeader;
  std::optional<std::string> challengeInfoLabel;
  std::optional<std::string> challengeAddInfo;
  std::optional<std::string> challengeInfoText;
  std::optional<std::string> challengeInfoTextIndicator;
  std::optional<std::vector<std::map<std::string, std::string>>> challengeSelectInfo;
  std::optional<std::string> expandInfoLabel;
  std::optional<std::string> expandInfoText;
  std::optional<Image> issuerImage;
  std::optional<std::vector<MessageExtension>> messageExtension;
  std::optional<std::string> messageType;
  std::optional<std::string> messageVersion;
  std::optional<std::string> oobAppURL;
  std::optional<std::string> oobAppLabel;
  std::optional<std::string> oobContinueLabel;
  std::optional<Image> psImage;
  std::optional<std::string> resendInformationLabel;
  std::optional<std::string> sdkTransID;
  std::optional<std::string> submitAuthenticationLabel;
  std::optional<std::string> whitelistingInfoText;
  std::optional<std::string> whyInfoLabel;
  std::optional<std::string> whyInfoText;
  std::optional<std::string> transStatus;

  bool operator==(const CRes&) const = default;

  // Reads a CRes from JSON text. Throws std::invalid_argument when the text is not a JSON object or a member has the
  // wrong type.
  static CRes fromJsonText(std::string_view text);
  // A short description for logs: identifiers, counter, kind and completion only (never the display texts).
  std::string description() const;
};

void from_json(const nlohmann::json& j, CRes& cres);
void from_json(const nlohmann::json& j, CRes::Image& image);
void from_json(const nlohmann::json& j, CRes::MessageExtension& extension);

// The message versions the engine accepts; the validation uses the last one when the transaction is gone.
const std::vector<std::string>& acceptedMessageVersions();

}  // namespace pelora
