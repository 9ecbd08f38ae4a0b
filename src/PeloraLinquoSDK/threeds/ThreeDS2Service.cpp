/*
 * Prepares a 3-D Secure transaction: it registers the directory server's key, gathers the device
 * data, encrypts it for that server and hands the result to a new Transaction. initialize() must
 * come first, and createTransaction() then finds the key by the directory server's identifier. The
 * encryption tries the key as EC and then as RSA, whatever algorithm was configured. Imported keys
 * and import failures are kept in a small cache shared by all services of the process and guarded
 * by a mutex.
 */
#include "PeloraLinquoSDK/threeds/ThreeDS2Service.h"

#include <cctype>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/PublicKeyImport.h"
#include "PeloraLinquoSDK/threeds/AppId.h"
#include "PeloraLinquoSDK/threeds/DeviceFacts.h"
#include "PeloraLinquoSDK/threeds/DeviceInfo.h"
#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"

namespace pelora {
namespace {

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The directory server's key, imported once per key text and kind: every attempt makes a new service, but the
// gateway hands out the same few keys. A key text that does not import fails the same way every time, so the
// failure is kept too. Only public keys are kept; the ephemeral key stays fresh per transaction.
SecKey importedDirectoryServerKey(const std::string& text, bool isEC) {
  // Once stored, an entry holds either a key or an error, so a hit without an error can
  // dereference key.
  struct Entry {
    std::string text;
    bool isEC;
    std::optional<SecKey> key;
    std::exception_ptr error;
  };
  // When full, the entry stored first goes, however often it was used. An RSA key that passes
  // through createTransaction() takes two entries, its failed EC import and its RSA import, so
  // eight entries cover four such keys.
  constexpr std::size_t kKept = 8;
  static std::mutex mutex;
  static std::deque<Entry> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (const Entry& e : cache) {
      // The kind is part of the match: the same text may have failed as EC and succeeded as RSA.
      if (e.isEC != isEC || e.text != text) continue;
      if (e.error) std::rethrow_exception(e.error);
      return *e.key;
    }
  }
  // The import runs without the lock, so a slow one doesn't hold up other threads. Two threads may
  // therefore import the same key and store it twice; the lookup stops at the first match.
  Entry entry{text, isEC, std::nullopt, nullptr};
  try {
    entry.key = importPublicKey(text, isEC);
  } catch (...) {
    entry.error = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (cache.size() >= kKept) cache.pop_front();
    cache.push_back(entry);
  }
  // Thrown after storing, so the first caller gets the same exception as those that later hit the
  // cache.
  if (entry.error) std::rethrow_exception(entry.error);
  return *entry.key;
}

}  // namespace

ThreeDS2Service::ThreeDS2Service() : sdkReferenceNumber(engine::kSdkReferenceNumber) {}

void ThreeDS2Service::initialize(const ConfigParameters& configParameters, std::optional<std::string> locale,
                                 std::shared_ptr<UiCustomization> uiCustomization) {
  if (inited_) {
    throw PL3DSError::sdkAlreadyInitialized(
        "initialize() cannot be called twice for the same transaction. cleanup() should be called.");
  }
  // Set before the configuration is examined, so a configuration without the directory server's
  // entries still counts as initialised. createTransaction() then fails with "Wrong
  // directoryServerID" and not with sdkNotInitialized.
  inited_ = true;
  configParameters_ = ConfigParameters();
  configParameters_->params = configParameters.params;
  uiCustomization_ = std::move(uiCustomization);
  locale_ = std::move(locale);

  const auto& p = configParameters_->params;
  // Parameters are stored under group, "@@@" and name joined into one key. All three must be
  // present for a key to be registered.
  auto id = p.find(configGroupDS + "@@@" + configParamID);
  auto key = p.find(configGroupDS + "@@@" + configParamKey);
  auto alg = p.find(configGroupDS + "@@@" + configParamAlg);
  if (id == p.end() || key == p.end() || alg == p.end()) return;
  DSPublicKey entry{id->second, key->second,
                    equalsIgnoringCase(alg->second, configAlgRSA) ? DSPublicKey::Algorithm::rsa
                                                                  : DSPublicKey::Algorithm::ec};
  dsPublicKeys_[id->second] = std::move(entry);
}

