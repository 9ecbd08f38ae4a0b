// The sandbox's payment gateway: the eight JSON operations under "/zqv/api/v1/" and the 3-D Secure return pages
// under "/zqv/api". The card number of each request picks the path (see TestCards.h); transactions, saved payment
// methods per user and the last payment status per session are kept in memory. Thread-safe.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sandbox/Acs.h"
#include "sandbox/BoundedMap.h"
#include "sandbox/DirectoryServer.h"
#include "sandbox/TestCards.h"

namespace pelora::sandbox {

class Gateway {
 public:
  Gateway(std::string gatewayUrl, const DirectoryServer& ecDs, const DirectoryServer& rsaDs, Acs& acs);

  // One JSON operation ("clientPayment.do", ...). Unknown operations answer 404.
  HttpAnswer handle(const std::string& operation, const nlohmann::json& body);
  // The return pages: "completePayment.do", "completeVerify3d.do" and the result page that follows a payment's.
  HttpAnswer returnPage(const std::string& page, const std::string& sessionToken, const nlohmann::json& form);
  // The 3-D Secure 1 ACS page and its submit.
  HttpAnswer threeDS1Page(const nlohmann::json& form);
  HttpAnswer threeDS1Submit(const nlohmann::json& form);
  // The alternative-method provider page and its completion.
  // `decision` "decline": the person declines on the provider's page; anything else approves.
  HttpAnswer redirectPage(const std::string& sessionToken, const std::string& decision = {});

  std::vector<DeviceDataCheck> deviceDataChecks() const;
  void clearRecords();

 private:
  struct Transaction {
    std::string id, sessionToken, cardNumber, kind;  // kind: "init", "payment", "auth"
    CardPath path = CardPath::approved;
    std::string stage;  // "", "challenge", "browser", "3ds1", "done"
    std::string acsTransID, dsTransID;
    std::string webOutcome;  // "Y"/"N" once a web challenge ended
    nlohmann::json answer;
  };
  struct Upo {
    long long id;
    std::string method, cardNumber, name, email;
    std::string brand = "visa", expMonth = "12", expYear = "2030", status = "enabled";
  };

  nlohmann::json initPayment(const nlohmann::json& body);
  nlohmann::json payment(const nlohmann::json& body, bool authenticate);
  nlohmann::json finalPayment(const Transaction& challenged, bool authenticate);
  nlohmann::json verify3d(const nlohmann::json& body);
  nlohmann::json userUpos(const nlohmann::json& body);
  nlohmann::json merchantMethods(const nlohmann::json& body);
  nlohmann::json paymentStatus(const nlohmann::json& body);
  nlohmann::json deleteUpo(const nlohmann::json& body);
  nlohmann::json resultAnswer(const Transaction& tx, const std::string& status, bool authenticate,
                              nlohmann::json threeD) const;
  std::vector<Upo>& uposFor(const std::string& userTokenId);
  std::string newTransactionId();
  const DirectoryServer& dsFor(CardPath path) const;
  std::string cardOf(const nlohmann::json& body);

  std::string gatewayUrl_;
  const DirectoryServer& ecDs_;
  const DirectoryServer& rsaDs_;
  Acs& acs_;
  mutable std::mutex mutex_;
  long long nextId_ = 711000000001;
  // What it remembers is bounded: the newest payments, sessions and users (far more than any test keeps in flight).
  static constexpr std::size_t kKept = 1024;
  BoundedMap<std::string, Transaction> transactions_{kKept};
  BoundedMap<std::string, std::vector<Upo>> upos_{kKept};
  BoundedMap<std::string, std::string> lastWebTransaction_{kKept};  // session token -> transaction awaiting a web result
  BoundedMap<std::string, nlohmann::json> sessionStatus_{kKept};    // session token -> last payment answer
  BoundedMap<std::string, nlohmann::json> pendingRedirect_{kKept};  // session token -> answer once the provider page ran
  std::deque<DeviceDataCheck> checks_;  // the newest kKept
};

}  // namespace pelora::sandbox
