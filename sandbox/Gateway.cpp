/*
 * Plays the payment gateway's side of a checkout: JSON operations enter through handle(), and the
 * web flows are served as small HTML pages. The card number selects a scripted path, which decides
 * whether a payment is approved, declined, refused or sent to a challenge. A payment that needs a
 * further step is stored with a stage, and a later request or return page finds it by transaction
 * id or session token and finishes it under a new id. The latest answer of each session is kept
 * for status queries. Public methods that touch this shared state take mutex_, and the handlers
 * behind them rely on it being held.
 */
#include "sandbox/Gateway.h"

#include "sandbox/HtmlEscape.h"
#include "sandbox/SandboxCrypto.h"

namespace pelora::sandbox {

using nlohmann::json;

namespace {

const char* kHtml = "text/html; charset=UTF-8";

// Follows the keys down nested objects. A missing key, a non-object on the way and a value that is
// not a text all give an empty string, so callers treat them alike as missing. An id sent as the
// number 2001 therefore reads as empty, while "2001" is found.
std::string textAt(const json& obj, std::initializer_list<const char*> path) {
  const json* cur = &obj;
  for (const char* key : path) {
    if (!cur->is_object()) return {};
    auto it = cur->find(key);
    if (it == cur->end()) return {};
    cur = &*it;
  }
  return cur->is_string() ? cur->get<std::string>() : std::string();
}

// Returns a pointer into `obj`, valid only while that value lives unchanged. An empty object still
// counts as present; null means that it is absent or of another type.
const json* objectAt(const json& obj, std::initializer_list<const char*> path) {
  const json* cur = &obj;
  for (const char* key : path) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return cur->is_object() ? cur : nullptr;
}

// The answer for a call that failed as a call. A payment that failed is reported by resultAnswer()
// instead, with status SUCCESS and the failure in transactionStatus.
json error(int code, const std::string& reason) {
  return {{"status", "ERROR"}, {"errCode", code}, {"reason", reason}};
}

// A JSON value written into a script element: "</" would end the element early.
std::string scriptJson(const json& value) {
  std::string text = value.dump();
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      out += "\\u003c";
    } else {
      out += text[i];
    }
  }
  return out;
}

// The last page of a web flow. Its script leaves the answer in the global variable `response`,
// where whoever hosts the page can read it.
HttpAnswer resultPage(const json& response) {
  return {200, kHtml,
          "<!DOCTYPE html><html><head><script>var response = " + scriptJson(response) +
              ";</script></head><body><p>Payment processed.</p></body></html>"};
}

// Keeps the first digit and the last four: 5555555555554444 becomes 5****4444. The length test
// also keeps size() - 4 from wrapping round for the empty card number of a wallet payment.
std::string masked(const std::string& card) {
  if (card.size() < 10) return card;
  return card.substr(0, 1) + "****" + card.substr(card.size() - 4);
}

}  // namespace

// An Acs holds a mutex and cannot be copied, so acs_ refers to the caller's object, which must
// outlive the gateway. It must also be the one that serves the challenges, since finalPayment()
// asks it for their outcomes.
Gateway::Gateway(std::string gatewayUrl, const DirectoryServer& ecDs, const DirectoryServer& rsaDs, Acs& acs)
    : gatewayUrl_(std::move(gatewayUrl)), ecDs_(ecDs), rsaDs_(rsaDs), acs_(acs) {}

std::string Gateway::newTransactionId() { return std::to_string(nextId_++); }

// initPayment() and payment() must both choose the server through here: the device data is
// encrypted for the key handed out at the start, and only the server that owns that key can
// decrypt it.
const DirectoryServer& Gateway::dsFor(CardPath path) const {
  return path == CardPath::frictionlessRsa ? rsaDs_ : ecDs_;
}

// Creates the list the first time a user is seen and returns it by reference, so deleteUpo()
// changes the stored list. Seeding happens only when the user has no entry, so a deleted method
// does not come back on the next call. The samples include a card with a past expiry date (2005)
// and a disabled one (2006).
std::vector<Gateway::Upo>& Gateway::uposFor(const std::string& userTokenId) {
  auto it = upos_.find(userTokenId);
  if (it == upos_.end()) {
    // Every new user starts with the same saved methods.
    std::vector<Upo> initial = {
        {2001, "cc_card", cardFor(CardPath::approved), "Visa ending 1111", ""},
        {2002, "cc_card", cardFor(CardPath::challengeText), "Visa ending 1000", ""},
        {2003, "cc_card", cardFor(CardPath::frictionless), "Visa ending 0036", ""},
        {2004, "apmgw_SandboxWallet", "", "Sandbox Wallet", "tester@example.com"},
        {2005, "cc_card", "5555555555554444", "Mastercard ending 4444", "", "master_card", "01", "2021"},
        {2006, "cc_card", "5555555555554444", "Disabled card", "", "master_card", "12", "2030", "disabled"},
    };
    it = upos_.emplace(userTokenId, std::move(initial)).first;
  }
  return it->second;
}

