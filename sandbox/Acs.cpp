/*
 * Plays the bank's side of a card payment challenge for tests, over an encrypted app channel or a
 * browser page. startNative and startBrowser each open a session keyed by acsTransID. An app then
 * sends encrypted messages to handleMessage, which checks them, picks the next screen or the
 * result and may spoil the answer as scripted; a browser goes through browserPage and then
 * browserSubmit. Sessions, the event log and the scripted misbehaviour share one mutex, and the
 * log and outcome can be read at any time.
 */
#include "sandbox/Acs.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "sandbox/HtmlEscape.h"
#include "sandbox/TestCards.h"

namespace pelora::sandbox {

using namespace crypto;

namespace {

const char* kJose = "application/jose; charset=UTF-8";
// Stamped on outgoing messages and also demanded of each CReq by exact comparison, so changing it
// changes what the sandbox accepts.
const char* kMessageVersion = "2.1.0";

// Pads to at least three digits: 7 becomes "007". A value of 1000 would give four digits, which
// readCounter refuses.
std::string counterText(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", value);
  return buf;
}

// Reads "000".."999"; -1 for anything else.
int readCounter(const nlohmann::json& v) {
  if (!v.is_string()) return -1;
  const std::string& s = v.get_ref<const std::string&>();
  // The length and digit tests come first so that stoi can neither throw nor overflow. "7" and
  // "+07" both give -1, which never equals a message index and so ends in the counter mismatch
  // answer.
  if (s.size() != 3 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return -1;
  return std::stoi(s);
}

// A missing key and a value of another type both come back as empty text, so callers can compare
// directly without a type check or an exception.
std::string textOf(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The field name matters: submitting by GET yields a query such as otp=1234, and handleMessage
// looks for that "otp=" prefix in challengeHTMLDataEntry. Rename one and the other must follow.
const char* kHtmlChallenge =
    "<!DOCTYPE html><html><head><meta name=\"viewport\" content=\"width=device-width\"></head><body>"
    "<h3>Sandbox Bank</h3><p>Enter the code 1234 to approve the payment.</p>"
    "<form action=\"HTTPS://EMV3DS/challenge\" method=\"get\">"
    "<input name=\"otp\" type=\"text\" autocomplete=\"one-time-code\"><button type=\"submit\">Submit</button>"
    "</form></body></html>";

// The hostile contents of an intermediate CRes (see AcsFault).
void addHostileContent(AcsFault fault, nlohmann::json& cres) {
  // Turns whatever screen was built into a single choice, so that the choices set afterwards
  // belong to its type. Only the message changes; the session keeps its own uiType, and the next
  // answer is still judged by that.
  auto selectChallenge = [&cres] {
    cres["acsUiType"] = "02";
    cres["challengeInfoLabel"] = "Where shall we send your code?";
    cres["submitAuthenticationLabel"] = "Continue";
  };
  switch (fault) {
    case AcsFault::manyChoices: {
      selectChallenge();
      nlohmann::json choices = nlohmann::json::array();
      // Each choice is an object of its own with one key, c0 up to c27742, because the array keeps
      // their order.
      for (int i = 0; i < 27743; ++i) choices.push_back({{"c" + std::to_string(i), "Choice " + std::to_string(i)}});
      cres["challengeSelectInfo"] = std::move(choices);
      break;
    }
    case AcsFault::emptyChoice:
      selectChallenge();
      // The second entry is an object with no members: a choice with neither a key to send back
      // nor a text to show.
      cres["challengeSelectInfo"] = {{{"phone", "Mobile ending in 42"}}, nlohmann::json::object()};
      break;
    case AcsFault::longTexts: {
      // The sentence is 33 characters long, so the loop stops after 3031 rounds at 100,023
      // characters. Set in seven fields, that makes about 700 KB of text in one message.
      std::string text;
      while (text.size() < 100 * 1000) text += "Sandbox Bank asks you to verify. ";
      for (const char* key : {"challengeInfoHeader", "challengeInfoLabel", "challengeInfoText", "challengeAddInfo",
                              "whyInfoLabel", "whyInfoText", "expandInfoText"}) {
        cres[key] = text;
      }
      break;
    }
    case AcsFault::oversized:
      // One field of 1,200,000 characters. The screen type stays as it was, unlike in the cases
      // that call selectChallenge.
      cres["challengeInfoText"] = std::string(1200 * 1000, 'W');
      break;
    default:
      break;
  }
}

}  // namespace

Acs::Acs(std::string challengeUrl, std::string browserUrl)
    : challengeUrl_(std::move(challengeUrl)), browserUrl_(std::move(browserUrl)) {}

// Opens an app challenge: agrees a key with the SDK, signs the content the SDK needs to answer,
// and files the session. The SDK later names the session by sending acsTransID as the kid of its
// messages. A bad key throws before anything is stored.
Acs::NativeStart Acs::startNative(const DirectoryServer& ds, const nlohmann::json& sdkEphemPubKey,
                                  const std::string& referenceNumber, const std::string& sdkTransID,
                                  const std::string& acsUiType) {
  PKey sdkKey = ecPublicKeyFromJwk(sdkEphemPubKey);  // throws on a bad key
  // A new key pair for each challenge. The session keeps only the key derived from it.
  PKey acsEphemeral = generateEcKey();
  Session s;
  s.acsTransID = randomUuid();
  s.dsTransID = randomUuid();
  s.sdkTransID = sdkTransID;
  s.uiType = acsUiType;
  // The challenge key: ECDH with the SDK's key, Concat KDF with the reference number as raw PartyVInfo.
  s.cek = concatKdfSha256(ecdhSharedSecret(acsEphemeral, sdkKey), 256, "", referenceNumber);

  // The signature covers both public keys and the address, so a change to one of them on the way
  // makes verification fail.
  nlohmann::json payload = {
      {"acsEphemPubKey", ecPublicJwk(acsEphemeral)}, {"sdkEphemPubKey", sdkEphemPubKey}, {"acsURL", challengeUrl_}};
  nlohmann::json x5c = nlohmann::json::array();
  // Entries of x5c are standard base64 of the DER bytes, not the base64url used elsewhere in JOSE.
  for (const auto& cert : ds.acsChain()) x5c.push_back(base64Encode(certificateDer(cert)));
  // The algorithm must follow the type of the signing key: ES256 for an EC key, PS256 otherwise.
  nlohmann::json header = {{"alg", isEcKey(ds.acsSigningKey()) ? "ES256" : "PS256"}, {"x5c", x5c}};
  // Built before the session is moved into the map, since it copies the ids out of it.
  NativeStart start{s.acsTransID, s.dsTransID, signJws(header, payload.dump(), ds.acsSigningKey())};
  // Key agreement and signing touch no shared state, so the lock is taken only for storing the
  // session.
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_[s.acsTransID] = std::move(s);
  return start;
}

// Opens a browser challenge, which has no encryption key. The encoded creq is what the browser
// later posts to browserPage, and the browser flag makes handleMessage refuse this id as a kid.
Acs::BrowserStart Acs::startBrowser(const std::string& notificationUrl) {
  Session s;
  s.acsTransID = randomUuid();
  s.dsTransID = randomUuid();
  s.browser = true;
  s.uiType = "01";
  s.notificationUrl = notificationUrl;
  nlohmann::json creq = {{"threeDSServerTransID", s.dsTransID}, {"acsTransID", s.acsTransID},
                         {"challengeWindowSize", "05"},        {"messageType", "CReq"},
                         {"messageVersion", kMessageVersion}};
  BrowserStart start{s.acsTransID, s.dsTransID, base64UrlEncode(creq.dump())};
  std::lock_guard<std::mutex> lock(mutex_);
  sessions_[s.acsTransID] = std::move(s);
  return start;
}

// The caller must already hold mutex_; locking here as well would deadlock, as a std::mutex is not
// recursive. Each call adds one event and drops at most one, the oldest, so the log never exceeds
// 4 * kKept.
void Acs::record(const std::string& id, const std::string& kind, nlohmann::json message, std::string note) {
  events_.push_back({id, kind, std::move(message), std::move(note)});
  if (events_.size() > 4 * kKept) events_.pop_front();
}

// Builds a screen without ids, message type or counter, which handleMessage adds. The note is
// shown only by type "01", where it replaces the usual prompt; the other types ignore it.
nlohmann::json Acs::intermediateCRes(const Session& s, const std::string& note) const {
  nlohmann::json c = {{"challengeCompletionInd", "N"},
                      {"acsUiType", s.uiType},
                      {"challengeInfoHeader", "Sandbox Bank verification"},
                      {"whyInfoLabel", "Why am I asked for this?"},
                      {"whyInfoText", "Your bank checks that it is really you who pays."},
                      {"expandInfoLabel", "Need help?"},
                      {"expandInfoText", "This is the Pelora sandbox. No real bank is involved."}};
  if (s.uiType == "01") {
    c["challengeInfoLabel"] = "One-time code";
    c["challengeInfoText"] = note.empty() ? "Enter the code 1234 that we sent to your phone ending in 42." : note;
    c["submitAuthenticationLabel"] = "Submit";
    c["resendInformationLabel"] = "Send a new code";
    if (!note.empty()) c["challengeInfoTextIndicator"] = "Y";
  } else if (s.uiType == "02") {
    c["challengeInfoLabel"] = "Where shall we send your code?";
    c["challengeInfoText"] = "Choose how to confirm this payment.";
    c["submitAuthenticationLabel"] = "Continue";
    // The depth of the braces matters: it makes an array of objects with one key each. With one
    // level less the library would build a single object holding both keys.
    c["challengeSelectInfo"] = {{{"phone", "Mobile ending in 42"}}, {{"email", "E-mail t***@example.com"}}};
  } else if (s.uiType == "03") {
    c["challengeInfoLabel"] = "Which of these are true?";
    c["challengeInfoText"] = "Tick the statements that describe you.";
    c["submitAuthenticationLabel"] = "Submit";
    // handleMessage approves exactly chk1 together with chk3, so these keys and that set must
    // change together.
    c["challengeSelectInfo"] = {{{"chk1", "I live in Sandbox City"}},
                                {{"chk2", "I own a yacht"}},
                                {{"chk3", "My card ends in 1026"}}};
  } else if (s.uiType == "04") {
    c["challengeInfoText"] = "Approve the payment in your Sandbox Bank app, then tap Continue.";
    c["challengeAddInfo"] = "Welcome back. If you approved the payment in your Sandbox Bank app, tap Continue.";
    c["oobContinueLabel"] = "Continue";
  } else {
    c["acsHTML"] = base64UrlEncode(kHtmlChallenge);
  }
  return c;
}

// Builds an unencrypted error with status 200 and logs it, so mutex_ must be held. Both `s` and
// `creq` may be null when the message could not be tied to a session or read. It does not end the
// challenge; callers that want that set finished themselves.
HttpAnswer Acs::errorAnswer(const Session* s, const nlohmann::json& creq, const std::string& code,
                            const std::string& description, const std::string& detail) {
  nlohmann::json e = {{"messageType", "Erro"},
                      {"messageVersion", kMessageVersion},
                      {"errorComponent", "A"},
                      {"errorCode", code},
                      {"errorDescription", description},
                      {"errorDetail", detail},
                      {"errorMessageType", "CReq"}};
  for (const char* key : {"threeDSServerTransID", "acsTransID", "sdkTransID"}) {
    std::string v = creq.is_object() ? textOf(creq, key) : std::string();
    if (!v.empty()) e[key] = v;
  }
  // The session's own id replaces the one echoed from the message, which may be wrong.
  if (s != nullptr) e["acsTransID"] = s->acsTransID;
  record(s ? s->acsTransID : std::string(), "Erro-out", e);
  return {200, "application/json; charset=UTF-8", e.dump()};
}

HttpAnswer Acs::handleMessage(const std::string& contentType, const std::string& body) {
  // Matching is done on a lower-case copy; the original spelling is kept for the violation note.
  std::string lower = contentType;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Held to the end of the method, because `s` below refers into the map and its message count,
  // tries and outcome must change together.
  std::lock_guard<std::mutex> lock(mutex_);

  if (lower.find("jose") == std::string::npos) {
    // An EMV error message from the kit: only recorded, and the challenge ends.
    nlohmann::json e = nlohmann::json::parse(body, nullptr, false);
    std::string id = e.is_object() ? textOf(e, "acsTransID") : std::string();
    // Parsing does not throw; unreadable text gives a discarded value, and then the raw body is
    // logged instead.
    record(id, "Erro-in", e.is_discarded() ? nlohmann::json(body) : e);
    if (!e.is_object()) {
      record(id, "violation", nullptr, "error message is not a JSON object");
    } else {
      static const std::set<std::string> codes = {"101", "102", "201", "202", "203", "301", "302", "402"};
      // Every failed check is logged as a violation of its own, and none of them changes the
      // reply.
      std::vector<std::string> bad;
      if (textOf(e, "messageType") != "Erro") bad.push_back("messageType");
      if (textOf(e, "errorComponent") != "C") bad.push_back("errorComponent");
      if (textOf(e, "errorMessageType") != "CRes") bad.push_back("errorMessageType");
      if (!codes.count(textOf(e, "errorCode"))) bad.push_back("errorCode");
      if (e.contains("dsTransID")) bad.push_back("dsTransID present");
      for (const char* k : {"errorDescription", "errorDetail", "messageVersion"})
        if (!e.contains(k) || !e[k].is_string()) bad.push_back(k);
      if (lower.find("application/json") == std::string::npos) bad.push_back("content type " + contentType);
      for (auto& b : bad) record(id, "violation", e, "error message: " + b);
    }
    auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second.finished = true;
    return {200, "application/json; charset=UTF-8", ""};
  }

  auto jwe = parseCompactJwe(body);
  if (!jwe) {
    record("", "violation", nullptr, "CReq is not a compact JWE");
    return errorAnswer(nullptr, nullptr, "203", "Data element not in the required format", "CReq");
  }
  // The session has to be found from the readable header first, because the key that decrypts the
  // body is stored in it.
  std::string kid = textOf(jwe->header, "kid");
  auto it = sessions_.find(kid);
  if (it == sessions_.end() || it->second.browser) {
    record(kid, "violation", jwe->header, "CReq kid names no open challenge");
    return errorAnswer(nullptr, nullptr, "301", "Transaction ID received is not valid for the receiving component.",
                       "kid");
  }
  Session& s = it->second;
  nlohmann::json expectedHeader = {{"alg", "dir"}, {"enc", "A128CBC-HS256"}, {"kid", s.acsTransID}};
  // The whole header is compared, so an extra member counts too. This and the next check only log;
  // the message is still processed.
  if (jwe->header != expectedHeader) record(s.acsTransID, "violation", jwe->header, "CReq header is not dir/kid");
  if (!jwe->encryptedKey.empty()) record(s.acsTransID, "violation", nullptr, "CReq carries an encrypted key");
  // A128CBC-HS256 needs a 16-byte IV. Another length is treated like a failed decryption and never
  // reaches the cipher.
  auto plain = jwe->iv.size() == 16 ? decryptDirect(*jwe, s.cek) : std::nullopt;
  if (!plain) {
    record(s.acsTransID, "violation", nullptr, "CReq does not decrypt with the challenge key");
    return errorAnswer(&s, nullptr, "302", "Data could not be decrypted by the receiving system.", "CReq");
  }
  nlohmann::json creq = nlohmann::json::parse(*plain, nullptr, false);
  if (!creq.is_object()) {
    record(s.acsTransID, "violation", nullptr, "CReq is not a JSON object");
    return errorAnswer(&s, nullptr, "203", "Data element not in the required format", "CReq");
  }
  record(s.acsTransID, "CReq", creq);
  // Counted from zero, and only once the message decrypts to an object: an unreadable one uses up
  // no number, so the SDK may send the same counter again.
  int index = s.received++;

  // What an ACS checks of every CReq.
  std::vector<std::string> bad;
  if (textOf(creq, "messageType") != "CReq") bad.push_back("messageType");
  if (textOf(creq, "messageVersion") != kMessageVersion) bad.push_back("messageVersion");
  if (textOf(creq, "challengeWindowSize") != "05") bad.push_back("challengeWindowSize");
  // threeDSServerTransID is compared with dsTransID, since the session has no separate id for it;
  // startBrowser sends the same value under that name.
  bool idsOk = textOf(creq, "threeDSServerTransID") == s.dsTransID && textOf(creq, "acsTransID") == s.acsTransID &&
               textOf(creq, "sdkTransID") == s.sdkTransID;
  int counter = readCounter(creq.value("sdkCounterStoA", nlohmann::json()));
  static const char* answers[] = {"challengeDataEntry", "challengeHTMLDataEntry", "oobContinue", "resendChallenge",
                                  "challengeCancel"};
  std::string answer;
  int answerCount = 0;
  // With several answers present the last match stays in `answer`, but the count then puts an
  // entry in `bad`, so such a message never reaches the challenge itself.
  for (const char* a : answers)
    if (creq.contains(a)) {
      answer = a;
      ++answerCount;
    }
  if (index == 0 && answerCount != 0) bad.push_back("the first CReq carries an answer");
  if (index > 0 && answerCount != 1) bad.push_back("a later CReq must carry exactly one answer");
  if (creq.contains("oobContinue") && creq["oobContinue"] != true) bad.push_back("oobContinue is not true");
  if (creq.contains("challengeCancel") && creq["challengeCancel"] != "01") bad.push_back("challengeCancel");
  if (creq.contains("resendChallenge") && creq["resendChallenge"] != "Y") bad.push_back("resendChallenge");
  // Logged before the returns below, so the log shows every problem while the reply names one. Ids
  // are judged first, then the counter, then the rest: a message wrong in all three gets 301.
  for (auto& b : bad) record(s.acsTransID, "violation", creq, "CReq: " + b);
  if (!idsOk) {
    record(s.acsTransID, "violation", creq, "CReq identifiers do not match the challenge");
    s.finished = true;
    return errorAnswer(&s, creq, "301", "Transaction ID received is not valid for the receiving component.",
                       "The Transaction ID received was invalid.");
  }
  // The third message must carry "002"; repeating "001" ends the challenge. A missing counter
  // reads as -1 and fails here as well.
  if (counter != index) {
    record(s.acsTransID, "violation", creq,
           "sdkCounterStoA is " + textOf(creq, "sdkCounterStoA") + ", expected " + counterText(index));
    s.finished = true;
    return errorAnswer(&s, creq, "302", "Data could not be decrypted by the receiving system.",
                       "SDK counter mismatch.");
  }
  if (s.finished) record(s.acsTransID, "violation", creq, "CReq after the challenge ended");
  if (!bad.empty()) {
    s.finished = true;
    return errorAnswer(&s, creq, "203", "Data element not in the required format or value is invalid",
                       bad.front());
  }

  // The challenge itself.
  nlohmann::json cres;
  bool final = false;
  std::string transStatus;
  if (answer == "challengeCancel") {
    final = true;
    transStatus = "N";
  } else if (index == 0 || answer == "resendChallenge") {
    // A resend shows the screen again without counting as a wrong try.
    cres = intermediateCRes(s, answer == "resendChallenge" ? "We sent a new code. Enter 1234." : "");
  } else if (s.uiType == "01" || s.uiType == "05") {
    std::string entry = s.uiType == "01" ? textOf(creq, "challengeDataEntry") : textOf(creq, "challengeHTMLDataEntry");
    // HTML data is the submitted query, so the code must come first, though other fields may
    // follow, as in otp=1234&x=1.
    bool right = s.uiType == "01" ? entry == kChallengeOtp : entry.find(std::string("otp=") + kChallengeOtp) == 0;
    if (right) {
      final = true;
      // Counted before the test: the first wrong code leaves 2 tries, the second 1, and the third
      // ends the challenge with "N".
      transStatus = "Y";
    } else if (++s.wrongTries >= 3) {
      final = true;
      transStatus = "N";
    } else {
      cres = intermediateCRes(s, "Wrong code, " + std::to_string(3 - s.wrongTries) + " tries left. Enter 1234.");
    }
  } else if (s.uiType == "02") {
    std::string entry = textOf(creq, "challengeDataEntry");
    final = true;
    transStatus = entry == "phone" || entry == "email" ? "Y" : "N";
  } else if (s.uiType == "03") {
    std::string entry = textOf(creq, "challengeDataEntry");
    // A set ignores order and repeats: "chk3,chk1" passes, while "chk1", "chk1,chk2,chk3" and an
    // empty entry fail. Spaces are not trimmed.
    std::set<std::string> chosen;
    std::stringstream ss(entry);
    for (std::string item; std::getline(ss, item, ',');) chosen.insert(item);
    final = true;
    transStatus = chosen == std::set<std::string>{"chk1", "chk3"} ? "Y" : "N";
  } else {  // "04"
    final = true;
    // Presence is enough here, because a value other than true was already refused above.
    transStatus = creq.contains("oobContinue") ? "Y" : "N";
  }
  // The result has no acsUiType, and the steps below use that to leave it alone and alter screens
  // only. The outcome is stored now, so it stands even if a fault then spoils the reply.
  if (final) {
    cres = {{"challengeCompletionInd", "Y"}, {"transStatus", transStatus}};
    s.outcome = transStatus;
    s.finished = true;
  }
  cres["threeDSServerTransID"] = textOf(creq, "threeDSServerTransID");
  cres["acsTransID"] = s.acsTransID;
  cres["sdkTransID"] = textOf(creq, "sdkTransID");
  cres["messageType"] = "CRes";
  cres["messageVersion"] = kMessageVersion;
  int acsCounter = counter;  // echoing the SDK's counter keeps it growing
  // An atMessage of -1 means every message; otherwise it is the zero-based index, so 1 hits the
  // second CReq.
  bool faulty = misbehaviour_.fault != AcsFault::none &&
                (misbehaviour_.atMessage == -1 || misbehaviour_.atMessage == index);
  AcsFault fault = faulty ? misbehaviour_.fault : AcsFault::none;
  // Repeats the previous counter: after an answer with "001", the next carries "001" again instead
  // of "002". The floor of 0 keeps a negative start value out of the text.
  if (fault == AcsFault::wrongCounter) acsCounter = std::max(s.lastAcsCounter, 0);
  cres["acsCounterAtoS"] = counterText(acsCounter);

  // These faults replace the whole reply and leave lastAcsCounter alone, but the message has
  // already been counted.
  switch (fault) {
    case AcsFault::nonJose:
      record(s.acsTransID, "CRes", "text/plain", "non-JOSE answer");
      return {200, "text/plain; charset=UTF-8", "<html><body>Service temporarily unavailable</body></html>"};
    case AcsFault::errorMessage:
      s.finished = true;
      return errorAnswer(&s, creq, misbehaviour_.errorCode, "Scripted ACS error", "The sandbox was told to fail.");
    case AcsFault::emptyBody:
      record(s.acsTransID, "CRes", nullptr, "empty body");
      return {200, kJose, ""};
    default:
      break;
  }
  if (fault == AcsFault::uiType && cres.contains("acsUiType")) cres["acsUiType"] = misbehaviour_.acsUiType;
  if (cres.contains("acsUiType")) addHostileContent(fault, cres);
  // Applied last, so scripted fields win over the fault's content and over the ids and counter set
  // above. They go into every screen, whatever the fault or atMessage.
  if (cres.contains("acsUiType") && misbehaviour_.cresFields.is_object()) cres.update(misbehaviour_.cresFields);
  s.lastAcsCounter = acsCounter;
  record(s.acsTransID, "CRes", cres, fault == AcsFault::none ? "" : "scripted fault");
  std::string out = encryptDirect({{"alg", "dir"}, {"enc", "A128CBC-HS256"}}, s.cek, cres.dump());
  if (fault == AcsFault::badMac) {
    // Flip one bit of the tag: the text stays valid base64url, the MAC no longer verifies.
    std::size_t dot = out.rfind('.');
    // The tag is the last of the five dot-separated parts of a compact JWE, so the other four stay
    // as they were.
    auto tag = base64UrlDecode(std::string_view(out).substr(dot + 1));
    (*tag)[0] = static_cast<char>((*tag)[0] ^ 0x01);
    out = out.substr(0, dot + 1) + base64UrlEncode(*tag);
  }
  HttpAnswer a{200, kJose, out};
  // Only the wish for a delay is passed on; waiting here would block every other challenge on
  // mutex_.
  if (fault == AcsFault::stall) a.delay = misbehaviour_.stallFor;
  return a;
}

// Shows the code form for a creq made by startBrowser. Bad base64 or JSON leaves the id empty and
// ends in the 400 answer. The session is not changed, so the page can be loaded again.
HttpAnswer Acs::browserPage(const std::string& creqB64) {
  auto decoded = base64UrlDecode(creqB64);
  nlohmann::json creq = decoded ? nlohmann::json::parse(*decoded, nullptr, false) : nlohmann::json();
  std::lock_guard<std::mutex> lock(mutex_);
  std::string id = creq.is_object() ? textOf(creq, "acsTransID") : std::string();
  auto it = sessions_.find(id);
  if (it == sessions_.end() || !it->second.browser) {
    record(id, "violation", creq, "browser challenge posted without a known creq");
    return {400, "text/html; charset=UTF-8", "<html><body>Unknown challenge</body></html>"};
  }
  record(id, "CReq", creq, "browser");
  std::string html =
      "<!DOCTYPE html><html><body><h3>Sandbox Bank</h3><p>Enter the code 1234 to approve the payment.</p>"
      "<form method=\"post\" action=\"" + htmlEscape(browserUrl_) + "/submit\">"
      "<input type=\"hidden\" name=\"acsTransID\" value=\"" + htmlEscape(id) + "\">"
      "<input name=\"otp\" type=\"text\"><button type=\"submit\">Submit</button></form></body></html>";
  return {200, "text/html; charset=UTF-8", html};
}

// Settles the challenge on a single try, unlike the three of the app flow. A later submit for the
// same id is judged anew and overwrites the outcome.
HttpAnswer Acs::browserSubmit(const std::string& acsTransID, const std::string& otp) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(acsTransID);
  if (it == sessions_.end() || !it->second.browser)
    return {400, "text/html; charset=UTF-8", "<html><body>Unknown challenge</body></html>"};
  Session& s = it->second;
  s.outcome = otp == kChallengeOtp ? "Y" : "N";
  s.finished = true;
  nlohmann::json cres = {{"threeDSServerTransID", s.dsTransID}, {"acsTransID", s.acsTransID},
                         {"messageType", "CRes"},               {"messageVersion", kMessageVersion},
                         {"challengeCompletionInd", "Y"},       {"transStatus", s.outcome}};
  record(s.acsTransID, "CRes", cres, "browser");
  // The page submits itself on loading, which carries the encoded result through the browser to
  // the notification address.
  std::string html = "<!DOCTYPE html><html><body onload=\"document.forms[0].submit()\"><form method=\"post\" action=\"" +
                     htmlEscape(s.notificationUrl) + "\"><input type=\"hidden\" name=\"cres\" value=\"" +
                     base64UrlEncode(cres.dump()) + "\"></form></body></html>";
  return {200, "text/html; charset=UTF-8", html};
}

// Returns a copy made under the lock, so the caller can walk it while new messages arrive.
std::vector<AcsEvent> Acs::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {events_.begin(), events_.end()};
}

void Acs::clearEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

// Affects all sessions from the next message on; one being handled holds the lock and finishes
// under the old script.
void Acs::setMisbehaviour(AcsMisbehaviour m) {
  std::lock_guard<std::mutex> lock(mutex_);
  misbehaviour_ = std::move(m);
}

// Empty for an unknown id. A challenge ended by an error keeps whatever outcome it had, since only
// a result sets it.
std::string Acs::outcome(const std::string& acsTransID) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(acsTransID);
  return it == sessions_.end() ? std::string() : it->second.outcome;
}

}  // namespace pelora::sandbox
