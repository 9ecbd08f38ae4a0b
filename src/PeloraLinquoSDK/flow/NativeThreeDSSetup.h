// Setting up the 3-D Secure 2 engine for one native attempt: the directory server's key text, the engine's
// configuration, the fixed EMV UI customization, the transaction and the "sdk" block of the payment request.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace pelora {

class Transaction;
class UiCustomization;

// A directory server key text: type ("rsa" or "ec", any case), ":" or ";", then the key as written.
struct DirectoryServerKeyText {
  enum class Status { ok, missing, wrongType };
  Status status = Status::missing;
  std::string key;

  static DirectoryServerKeyText parse(const std::string& text);
};

// The EMV UI customization the challenge screens always get: Helvetica 17, "#000000" text, bar "40C1AC", empty title;
// no button, label or text-box records.
std::shared_ptr<UiCustomization> makeFixedUiCustomization();

// The text the host sees after "Internal error, " for an error thrown by the engine.
std::string engineErrorDescription(const std::exception& error);

struct NativeThreeDSSetup {
  std::shared_ptr<Transaction> transaction;
  nlohmann::json sdk;                 // the nine-entry "sdk" object
  nlohmann::json v2AdditionalParams;  // the three-entry object

  // Makes a new service, configures it ("DS"/"ID", "DS"/"KEY", "DS"/"ALG" = "rsa"), creates the transaction with
  // message version "2.1.0" and reads its parameters. Throws whatever the engine throws.
  static NativeThreeDSSetup run(const std::string& directoryServerId, const std::string& key,
                                std::int64_t timeoutMinutes);
};

}  // namespace pelora