// A card number in the request wins over a saved method, which needs both its id and the user. The
// result is empty when neither gives a card, and also for a saved method that is not a card, such
// as 2004; payment() relies on this to send such a method to the redirect flow.
std::string Gateway::cardOf(const json& body) {
  std::string card = textAt(body, {"paymentOption", "card", "cardNumber"});
  if (!card.empty()) return card;
  std::string upoId = textAt(body, {"paymentOption", "userPaymentOptionId"});
  std::string user = textAt(body, {"userTokenId"});
  if (upoId.empty() || user.empty()) return {};
  for (const auto& upo : uposFor(user))
    if (std::to_string(upo.id) == upoId) return upo.cardNumber;
  return {};
}

// Checks the body, then the session, then the operation name, so an unknown operation without a
// session token is answered with 1001 and not 404. Failures reported by the handlers still go out
// with HTTP status 200.
HttpAnswer Gateway::handle(const std::string& operation, const json& body) {
  if (!body.is_object()) return {400, "application/json", error(1000, "The body is not a JSON object").dump()};
  // Held until the answer is complete, including the calls into the directory server and the ACS.
  // std::mutex is not recursive, so no handler called from here may call a public method that
  // locks it again.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string session = textAt(body, {"sessionToken"});
  json answer;
  bool known = true;
  if (session.empty()) {
    answer = error(1001, "Invalid sessionToken");
  } else if (session.rfind("expired", 0) == 0) {
    // A token that begins with "expired", such as "expired-1", plays an expired session. Another
    // non-empty token is accepted as it stands.
    answer = error(1069, "Session expired");
  } else if (operation == "initPaymentWithCardTokenization.do") {
    answer = initPayment(body);
  } else if (operation == "clientPayment.do") {
    answer = payment(body, false);
  } else if (operation == "clientAuthorize3d.do") {
    answer = payment(body, true);
  } else if (operation == "verify3d") {
    answer = verify3d(body);
  } else if (operation == "clientGetUserUPOs.do") {
    answer = userUpos(body);
  } else if (operation == "getMerchantPaymentMethods.do") {
    answer = merchantMethods(body);
  } else if (operation == "getPaymentStatus") {
    answer = paymentStatus(body);
  } else if (operation == "clientDeleteUPO.do") {
    answer = deleteUpo(body);
  } else {
    known = false;
  }
  if (!known) return {404, "application/json", error(1000, "Unknown operation " + operation).dump()};
  return {200, "application/json", answer.dump()};
}

// Opens a payment for a card and tells the client whether to use 3-D Secure 2 for it. The stored
// transaction lets a later payment name this id in relatedTransactionId and leave out the card.
json Gateway::initPayment(const json& body) {
  std::string card = cardOf(body);
  if (card.empty()) return error(1060, "Missing card details");
  CardPath path = cardPath(card);
  if (path == CardPath::tokenizationError) return error(1100, "Card tokenization refused by the sandbox");
  Transaction tx;
  tx.id = newTransactionId();
  tx.sessionToken = textAt(body, {"sessionToken"});
  tx.cardNumber = card;
  tx.kind = "init";
  tx.path = path;
  json threeD = {{"v2supported", false}};
  // Only cards on a 3-D Secure 2 path get a directory server id and key, which the client needs to
  // encrypt the device data that payment() will check.
  if (isThreeDS2(path)) {
    const DirectoryServer& ds = dsFor(path);
    threeD = {{"v2supported", true},
              {"directoryServerId", ds.id()},
              {"directoryServerPublicKey", ds.publicKeyText()},
              {"version", "2.1.0"}};
  }
  json answer = {{"status", "SUCCESS"},
                 {"sessionToken", tx.sessionToken},
                 {"transactionId", tx.id},
                 {"paymentOption",
                  {{"card",
                    {{"ccTempToken", "ccTmp_" + crypto::randomUuid()},
                     {"bin", card.substr(0, 6)},
                     {"last4Digits", card.substr(card.size() - 4)},
                     {"threeD", threeD}}}}}};
  tx.answer = answer;
  transactions_[tx.id] = tx;
  return answer;
}

