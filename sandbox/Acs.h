// The sandbox's access control server. Native challenges: it signs the ACS signed content with the DS-anchored
// chain, derives the challenge key from the SDK's ephemeral key, decrypts and checks every CReq (header, identifiers,
// counters, answer fields) and answers CRes JWEs, or misbehaves as scripted. Browser challenges (3-D Secure 1 and the
// forced web flow) are small HTML pages. Thread-safe.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sandbox/BoundedMap.h"
#include "sandbox/DirectoryServer.h"
#include "sandbox/Sandbox.h"

namespace pelora::sandbox {

struct HttpAnswer {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::chrono::milliseconds delay{0};
};

class Acs {
 public:
  Acs(std::string challengeUrl, std::string browserUrl);

  struct NativeStart {
    std::string acsTransID, dsTransID, acsSignedContent;
  };
  // Opens a native challenge for the SDK's ephemeral key (a JWK) and reference number. Throws std::runtime_error
  // when the SDK data is unusable.
  NativeStart startNative(const DirectoryServer& ds, const nlohmann::json& sdkEphemPubKey,
                          const std::string& referenceNumber, const std::string& sdkTransID,
                          const std::string& acsUiType);

  struct BrowserStart {
    std::string acsTransID, dsTransID, cReq;  // cReq: base64url JSON for the form post
  };
  BrowserStart startBrowser(const std::string& notificationUrl);

  // A message posted to the challenge URL: a CReq ("application/jose") or an EMV error message (JSON).
  HttpAnswer handleMessage(const std::string& contentType, const std::string& body);
  // The forced-web pages: the form posted with "creq", and the page's own submit.
  HttpAnswer browserPage(const std::string& creq);
  HttpAnswer browserSubmit(const std::string& acsTransID, const std::string& otp);

  std::vector<AcsEvent> events() const;
  void clearEvents();
  void setMisbehaviour(AcsMisbehaviour m);
  std::string outcome(const std::string& acsTransID) const;  // "Y", "N" or ""

 private:
  struct Session {
    std::string acsTransID, dsTransID, sdkTransID, uiType, cek, notificationUrl;
    bool browser = false;
    int received = 0;        // CReqs received
    int lastAcsCounter = -1; // counter of the last CRes sent
    int wrongTries = 0;
    bool finished = false;
    std::string outcome;
  };

  nlohmann::json intermediateCRes(const Session& s, const std::string& note) const;
  void record(const std::string& id, const std::string& kind, nlohmann::json message, std::string note = {});
  HttpAnswer errorAnswer(const Session* s, const nlohmann::json& creq, const std::string& code,
                         const std::string& description, const std::string& detail);

  std::string challengeUrl_, browserUrl_;
  mutable std::mutex mutex_;
  // Bounded: the newest challenges and events (far more than any test keeps in flight).
  static constexpr std::size_t kKept = 1024;
  BoundedMap<std::string, Session> sessions_{kKept};
  std::deque<AcsEvent> events_;  // the newest 4 * kKept
  AcsMisbehaviour misbehaviour_;
};

}  // namespace pelora::sandbox