std::shared_ptr<Transaction> ThreeDS2Service::createTransaction(const std::string& directoryServerID,
                                                                const std::optional<std::string>& messageVersion) {
  // These checks come before any device data is collected, so a refused call has done no costly
  // work.
  if (!inited_) throw PL3DSError::sdkNotInitialized("You must call initialize() first.");
  if (!messageVersion) throw PL3DSError::invalidInputException("messageVersion cannot be null");
  auto entry = dsPublicKeys_.find(directoryServerID);
  if (entry == dsPublicKeys_.end()) throw PL3DSError::invalidInputException("Wrong directoryServerID");
  if (!uiCustomization_) throw PL3DSError::invalidInputException("Missing UI Customization");
  if (!configParameters_) throw PL3DSError::invalidInputException("Missing Config Parameters");

  // The same identifier goes into the device data and into the transaction, so it is fetched once
  // and moved away only at the end.
  std::string sdkAppID = AppId::sdkAppID();
  std::string deviceData = collectDeviceData(sdkAppID);

  // Every key is tried as an EC P-256 key first; an RSA key costs one failed EC import.
  std::string encrypted;
  try {
    // An RSA key fails inside this call at the import, before an ephemeral key pair is generated.
    // Any other EC failure leads to the RSA attempt as well.
    encrypted = encryptDeviceDataEC(deviceData, entry->second.publicKey, directoryServerID);
  } catch (const std::exception& ecError) {
    std::string ecText = ecError.what();
    try {
      encrypted = encryptDeviceDataRSA(deviceData, entry->second.publicKey);
    } catch (const std::exception& rsaError) {
      // Both texts are reported, since either attempt may have been the one meant for this key.
      throw PL3DSError::invalidInputException("Device info encryption error: ecError = {" + ecText +
                                              "}, rsaError = {" + rsaError.what() + "}");
    }
  }
  std::fill(deviceData.begin(), deviceData.end(), '\0');

  auto transaction = Transaction::make(directoryServerID, entry->second, std::move(encrypted), std::move(sdkAppID),
                                       sdkReferenceNumber, *messageVersion, uiCustomization_, *configParameters_);
  // The logo is read at this moment; one assigned to the service later doesn't reach this
  // transaction.
  transaction->setLogo(logo);
  return transaction;
}

std::string ThreeDS2Service::collectDeviceData(const std::string& sdkAppID) const {
  DeviceInfo info;
  nlohmann::json doc = info.collect(sdkAppID, sdkVersion, sdkReferenceNumber, DeviceFacts::current());
  try {
    // Refuses text that is not UTF-8 instead of sending it on.
    return doc.dump();
  } catch (const nlohmann::json::exception&) {
    throw PL3DSError::internalError("Failed to serialize the device info");
  }
}

std::string ThreeDS2Service::encryptDeviceDataEC(const std::string& deviceData, const std::string& dsPublicKey,
                                                 const std::string& directoryServerID) const {
  SecKey key = importedDirectoryServerKey(dsPublicKey, true);
  // A new key pair for each call, unlike the directory server's key, which may come from the
  // cache.
  EcPrivateJwk ephemeral = generateECKeyPair(EcCurve::P256);
  return JWEHelper().encryptDeviceDataEC(deviceData, ephemeral, key, directoryServerID);
}

std::string ThreeDS2Service::encryptDeviceDataRSA(const std::string& deviceData,
                                                  const std::string& dsPublicKey) const {
  // Optional so that the import can sit in its own try block while the key is used after it.
  std::optional<SecKey> key;
  try {
    key = importedDirectoryServerKey(dsPublicKey, false);
  } catch (const std::exception& e) {
    // A failure from the cache is printed again on each attempt. The bare throw keeps the
    // exception's original type for createTransaction(), which adds its text to the combined
    // error.
    std::cout << "RSA encryption error: " << e.what() << std::endl;
    throw;
  }
  // A failed encryption is an error, never empty device data sent as success.
  return JWEHelper().encryptDeviceDataRSA(deviceData, *key);
}

}  // namespace pelora