// Builds the common shape of a payment answer. The top-level status says that the call worked,
// while `status` goes into transactionStatus. The gateway codes set for DECLINED and ERROR are
// defaults, which callers overwrite when they know a more exact reason.
json Gateway::resultAnswer(const Transaction& tx, const std::string& status, bool authenticate, json threeD) const {
  json card = {{"ccCardNumber", masked(tx.cardNumber)}, {"threeD", std::move(threeD)}};
  // Wallet payments have no card number, so bin and last four digits are left out for them.
  if (tx.cardNumber.size() >= 10) {
    card["bin"] = tx.cardNumber.substr(0, 6);
    card["last4Digits"] = tx.cardNumber.substr(tx.cardNumber.size() - 4);
  }
  json answer = {{"status", "SUCCESS"},
                 {"transactionStatus", status},
                 {"transactionId", tx.id},
                 {"transactionType", authenticate ? "Auth3D" : "Sale"},
                 {"sessionToken", tx.sessionToken},
                 {"paymentOption", {{"card", card}}}};
  if (status == "DECLINED") {
    answer["gwErrorCode"] = -1;
    answer["gwErrorReason"] = "Decline";
  } else if (status == "ERROR") {
    answer["gwErrorCode"] = -1100;
    answer["gwErrorReason"] = "Sandbox gateway error";
  }
  return answer;
}

