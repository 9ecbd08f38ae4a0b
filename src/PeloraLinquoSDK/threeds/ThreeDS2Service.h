// Entry object of the 3-D Secure 2 engine. The payment flow makes one per native attempt on the main thread:
// initialize() with the directory server's parameters and the EMV UI customization, then createTransaction().
// Not shared between threads.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "PeloraLinquoSDK/challenge-ui/UiCustomization.h"
#include "PeloraLinquoSDK/threeds/ConfigParameters.h"
#include "PeloraLinquoSDK/threeds/DSPublicKey.h"

namespace pelora {

namespace platform {
class Image;
}

class Transaction;

class ThreeDS2Service {
 public:
  ThreeDS2Service();

  // Throws PL3DSError.sdkAlreadyInitialized on a second call (nothing changes). Registers the directory server's key
  // when the configuration holds "DS@@@ID", "DS@@@KEY" and "DS@@@ALG"; otherwise registers none, without error.
  void initialize(const ConfigParameters& configParameters, std::optional<std::string> locale,
                  std::shared_ptr<UiCustomization> uiCustomization);

  // Collects and encrypts the device data and makes a new transaction. Throws PL3DSError (checks in order: not
  // initialised, no message version, unknown directory server, no UI customization, no configuration; device data
  // not serialisable; both encryptions failed) or the transaction's key error.
  std::shared_ptr<Transaction> createTransaction(const std::string& directoryServerID,
                                                 const std::optional<std::string>& messageVersion);

  // The device-data document as JSON text. Throws PL3DSError.internalError "Failed to serialize the device info".
  std::string collectDeviceData(const std::string& sdkAppID) const;
  // Device data as an ECDH-ES JWE for an EC P-256 key; throws the JOSE layer's error.
  std::string encryptDeviceDataEC(const std::string& deviceData, const std::string& dsPublicKey,
                                  const std::string& directoryServerID) const;
  // Device data as an RSA-OAEP-256 JWE; throws the key import's or the JOSE layer's error.
  std::string encryptDeviceDataRSA(const std::string& deviceData, const std::string& dsPublicKey) const;

  const std::string sdkVersion{"1.0"};
  const std::string messageVersion{"2.1.0"};
  const std::string sdkReferenceNumber;

  const std::optional<ConfigParameters>& configParameters() const { return configParameters_; }
  const std::shared_ptr<UiCustomization>& uiCustomization() const { return uiCustomization_; }
  const std::optional<std::string>& locale() const { return locale_; }
  const std::map<std::string, DSPublicKey>& dsPublicKeys() const { return dsPublicKeys_; }
  bool inited() const { return inited_; }
  std::shared_ptr<platform::Image> logo;

 private:
  std::optional<ConfigParameters> configParameters_;
  std::shared_ptr<UiCustomization> uiCustomization_;
  std::optional<std::string> locale_;
  std::map<std::string, DSPublicKey> dsPublicKeys_;
  bool inited_ = false;
};

}  // namespace pelora
