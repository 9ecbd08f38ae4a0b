// The EMV Error Message, sent to and received from the ACS. Shared by reference (std::shared_ptr).
#pragma once

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace pelora {

struct CReq;
struct CRes;

class ErrorMessage {
 public:
  ErrorMessage() = default;
  // Each initialiser applies setDefaults(): messageType "Erro", errorComponent "C", errorMessageType "CRes".
  ErrorMessage(std::optional<std::string> threeDSServerTransID, std::optional<std::string> acsTransID,
               std::optional<std::string> sdkTransID, std::string messageVersion);
  explicit ErrorMessage(const CRes& cres);
  explicit ErrorMessage(const CReq& cReq);

  void setDefaults();
  void setErrorCode(std::string value) { errorCode = std::move(value); }
  void setErrorDescription(std::string value) { errorDescription = std::move(value); }
  void setErrorDetail(std::string value) { errorDetail = std::move(value); }
  void setMessageVersion(std::string value) { messageVersion = std::move(value); }

  // Reads an error message from JSON text; throws std::invalid_argument when a required member is missing or a member
  // has the wrong type.
  static std::shared_ptr<ErrorMessage> fromJsonText(const std::string& text);
  std::string toJsonText() const;
  std::string description() const;

  std::optional<std::string> threeDSServerTransID;
  std::optional<std::string> acsTransID;
  std::optional<std::string> dsTransID;
  std::optional<std::string> sdkTransID;
  std::string errorComponent;
  std::string errorCode;
  std::string errorDescription;
  std::string errorDetail;
  std::optional<std::string> errorMessageType;
  std::string messageType;
  std::string messageVersion;
};

void to_json(nlohmann::json& j, const ErrorMessage& message);
void from_json(const nlohmann::json& j, ErrorMessage& message);

}  // namespace pelora