// Decides a payment or, with `authenticate`, an authentication without a sale. The cases are tried
// in order: the payment after a native challenge, payments without a card, cards outside 3-D
// Secure 2, the browser flow and the native flow. Except for the payment after a challenge, each
// case fills `answer` and ends at the common storing step.
json Gateway::payment(const json& body, bool authenticate) {
  std::string related;
  if (body.contains("relatedTransactionId")) {
    const json& r = body["relatedTransactionId"];
    // The id may arrive as a text or a number. dump() turns the number 12 into "12", the form used
    // as the map key.
    related = r.is_string() ? r.get<std::string>() : r.dump();
  }
  const json* threeD = objectAt(body, {"paymentOption", "card", "threeD"});
  auto relatedTx = transactions_.find(related);
  if (!authenticate && relatedTx != transactions_.end() && relatedTx->second.stage == "challenge") {
    // The payment after a challenge repeats the payment request without its 3-D Secure block.
    if (threeD == nullptr) return finalPayment(relatedTx->second, false);
    // Nothing is stored on this refusal, so the transaction keeps its "challenge" stage and the
    // client can repeat the payment without the block.
    json refused = resultAnswer(relatedTx->second, "ERROR", false, json::object());
    refused["gwErrorReason"] = "The payment after a challenge must not carry paymentOption.card.threeD";
    return refused;
  }

  // The checkout's own payments: alternative methods, saved non-card methods, wallet tokens.
  const json* apm = objectAt(body, {"paymentOption", "alternativePaymentMethod"});
  const json* external = objectAt(body, {"paymentOption", "card", "externalToken"});
  std::string card = cardOf(body);
  // Lets a payment that follows initPayment() go without card data by taking the card from the
  // related transaction.
  if (card.empty() && relatedTx != transactions_.end()) card = relatedTx->second.cardNumber;

  Transaction tx;
  tx.id = newTransactionId();
  tx.sessionToken = textAt(body, {"sessionToken"});
  tx.kind = authenticate ? "auth" : "payment";
  tx.cardNumber = card;
  tx.path = cardPath(card);
  json answer;
  // A saved card has already been resolved to its number by cardOf(), so a saved method that gets
  // here has none, like the wallet 2004.
  if (card.empty() && (apm != nullptr || !textAt(body, {"paymentOption", "userPaymentOptionId"}).empty())) {
    answer = {{"status", "SUCCESS"},
              {"transactionStatus", "REDIRECT"},
              {"transactionId", tx.id},
              {"paymentOption",
               {{"redirectUrl", gatewayUrl_ + "/apm/redirect?sessionToken=" + tx.sessionToken}}}};
    // The approval is prepared now but parked until redirectPage() receives the provider's
    // decision. Meanwhile the session's status is the REDIRECT answer, which paymentStatus()
    // reports as pending.
    json approved = {{"status", "SUCCESS"}, {"transactionStatus", "APPROVED"}, {"transactionId", tx.id}};
    pendingRedirect_[tx.sessionToken] = approved;
  } else if (card.empty() && external != nullptr) {
    answer = resultAnswer(tx, "APPROVED", authenticate, json::object());
  } else if (card.empty()) {
    answer = resultAnswer(tx, "ERROR", authenticate, json::object());
    // Replaces the general code -1100 that resultAnswer() sets for ERROR.
    answer["gwErrorCode"] = 1060;
    answer["gwErrorReason"] = "Missing card details";
  } else if (!isThreeDS2(tx.path)) {
    // These cards need no 3-D Secure 2 data. A card that initPayment() refuses to tokenize can
    // still arrive here in a direct payment and ends as a gateway error.
    switch (tx.path) {
      case CardPath::declined: answer = resultAnswer(tx, "DECLINED", authenticate, json::object()); break;
      case CardPath::gatewayError:
      case CardPath::tokenizationError: answer = resultAnswer(tx, "ERROR", authenticate, json::object()); break;
      case CardPath::threeDS1:
        answer = resultAnswer(tx, "REDIRECT", authenticate,
                              {{"acsUrl", gatewayUrl_ + "/acs/3ds1"},
                               {"paRequest", "PAREQ." + crypto::base64UrlEncode(tx.id)}});
        // The stage tells returnPage() which kind of result to expect, and lastWebTransaction_
        // lets it find the transaction, as a returning page brings only the session token.
        tx.stage = "3ds1";
        lastWebTransaction_[tx.sessionToken] = tx.id;
        break;
      default: answer = resultAnswer(tx, "APPROVED", authenticate, json::object()); break;
    }
  } else if (threeD == nullptr) {
    answer = resultAnswer(tx, "ERROR", authenticate, json::object());
    answer["gwErrorReason"] = "3-D Secure 2 data missing from the request";
  } else if (textAt(*threeD, {"platformType"}) == "02") {
    // Browser flow (the kit's forced web challenge).
    std::string notification = textAt(*threeD, {"notificationURL"});
    // The ACS needs the notification address to send its result to, so the request is turned down
    // before a challenge is opened.
    if (notification.empty() || objectAt(*threeD, {"browserDetails"}) == nullptr) {
      answer = resultAnswer(tx, "ERROR", authenticate, json::object());
      answer["gwErrorReason"] = "notificationURL or browserDetails missing";
    } else if (isChallenge(tx.path)) {
      auto start = acs_.startBrowser(notification);
      tx.stage = "browser";
      // Kept so that returnPage() can check that the CRes it receives belongs to this challenge.
      tx.acsTransID = start.acsTransID;
      tx.dsTransID = start.dsTransID;
      lastWebTransaction_[tx.sessionToken] = tx.id;
      answer = resultAnswer(tx, "REDIRECT", authenticate,
                            {{"acsUrl", gatewayUrl_ + "/acs/browser"},
                             {"cReq", start.cReq},
                             {"dsTransID", start.dsTransID},
                             {"acsTransID", start.acsTransID},
                             {"version", "2.1.0"}});
    } else {
      // Without a challenge the result is final at once: only the frictionlessDeclined path
      // declines, and the other paths that get here are approved.
      bool declined = tx.path == CardPath::frictionlessDeclined;
      answer = resultAnswer(tx, declined ? "DECLINED" : "APPROVED", authenticate,
                            {{"eci", declined ? "07" : "05"}, {"isLiabilityOnIssuer", !declined}});
    }
  } else {
    // Native flow: the DS decrypts the device data, the ACS opens the challenge.
    const json* sdk = objectAt(*threeD, {"sdk"});
    std::string missing;
    // Collects all missing fields at once, giving for example "threeD.sdk lacks encData,appID".
    // Each field must be a non-empty text, so the ephemeral key has to come as JSON text and not
    // as an object. Without an sdk object all six are listed.
    for (const char* key : {"transID", "encData", "ephemPubKey", "referenceNumber", "appID", "messageVersion"})
      if (sdk == nullptr || textAt(*sdk, {key}).empty()) missing += std::string(missing.empty() ? "" : ",") + key;
    if (!missing.empty()) {
      answer = resultAnswer(tx, "ERROR", authenticate, json::object());
      answer["gwErrorReason"] = "threeD.sdk lacks " + missing;
    } else {
      const DirectoryServer& ds = dsFor(tx.path);
      DeviceDataCheck check = ds.check(textAt(*sdk, {"encData"}));
      bool deviceDataOk = check.ok();
      // Copied before the check is moved into the record below, because the problem list goes with
      // it.
      std::string firstProblem = deviceDataOk ? std::string() : check.problems.front();
      checks_.push_back(std::move(check));
      // Drops the oldest record once there are more than kKept. Passed and failed checks are both
      // recorded.
      if (checks_.size() > kKept) checks_.pop_front();
      if (!deviceDataOk) {
        answer = resultAnswer(tx, "ERROR", authenticate, json::object());
        answer["gwErrorReason"] = "The directory server rejected the device data: " + firstProblem;
      } else if (!isChallenge(tx.path)) {
        bool declined = tx.path == CardPath::frictionlessDeclined;
        answer = resultAnswer(tx, declined ? "DECLINED" : "APPROVED", authenticate,
                              {{"eci", declined ? "07" : "05"},
                               {"cavv", declined ? "" : "AAABBBCCCDDDEEEFFF000111222="},
                               {"dsTransID", crypto::randomUuid()},
                               {"isLiabilityOnIssuer", !declined},
                               {"threeDReasonId", ""},
                               {"challengePreferenceReason", "frictionless"}});
      } else {
        json epk = (*sdk)["ephemPubKey"];
        // Parsing without exceptions gives a discarded value for bad JSON. It goes on to
        // startNative(), which throws on unusable SDK data, so bad JSON and a bad key take the
        // same way out.
        if (epk.is_string()) epk = json::parse(epk.get<std::string>(), nullptr, false);
        try {
          auto start = acs_.startNative(ds, epk, textAt(*sdk, {"referenceNumber"}), textAt(*sdk, {"transID"}),
                                        acsUiType(tx.path));
          // Set only after the ACS has accepted the data: if startNative() throws, the stage stays
          // unset and no later payment can pass as the one after a challenge.
          tx.stage = "challenge";
          tx.acsTransID = start.acsTransID;
          tx.dsTransID = start.dsTransID;
          answer = resultAnswer(tx, "REDIRECT", authenticate,
                                {{"dsTransID", start.dsTransID},
                                 {"acsTransID", start.acsTransID},
                                 {"acsChallengeMandated", "Y"},
                                 {"version", "2.1.0"},
                                 {"sdk", {{"acsSignedContent", start.acsSignedContent}}}});
        } catch (const std::exception& e) {
          answer = resultAnswer(tx, "ERROR", authenticate, json::object());
          answer["gwErrorReason"] = std::string("The ACS refused the SDK data: ") + e.what();
        }
      }
    }
  }
  // Refused payments are stored as well. The transaction can then be named as a related one, and
  // the session's status shows the latest answer, replacing an earlier one.
  tx.answer = answer;
  transactions_[tx.id] = tx;
  sessionStatus_[tx.sessionToken] = answer;
  return answer;
}

