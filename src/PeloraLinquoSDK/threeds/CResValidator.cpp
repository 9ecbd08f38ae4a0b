#include "PeloraLinquoSDK/threeds/CResValidator.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <utility>
#include <vector>

#include "PeloraLinquoSDK/threeds/EngineConstants.h"
#include "PeloraLinquoSDK/threeds/EngineSupport.h"

namespace pelora {
namespace {

const char* kTag = "[3DSSDK][ChallengeExecutor]";

void vlog(const std::string& text) { engine::log({kTag, "validate(cres:cReq:)", text}); }

bool missing(const std::optional<std::string>& field) { return !field || field->empty(); }

// Collects element names: "|" then ",name" per element; the detail drops every "|,".
class NameList {
 public:
  void add(const std::string& name) { text_ += "," + name; }
  bool empty() const { return text_ == "|"; }
  std::string detail() const {
    std::string out = text_;
    for (size_t pos; (pos = out.find("|,")) != std::string::npos;) out.erase(pos, 2);
    return out;
  }

 private:
  std::string text_ = "|";
};

std::shared_ptr<ErrorMessage> make(std::shared_ptr<ErrorMessage> m, const char* code, const char* description,
                                   std::string detail) {
  m->setErrorCode(code);
  m->setErrorDescription(description);
  m->setErrorDetail(std::move(detail));
  return m;
}

std::shared_ptr<ErrorMessage> fromCRes(const CRes& c) { return std::make_shared<ErrorMessage>(c); }
std::shared_ptr<ErrorMessage> fromCReq(const CReq& c) { return std::make_shared<ErrorMessage>(c); }

constexpr const char* k201 = "A message element required as defined in Table A.1 is missing from the message";
constexpr const char* k203 = "Data element not in the required format or value is invalid as defined in Table A.1";

std::shared_ptr<ErrorMessage> error301(std::shared_ptr<ErrorMessage> m) {
  return make(std::move(m), "301", "Transaction ID received is not valid for the receiving component.",
              "The Transaction ID received was invalid.");
}

// An optional sign and digits only; false when the text is not such a number or does not fit.
bool readInteger(const std::string& text, long long& out) {
  if (text.empty()) return false;
  size_t i = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
  }
  errno = 0;
  char* end = nullptr;
  out = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end == text.c_str() + text.size();
}

bool badBase64Url(const std::optional<std::string>& field) {
  if (!field || field->empty()) return false;
  const std::string& s = *field;
  if (s.back() == '=') return true;
  return s.find_first_of("/ +\n") != std::string::npos;
}

// True when a text has more than `characters` characters or `bytes` bytes. A text no longer in bytes than the bound
// in characters has no more characters than that, so the count runs only on long texts.
bool overBound(const std::string& text, size_t characters, size_t bytes) {
  if (text.size() <= characters) return false;
  return text.size() > bytes || CResValidator::characterCount(text) > characters;
}

// True when a text is longer than the screens take.
bool overScreenBound(const std::string& text) {
  return overBound(text, engine::kMaxCResTextCharacters, engine::kMaxCResTextBytes);
}

bool overScreenBound(const std::optional<CRes::Image>& image) {
  return image && (overScreenBound(image->medium) || overScreenBound(image->high) || overScreenBound(image->extraHigh));
}

// A select challenge's list as the screens take it: at most the bound, each choice exactly one name (the answer
// sent) with its text, both within a choice's bound. An empty entry would leave the screen without boxes or a way to
// answer.
bool usableChoices(const std::vector<std::map<std::string, std::string>>& choices) {
  if (choices.size() > engine::kMaxChallengeChoices) return false;
  auto tooLong = [](const std::string& text) {
    return overBound(text, engine::kMaxChoiceTextCharacters, engine::kMaxChoiceTextBytes);
  };
  for (const auto& choice : choices) {
    if (choice.size() != 1) return false;
    const auto& [name, text] = *choice.begin();
    if (name.empty() || tooLong(name) || tooLong(text)) return false;
  }
  return true;
}

}  // namespace

size_t CResValidator::characterCount(const std::string& utf8) {
  if (utf8.empty()) return 0;
  // Characters as a reader sees them: extended grapheme clusters by Unicode's text segmentation rules. ICU reads
  // each broken UTF-8 sequence as one replacement character.
  // One iterator per thread, made at its first use and pointed at each text in turn: opening one loads the rules,
  // which cost more than counting a field.
  thread_local std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks = [] {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) {
      ubrk_close(it);
      it = nullptr;
    }
    return std::unique_ptr<UBreakIterator, decltype(&ubrk_close)>(it, &ubrk_close);
  }();
  if (!breaks) return utf8.size();  // never under-counts: a length check then fails safe
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;  // on the stack: nothing allocated per text
  utext_openUTF8(&text, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
  if (U_SUCCESS(status)) ubrk_setUText(breaks.get(), &text, &status);
  size_t count = utf8.size();
  if (U_SUCCESS(status)) {
    count = 0;
    for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; end = ubrk_next(breaks.get())) ++count;
  }
  // The iterator keeps its own shallow clone of the text; let go of this one's text before it goes out of scope.
  UErrorCode ignored = U_ZERO_ERROR;
  ubrk_setText(breaks.get(), nullptr, 0, &ignored);
  utext_close(&text);
  return count;
}