// Turns the ACS's verdict on a challenge into a payment result: "Y" approves, "N" declines, and an
// empty outcome means that the challenge was not completed. The result is a new transaction copied
// from the challenged one, so it keeps card and session but has its own id.
json Gateway::finalPayment(const Transaction& challenged, bool authenticate) {
  std::string outcome = acs_.outcome(challenged.acsTransID);
  Transaction tx = challenged;
  tx.id = newTransactionId();
  tx.kind = authenticate ? "auth" : "payment";
  tx.stage = "done";
  json answer;
  if (outcome == "Y") {
    answer = resultAnswer(tx, "APPROVED", authenticate,
                          {{"eci", "05"},
                           {"cavv", "AAABBBCCCDDDEEEFFF000111222="},
                           {"dsTransID", challenged.dsTransID},
                           {"isLiabilityOnIssuer", true}});
  } else if (outcome == "N") {
    answer = resultAnswer(tx, "DECLINED", authenticate, {{"eci", "07"}, {"dsTransID", challenged.dsTransID}});
    answer["gwErrorReason"] = "3-D Secure authentication failed";
  } else {
    answer = resultAnswer(tx, "ERROR", authenticate, json::object());
    answer["gwErrorCode"] = -1140;
    answer["gwErrorReason"] = "3-D Secure authentication not completed";
  }
  // Closes the challenged transaction whatever the outcome. A second clientPayment.do that names
  // it is then handled as a new payment: it takes over the card and, without a threeD block, ends
  // with "3-D Secure 2 data missing from the request".
  transactions_[challenged.id].stage = "done";
  tx.answer = answer;
  transactions_[tx.id] = tx;
  sessionStatus_[tx.sessionToken] = answer;
  return answer;
}

// Completes an authentication once its challenge is over, as payment() does for a sale. payment()
// gives kind "auth" to clientAuthorize3d.do, so ids from initPayment() or from a sale are refused
// here.
json Gateway::verify3d(const json& body) {
  std::string related;
  if (body.contains("relatedTransactionId")) {
    const json& r = body["relatedTransactionId"];
    related = r.is_string() ? r.get<std::string>() : r.dump();
  }
  auto it = transactions_.find(related);
  if (it == transactions_.end() || it->second.kind != "auth")
    return error(1001, "relatedTransactionId names no authentication");
  json answer = finalPayment(it->second, true);
  return answer;
}

json Gateway::userUpos(const json& body) {
  // The checkout's list request names no user: its session stands for the user it was opened for.
  std::string user = textAt(body, {"userTokenId"});
  // The session token then serves as the user's key, so such a session gets a list of its own,
  // seeded by uposFor().
  if (user.empty()) user = textAt(body, {"sessionToken"});
  json methods = json::array();
  for (const auto& upo : uposFor(user)) {
    json data;
    // Card methods carry masked card data; the others carry only an email address.
    if (upo.method == "cc_card") {
      data = {{"ccCardNumber", masked(upo.cardNumber)},
              {"ccExpMonth", upo.expMonth},
              {"ccExpYear", upo.expYear},
              {"ccNameOnCard", "Sandbox Tester"},
              {"brand", upo.brand}};
    } else {
      data = {{"email", upo.email}};
    }
    methods.push_back({{"userPaymentOptionId", upo.id},
                       {"paymentMethodName", upo.method},
                       {"upoStatus", upo.status},
                       {"upoName", upo.name},
                       {"upoData", data}});
  }
  return {{"status", "SUCCESS"}, {"paymentMethods", methods}};
}

json Gateway::merchantMethods(const json&) {
  // Display texts are lists with one entry per language, here English only. json::array makes sure
  // that the single entry stays inside a list.
  auto caption = [](const std::string& text) { return json::array({{{"language", "en"}, {"message", text}}}); };
  // Logo addresses come in the gateway's svg form; the kit asks for the png next to each.
  auto logo = [this](const std::string& name) { return gatewayUrl_ + "/logos/svg/solid_white/" + name + ".svg"; };
  json methods = json::array();
  methods.push_back({{"paymentMethod", "cc_card"}, {"paymentMethodDisplayName", caption("Credit card")},
                     {"logoURL", logo("default_cc_card")}, {"fields", json::array()}});
  methods.push_back({{"paymentMethod", "apmgw_SandboxWallet"},
                     {"paymentMethodDisplayName", caption("Sandbox Wallet")},
                     {"logoURL", logo("sandbox_wallet")},
                     {"fields", json::array()}});
  // Every field kind: free text, a text with list values (a picker), and a kind that gets no input box (sent
  // empty).
  methods.push_back(
      {{"paymentMethod", "apmgw_SandboxBank"},
       {"paymentMethodDisplayName", caption("Sandbox Bank transfer")},
       {"fields",
        json::array({{{"name", "iban"}, {"type", "text"}, {"caption", caption("IBAN")}},
                     {{"name", "bank"},
                      {"type", "text"},
                      {"caption", caption("Bank")},
                      {"listValues", json::array({{{"code", "SBX1"}, {"caption", "Sandbox Savings"}},
                                                  {{"code", "SBX2"}, {"caption", "Sandbox Credit Union"}}})}},
                     {{"name", "reference"}, {"type", "hidden"}, {"caption", caption("Reference")}}})}});
  // This entry, the bank transfer above and Apple Pay below have no logoURL, so a client has to
  // cope with its absence.
  methods.push_back({{"paymentMethod", "altgw_ACH"},
                     {"paymentMethodDisplayName", caption("ACH")},
                     {"fields", json::array({{{"name", "accountNumber"}, {"type", "text"}, {"caption",
                                                                                              caption("Account")}}})}});
  methods.push_back({{"paymentMethod", "zqv_ApplePay"}, {"paymentMethodDisplayName", caption("Apple Pay")},
                     {"fields", json::array()}});
  methods.push_back({{"paymentMethod", "zqv_GooglePay"}, {"paymentMethodDisplayName", caption("Google Pay")},
                     {"logoURL", logo("google_pay")}, {"fields", json::array()}});
  return {{"status", "SUCCESS"}, {"paymentMethods", methods}};
}

// An unknown session and a pending payment both give 9072, so a client can keep asking until
// another answer comes. Results of the 3-D Secure 1 flow have no transactionStatus; the empty
// default lets them through as finished.
json Gateway::paymentStatus(const json& body) {
  auto it = sessionStatus_.find(textAt(body, {"sessionToken"}));
  if (it == sessionStatus_.end()) return error(9072, "No payment status for this session yet");
  json answer = it->second;
  if (answer.value("transactionStatus", "") == "REDIRECT") return error(9072, "The payment is still pending");
  return answer;
}