std::shared_ptr<ErrorMessage> CResValidator::validate(const CRes& cres, const CReq& cReq,
                                                      const std::optional<CRes>& lastCres,
                                                      const std::optional<std::string>& transactionMessageVersion) {
  const std::string fallbackVersion = acceptedMessageVersions().back();

  // Stage 1: identifiers, ACS counter, presence.
  NameList missingList;
  if (missing(cres.threeDSServerTransID)) {
    missingList.add("threeDSServerTransID");
  } else if (*cres.threeDSServerTransID != cReq.threeDSServerTransID) {
    return error301(fromCRes(cres));
  }

  if (missing(cres.acsCounterAtoS)) {
    missingList.add("acsCounterAtoS");
  } else if (!lastCres) {
    vlog("[AtoS] lastCres = |nil|");
  } else {
    vlog("[AtoS] acsCounterAtoS = |" + *cres.acsCounterAtoS + "|");
    std::string previous = lastCres->acsCounterAtoS.value_or("000");
    vlog("[AtoS] lastAcsCounterAtoS = |" + previous + "|");
    long long now = 0;
    long long before = 0;
    if (!previous.empty() && readInteger(*cres.acsCounterAtoS, now) && readInteger(previous, before) && now <= before) {
      vlog("[AtoS] ErrorMessage 302");
      return make(fromCRes(cres), "302",
                  "Data could not be decrypted by the receiving system due to technical or other reason.",
                  "Mismatch between the SDK Counter ACS to SDK and the ACS Counter ACS to SDK is detected by the "
                  "3DS SDK.");
    }
  }

  if (missing(cres.acsTransID)) {
    missingList.add("acsTransID");
  } else {
    if (*cres.acsTransID != cReq.acsTransID) return error301(fromCReq(cReq));
    // Never destroyed: read on the ACS client's queue, which may still work while the process exits.
    static const std::regex& uuid =
        *new std::regex("[a-fA-F0-9]{8}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{4}-[a-fA-F0-9]{12}");
    if (!std::regex_search(*cres.acsTransID, uuid)) return error301(fromCRes(cres));
  }

  if (missing(cres.challengeCompletionInd)) missingList.add("challengeCompletionInd");
  if (missing(cres.messageType)) missingList.add("messageType");
  if (missing(cres.messageVersion)) missingList.add("messageVersion");

  if (missing(cres.sdkTransID)) {
    missingList.add("sdkTransID");
  } else if (*cres.sdkTransID != cReq.sdkTransID) {
    return error301(fromCRes(cres));
  }

  if (!missingList.empty()) {
    auto m = make(fromCReq(cReq), "201", k201, missingList.detail());
    m->setMessageVersion(transactionMessageVersion.value_or(fallbackVersion));
    return m;
  }

  // Stage 2: message type and version.
  if (*cres.messageType != "CRes") {
    return make(fromCRes(cres), "101", "Message is not CRes", "Invalid message type");
  }
  if (!transactionMessageVersion || *transactionMessageVersion != *cres.messageVersion) {
    std::string expected = transactionMessageVersion.value_or(fallbackVersion);
    auto m = make(fromCRes(cres), "102", "Message Version Number received is not valid for the receiving component",
                  expected);
    m->setMessageVersion(expected);
    return m;
  }

  // Stage 3: formats.
  NameList formatList;
  auto longer = [](const std::optional<std::string>& f, size_t max) { return f && characterCount(*f) > max; };
  if (longer(cres.threeDSServerTransID, 36)) formatList.add("threeDSServerTransID");
  if (longer(cres.acsCounterAtoS, 3)) {
    vlog("[AtoS] acsCounterAtoS.count > 3");
    formatList.add("acsCounterAtoS");
  }
  if (longer(cres.acsTransID, 36)) formatList.add("acsTransID");
  if (*cres.challengeCompletionInd != "Y" && *cres.challengeCompletionInd != "N") {
    formatList.add("challengeCompletionInd");
  }
  if (longer(cres.messageType, 4)) formatList.add("messageType");
  {
    size_t n = characterCount(*cres.messageVersion);
    if (n < 5 || n > 8) formatList.add("messageVersion");
  }
  if (longer(cres.sdkTransID, 36)) formatList.add("sdkTransID");
  if (cres.challengeInfoTextIndicator && cres.challengeInfoTextIndicator->empty()) {
    formatList.add("challengeInfoTextIndicator");
  }
  if (cres.resendInformationLabel && cres.resendInformationLabel->empty()) formatList.add("resendInformationLabel");
  if (badBase64Url(cres.acsHTML)) formatList.add("acsHTML");
  if (badBase64Url(cres.acsHTMLRefresh)) formatList.add("acsHTMLRefresh");
  if (longer(cres.whitelistingInfoText, 64)) formatList.add("whitelistingInfoText");
  const std::pair<const char*, const std::optional<std::string>*> shownTexts[] = {
      {"challengeInfoHeader", &cres.challengeInfoHeader},
      {"challengeInfoLabel", &cres.challengeInfoLabel},
      {"challengeInfoText", &cres.challengeInfoText},
      {"challengeAddInfo", &cres.challengeAddInfo},
      {"expandInfoLabel", &cres.expandInfoLabel},
      {"expandInfoText", &cres.expandInfoText},
      {"whyInfoLabel", &cres.whyInfoLabel},
      {"whyInfoText", &cres.whyInfoText},
      {"submitAuthenticationLabel", &cres.submitAuthenticationLabel},
      {"resendInformationLabel", &cres.resendInformationLabel},
      {"oobContinueLabel", &cres.oobContinueLabel},
      {"oobAppLabel", &cres.oobAppLabel},
      {"oobAppURL", &cres.oobAppURL},
      {"challengeInfoTextIndicator", &cres.challengeInfoTextIndicator},
      {"transStatus", &cres.transStatus},
  };
  for (const auto& [name, text] : shownTexts) {
    if (*text && overScreenBound(**text)) formatList.add(name);
  }
  if (overScreenBound(cres.issuerImage)) formatList.add("issuerImage");
  if (overScreenBound(cres.psImage)) formatList.add("psImage");
  if (cres.challengeSelectInfo && !usableChoices(*cres.challengeSelectInfo)) formatList.add("challengeSelectInfo");
  if (!formatList.empty()) {
    auto m = make(fromCRes(cres), "203", k203, formatList.detail());
    if (transactionMessageVersion) m->setMessageVersion(*transactionMessageVersion);
    return m;
  }

  // Stage 4: message extensions. None is recognised, so every critical one is refused.
  if (cres.messageExtension && !cres.messageExtension->empty()) {
    auto prepared = make(fromCRes(cres), "203", k203, "name");
    if (cres.messageExtension->size() > 10) return prepared;
    NameList critical;
    for (const auto& ext : *cres.messageExtension) {
      if (ext.criticalityIndicator) critical.add(ext.id);
      if (characterCount(ext.name) > 64 || characterCount(ext.id) > 64) return prepared;
      auto text = ext.data.find("text");
      if (text != ext.data.end() && characterCount(text->second) > 8059) return prepared;
    }
    if (!critical.empty()) {
      return make(fromCRes(cres), "202", "Critical message extension not recognised.", critical.detail());
    }
  }

  // Stage 5: content by kind.
  if (*cres.challengeCompletionInd != "Y") {
    if (missing(cres.acsUiType)) return make(fromCRes(cres), "201", k201, "acsUiType");
    long long type = 0;
    const std::string& t = *cres.acsUiType;
    if (characterCount(t) != 2 || !readInteger(t, type) || type < 1 || type > 5) {
      return make(fromCRes(cres), "203", k203, "acsUiType");
    }
    if (type == 5) {
      if (missing(cres.acsHTML)) return make(fromCRes(cres), "201", k201, "acsHTML");
      return nullptr;
    }
    if (type <= 3 && missing(cres.submitAuthenticationLabel)) {
      return make(fromCRes(cres), "201", k201, "submitAuthenticationLabel");
    }
    NameList contentList;
    if (type <= 3 && missing(cres.challengeInfoLabel)) contentList.add("challengeInfoLabel");
    if (missing(cres.challengeInfoHeader)) contentList.add("challengeInfoHeader");
    if (missing(cres.challengeInfoText)) contentList.add("challengeInfoText");
    if ((type == 2 || type == 3) && (!cres.challengeSelectInfo || cres.challengeSelectInfo->empty())) {
      contentList.add("challengeSelectInfo");
    }
    if (!contentList.empty()) return make(fromCRes(cres), "201", k201, contentList.detail());
    if (type == 4 && missing(cres.oobContinueLabel)) return make(fromCRes(cres), "201", k201, "oobContinueLabel");
    return nullptr;
  }

  if (missing(cres.transStatus)) return make(fromCRes(cres), "201", k201, "transStatus");
  if (!lastCres || lastCres->acsTransID != cres.acsTransID) return error301(fromCRes(cres));
  return nullptr;
}

}  // namespace pelora