// Removes the method from the stored list, so userUpos() and cardOf() no longer find it for this
// user. Deleting the same id again gives 1101.
json Gateway::deleteUpo(const json& body) {
  std::string user = textAt(body, {"userTokenId"});
  std::string id = textAt(body, {"userPaymentOptionId"});
  if (user.empty()) return error(1001, "Missing userTokenId");
  auto& list = uposFor(user);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (std::to_string(it->id) == id) {
      // erase() invalidates the iterator, so the loop has to be left straight away.
      list.erase(it);
      return {{"status", "SUCCESS"}};
    }
  }
  return error(1101, "userPaymentOptionId not found");
}

// Handles the browser's return from a web challenge. paymentResult.do only shows the result
// already stored for the session. The other pages read the challenge result from the posted form,
// close the transaction and store the final answer under a new id.
HttpAnswer Gateway::returnPage(const std::string& page, const std::string& sessionToken, const json& form) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (page == "paymentResult.do") {
    auto it = sessionStatus_.find(sessionToken);
    if (it == sessionStatus_.end()) return {404, kHtml, "<html><body>No result</body></html>"};
    return resultPage(it->second);
  }
  auto web = lastWebTransaction_.find(sessionToken);
  // The id is checked with count() first because the subscript below would create an empty
  // transaction for an unknown one.
  if (web == lastWebTransaction_.end() || !transactions_.count(web->second))
    return {404, kHtml, "<html><body>No 3-D Secure transaction for this session</body></html>"};
  Transaction& tx = transactions_[web->second];
  // Read before the stage is overwritten with "done" below, since it decides which form field is
  // read and which shape the answer has.
  bool threeDS2 = tx.stage == "browser";
  std::string outcome;
  if (threeDS2) {
    // The outcome stays empty when the CRes does not decode, is not a JSON object or carries the
    // acsTransID of another challenge. An empty outcome becomes ERROR below and not a decline.
    auto cres = crypto::base64UrlDecode(form.value("cres", ""));
    json c = cres ? json::parse(*cres, nullptr, false) : json();
    outcome = c.is_object() && c.value("acsTransID", "") == tx.acsTransID ? c.value("transStatus", "") : "";
  } else {
    std::string pares = form.value("PaRes", "");
    // threeDS1Submit() writes "PARES.Y." or "PARES.N." in front of the request text. Only the
    // first seven characters are compared here: "PARES.Y" gives "Y", other text gives "N", and a
    // missing PaRes gives an empty outcome.
    outcome = pares.rfind("PARES.Y", 0) == 0 ? "Y" : pares.empty() ? "" : "N";
  }
  tx.webOutcome = outcome;
  tx.stage = "done";
  bool authenticate = page == "completeVerify3d.do";
  // Copied after the outcome and stage are set, so the final transaction carries both and differs
  // only in its id and answer.
  Transaction final = tx;
  final.id = newTransactionId();
  std::string status = outcome == "Y" ? "APPROVED" : outcome == "N" ? "DECLINED" : "ERROR";
  json response;
  // The two flows answer in different shapes: 3-D Secure 2 uses transactionStatus, while 3-D
  // Secure 1 uses result with errCode and errorDescription.
  if (threeDS2) {
    response = {{"transactionStatus", status}, {"transactionId", final.id}};
    if (outcome == "Y")
      response.update({{"eci", "05"}, {"cavv", "AAABBBCCCDDDEEEFFF000111222="}, {"dsTransID", tx.dsTransID},
                       {"isLiabilityOnIssuer", true}});
  } else {
    response = {{"result", status}, {"transactionId", final.id}};
    if (outcome != "Y") {
      response["errCode"] = outcome == "N" ? -1 : -1140;
      response["errorDescription"] = outcome == "N" ? "Decline" : "3-D Secure authentication not completed";
    }
  }
  if (tx.cardNumber.size() >= 10) {
    response["bin"] = tx.cardNumber.substr(0, 6);
    response["last4Digits"] = tx.cardNumber.substr(tx.cardNumber.size() - 4);
  }
  final.answer = response;
  transactions_[final.id] = final;
  // Must happen before the page goes out, because paymentResult.do and getPaymentStatus read the
  // result from here.
  sessionStatus_[sessionToken] = response;
  if (authenticate) return resultPage(response);
  // A payment's result is read from the page that follows the return page.
  std::string next = gatewayUrl_ + "/zqv/api/threeDSecure/paymentResult.do?sessionToken=" + sessionToken;
  return {200, kHtml,
          "<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0;url=" + htmlEscape(next) +
              "\"></head><body><p>Completing the payment...</p></body></html>"};
}

// The bank's page of the 3-D Secure 1 flow. It passes TermUrl, MD and PaReq on as hidden fields,
// so threeDS1Submit() gets them back from the browser and the gateway stores nothing. With no
// shared records involved, neither method takes the lock.
HttpAnswer Gateway::threeDS1Page(const json& form) {
  std::string termUrl = form.value("TermUrl", "");
  // Only the sandbox's own return pages are posted to.
  if (termUrl.rfind(gatewayUrl_ + "/", 0) != 0) return {400, kHtml, "<html><body>Bad TermUrl</body></html>"};
  std::string html = "<!DOCTYPE html><html><body><h3>Sandbox Bank (3-D Secure 1)</h3>"
                     "<p>Enter the password 1234.</p><form method=\"post\" action=\"" +
                     htmlEscape(gatewayUrl_) + "/acs/3ds1/submit\">"
                     "<input type=\"hidden\" name=\"TermUrl\" value=\"" + htmlEscape(termUrl) + "\">"
                     "<input type=\"hidden\" name=\"MD\" value=\"" + htmlEscape(form.value("MD", "")) + "\">"
                     "<input type=\"hidden\" name=\"PaReq\" value=\"" + htmlEscape(form.value("PaReq", "")) + "\">"
                     "<input name=\"password\" type=\"password\"><button type=\"submit\">Submit</button>"
                     "</form></body></html>";
  return {200, kHtml, html};
}

HttpAnswer Gateway::threeDS1Submit(const json& form) {
  std::string termUrl = form.value("TermUrl", "");
  // Checked again because the value comes back from the browser's form. The slash at the end of
  // the prefix matters: without it, a longer host name or port that merely starts with the
  // gateway's address would match.
  if (termUrl.rfind(gatewayUrl_ + "/", 0) != 0) return {400, kHtml, "<html><body>Bad TermUrl</body></html>"};
  // The verdict travels inside the PaRes itself, in front of the unchanged PaReq: the right
  // password gives "PARES.Y.PAREQ." and the encoded id. returnPage() reads it from there.
  std::string pares = form.value("password", "") == kChallengeOtp ? "PARES.Y." : "PARES.N.";
  pares += form.value("PaReq", "");
  // The page submits itself on loading, which carries PaRes and MD to the return page by a browser
  // post without another click.
  std::string html = "<!DOCTYPE html><html><body onload=\"document.forms[0].submit()\"><form method=\"post\" "
                     "action=\"" + htmlEscape(termUrl) + "\"><input type=\"hidden\" name=\"PaRes\" value=\"" +
                     htmlEscape(pares) + "\"><input type=\"hidden\" name=\"MD\" value=\"" +
                     htmlEscape(form.value("MD", "")) + "\"></form></body></html>";
  return {200, kHtml, html};
}

// The provider's page of the redirect flow. A decision other than "decline" approves. It replaces
// the session's REDIRECT status, so getPaymentStatus stops reporting the payment as pending.
HttpAnswer Gateway::redirectPage(const std::string& sessionToken, const std::string& decision) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = pendingRedirect_.find(sessionToken);
  if (it == pendingRedirect_.end()) return {404, kHtml, "<html><body>No pending payment</body></html>"};
  json answer = it->second;
  if (decision == "decline") {
    answer["transactionStatus"] = "DECLINED";
    answer["gwErrorCode"] = -1;
    answer["gwErrorReason"] = "Declined by the provider";
  }
  sessionStatus_[sessionToken] = answer;
  // Each pending payment can be decided once; loading the page again gives 404. The answer was
  // copied above, so it outlives the entry.
  pendingRedirect_.erase(it);
  std::string close = gatewayUrl_ + "/autoclose.html";
  return {200, kHtml,
          "<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0;url=" + htmlEscape(close) +
              "\"></head><body><p>Payment " + (decision == "decline" ? std::string("declined") : std::string("approved")) +
              " by the provider.</p></body></html>"};
}

// Returns a copy made under the lock, so the caller can go through it while new payments add
// records.
std::vector<DeviceDataCheck> Gateway::deviceDataChecks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {checks_.begin(), checks_.end()};
}

// Forgets only the device-data checks. Transactions, session results and saved methods stay, so
// payments in progress are not disturbed.
void Gateway::clearRecords() {
  std::lock_guard<std::mutex> lock(mutex_);
  checks_.clear();
}

}  // namespace pelora::sandbox
