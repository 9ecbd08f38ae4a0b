// CRes validation: one table of mutations of a valid CRes, each with the EMV error it must produce.
#include "PeloraLinquoSDK/threeds/CResValidator.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace pelora {
namespace {

using nlohmann::json;

// The three ids differ from each other, and baseCReq and baseCRes share them, so a row that
// changes an id on one side alone makes a mismatch.
const std::string kSdkTrans = "9A1C2F3E-4B5D-4E6F-8A7B-1C2D3E4F5A6B";
const std::string kAcsTrans = "0b8c9f3e-1a2b-4c3d-9e8f-7a6b5c4d3e2f";
const std::string kServerTrans = "8f2e3d4c-5b6a-4798-8a9b-0c1d2e3f4a5b";

// The constructor takes the SDK id, the server id and the ACS id in that order. Each call builds a
// fresh CReq, so what one row's mutateCReq does can't reach the next row.
CReq baseCReq() {
  CReq c(kSdkTrans, kServerTrans, kAcsTrans, "2.1.0");
  c.messageType = "CReq";
  c.sdkCounterStoA = "001";
  return c;
}

// A challenge still under way (completion "N") on a text screen ("01"). Rows change as little of
// it as they can, so a new required element must be added here or the rows fail for a reason that
// isn't theirs.
json baseCRes() {
  return json{{"threeDSServerTransID", kServerTrans},
              {"acsCounterAtoS", "001"},
              {"acsTransID", kAcsTrans},
              {"acsUiType", "01"},
              {"challengeCompletionInd", "N"},
              {"challengeInfoHeader", "Enter the code"},
              {"challengeInfoLabel", "Code"},
              {"challengeInfoText", "We sent a code to your phone."},
              {"messageType", "CRes"},
              {"messageVersion", "2.1.0"},
              {"sdkTransID", kSdkTrans},
              {"submitAuthenticationLabel", "Submit"}};
}

// The CRes received before the one under test. Its counter "000" is one below the "001" of
// baseCRes, and its ACS id is the same, so the unmutated pair passes both the counter rule and the
// final CRes rule.
json lastCResJson() {
  json j = baseCRes();
  j["acsCounterAtoS"] = "000";
  return j;
}

// The data member starts as an empty object, which lets a row add members to it directly. The
// indicator is a JSON boolean, not a string.
json extension(const std::string& id, bool critical, const std::string& name = "ext") {
  return json{{"name", name}, {"id", id}, {"criticalityIndicator", critical}, {"data", json::object()}};
}

// Rows fill this aggregate by position. A new member belongs at the end with a default; put in the
// middle, it would shift the values of the longer rows. A row that needs a late member must also
// spell out the ones before it, hence the runs of nullptr, false and "2.1.0".
struct Case {
  const char* name;
  std::function<void(json&)> mutate;  // applied to the valid CRes
  const char* code;                   // nullptr: accepted
  const char* detail;
  std::function<void(json&)> mutateLast = nullptr;  // applied to lastCres; see `noLast`
  bool noLast = false;
  // Handed to validate as the transaction's version. With nullopt, for a transaction that is gone,
  // the rows expect "2.2.0" as the version, so the valid "2.1.0" CRes fails with 102.
  std::optional<std::string> txVersion = std::string("2.1.0");
  const char* messageVersion = nullptr;  // expected messageVersion of the error, when checked
  // Lets a row put the same odd id into the CReq as into the CRes. The 37-character server id then
  // matches, gets past the 301 comparison and reaches the format check, which answers 203.
  std::function<void(CReq&)> mutateCReq = nullptr;
  // Runs on rejected rows alone: the loop moves on from an accepted row before reaching it.
  std::function<void(const ErrorMessage&)> extra = nullptr;
};

// Takes the member out altogether. Setting it to "" is a different case: an empty required element
// counts as missing (201), while an empty resendInformationLabel is a format fault (203).
void erase(json& j, const char* key) { j.erase(key); }

// Compared character for character, so the full stops matter: 202, 301 and 302 end with one, the
// others don't. An unknown code gives "", so a row with a new code needs its text added here.
const char* kDesc(const std::string& code) {
  if (code == "101") return "Message is not CRes";
  if (code == "102") return "Message Version Number received is not valid for the receiving component";
  if (code == "201") return "A message element required as defined in Table A.1 is missing from the message";
  if (code == "202") return "Critical message extension not recognised.";
  if (code == "203") return "Data element not in the required format or value is invalid as defined in Table A.1";
  if (code == "301") return "Transaction ID received is not valid for the receiving component.";
  if (code == "302") return "Data could not be decrypted by the receiving system due to technical or other reason.";
  return "";
}

// Built on the first call and kept until the process ends. Rows with two faults pin which one is
// reported: a wrong transaction id or a repeated counter comes before missing elements, a wrong
// message type before format faults, and a format fault before a critical extension. An absent id
// is no mismatch: the empty object gets 201, not 301.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"valid text CRes", [](json&) {}, nullptr, nullptr},
      {"empty object names all seven stage-one elements", [](json& j) { j = json::object(); }, "201",
       "threeDSServerTransID,acsCounterAtoS,acsTransID,challengeCompletionInd,messageType,messageVersion,sdkTransID",
       nullptr, false, std::string("2.1.0"), "2.1.0", nullptr,
       [](const ErrorMessage& m) { EXPECT_EQ(m.sdkTransID, kSdkTrans); }},
      {"empty text counts as missing", [](json& j) { j["messageType"] = ""; }, "201", "messageType"},
      {"server id mismatch beats a missing messageType",
       [](json& j) {
         // Two faults at once, a wrong id (301) and a missing element (201). Expecting 301 proves
         // that the ids are compared before the required elements are collected.
         j["threeDSServerTransID"] = "other";
         erase(j, "messageType");
       },
       "301", "The Transaction ID received was invalid."},
      {"acs id mismatch is built from the CReq",
       [](json& j) { j["acsTransID"] = "1b8c9f3e-1a2b-4c3d-9e8f-7a6b5c4d3e2f"; }, "301",
       "The Transaction ID received was invalid.", nullptr, false, std::string("2.1.0"), nullptr, nullptr,
       [](const ErrorMessage& m) { EXPECT_EQ(m.acsTransID, kAcsTrans); }},
      {"acs id without a UUID", [](json& j) { j["acsTransID"] = "not-a-uuid"; }, "301",
       "The Transaction ID received was invalid.", nullptr, false, std::string("2.1.0"), nullptr,
       [](CReq& c) { c.acsTransID = "not-a-uuid"; },
       [](const ErrorMessage& m) { EXPECT_EQ(m.acsTransID, "not-a-uuid"); }},
      {"sdk id mismatch is built from the CRes", [](json& j) { j["sdkTransID"] = "OTHER"; }, "301",
       "The Transaction ID received was invalid.", nullptr, false, std::string("2.1.0"), nullptr, nullptr,
       [](const ErrorMessage& m) { EXPECT_EQ(m.sdkTransID, "OTHER"); }},
      {"repeated ACS counter", [](json& j) { j["acsCounterAtoS"] = "000"; }, "302",
       "Mismatch between the SDK Counter ACS to SDK and the ACS Counter ACS to SDK is detected by the 3DS SDK."},
      {"lower ACS counter", [](json& j) { j["acsCounterAtoS"] = "002"; }, "302",
       "Mismatch between the SDK Counter ACS to SDK and the ACS Counter ACS to SDK is detected by the 3DS SDK.",
       [](json& l) { l["acsCounterAtoS"] = "005"; }},
      {"counter gap accepted", [](json& j) { j["acsCounterAtoS"] = "003"; }, nullptr, nullptr,
       [](json& l) { l["acsCounterAtoS"] = "001"; }},
      {"first CRes accepts any counter", [](json& j) { j["acsCounterAtoS"] = "000"; }, nullptr, nullptr, nullptr, true},
      {"previous without counter counts as 000", [](json& j) { j["acsCounterAtoS"] = "000"; }, "302",
       "Mismatch between the SDK Counter ACS to SDK and the ACS Counter ACS to SDK is detected by the 3DS SDK.",
       [](json& l) { erase(l, "acsCounterAtoS"); }},
      {"non-numeric counter passes", [](json& j) { j["acsCounterAtoS"] = "abc"; }, nullptr, nullptr,
       [](json& l) { l["acsCounterAtoS"] = "001"; }},
      {"counter 1000 passes the rule, fails the format", [](json& j) { j["acsCounterAtoS"] = "1000"; }, "203",
       "acsCounterAtoS", [](json& l) { l["acsCounterAtoS"] = "999"; }},
      {"repeated counter beats missing fields",
       [](json& j) {
         // The previous CRes also has "000", so the counter has not moved on. The 302 must win
         // although messageType is missing too.
         j["acsCounterAtoS"] = "000";
         erase(j, "messageType");
       },
       "302", "Mismatch between the SDK Counter ACS to SDK and the ACS Counter ACS to SDK is detected by the 3DS SDK."},
      {"wrong message type", [](json& j) { j["messageType"] = "CReq"; }, "101", "Invalid message type"},
      {"wrong message type beats a format fault",
       [](json& j) {
         // The lower-case "y" alone would give 203; the wrong type has to stop validation before
         // the formats are looked at.
         j["messageType"] = "Erro";
         j["challengeCompletionInd"] = "y";
       },
       "101", "Invalid message type"},
      {"other message version", [](json& j) { j["messageVersion"] = "2.2.0"; }, "102", "2.1.0", nullptr, false,
       std::string("2.1.0"), "2.1.0"},
      {"transaction gone: version check fails", [](json&) {}, "102", "2.2.0", nullptr, false, std::nullopt, "2.2.0"},
      {"transaction gone: 201 carries 2.2.0", [](json& j) { erase(j, "sdkTransID"); }, "201", "sdkTransID", nullptr,
       false, std::nullopt, "2.2.0"},
      {"lower-case completion indicator", [](json& j) { j["challengeCompletionInd"] = "y"; }, "203",
       "challengeCompletionInd"},
      {"long server id", [](json& j) { j["threeDSServerTransID"] = std::string(37, 'a'); }, "203",
       "threeDSServerTransID", nullptr, false, std::string("2.1.0"), "2.1.0",
       [](CReq& c) { c.threeDSServerTransID = std::string(37, 'a'); }},
      {"message version too short", [](json& j) { j["messageVersion"] = "2.1"; }, "102", "2.1.0"},
      {"empty resend label", [](json& j) { j["resendInformationLabel"] = ""; }, "203", "resendInformationLabel"},
      {"empty text indicator", [](json& j) { j["challengeInfoTextIndicator"] = ""; }, "203",
       "challengeInfoTextIndicator"},
      {"padded acsHTML", [](json& j) { j["acsHTML"] = "PGh0bWw+="; }, "203", "acsHTML"},
      {"both HTML members faulty, in order",
       [](json& j) {
         // The characters + and / belong to standard Base64, while the URL-safe alphabet has - and
         // _ in their place. One fault in each member shows that the check goes on after the first
         // and lists both.
         j["acsHTML"] = "a+b";
         j["acsHTMLRefresh"] = "a/b";
       },
       "203", "acsHTML,acsHTMLRefresh"},
      {"format list keeps the check order",
       [](json& j) {
         // The text is one character over the 64 that the next row accepts. Both faults must end
         // up in one error, joined by a comma without a space.
         j["challengeCompletionInd"] = "x";
         j["whitelistingInfoText"] = std::string(65, 'w');
       },
       "203", "challengeCompletionInd,whitelistingInfoText"},
      {"64 combined characters fit",
       [](json& j) {
         // The loop makes 64 characters out of 128 code points and 192 bytes. Measuring the limit
         // of 64 in code points or bytes would reject this text.
         std::string s;
         for (int i = 0; i < 64; ++i) s += "e\xCC\x81";  // e + combining acute: one character each
         j["whitelistingInfoText"] = s;
       },
       nullptr, nullptr},
      {"eleven extensions",
       [](json& j) {
         // Each extension is well formed and none is critical, so their number is the only fault.
         // The detail is "name", as for the other extension format faults in this table.
         j["messageExtension"] = json::array();
         for (int i = 0; i < 11; ++i) j["messageExtension"].push_back(extension("id" + std::to_string(i), false));
       },
       "203", "name"},
      {"one critical extension", [](json& j) { j["messageExtension"] = json::array({extension("A1", true)}); }, "202",
       "A1"},
      {"two critical extensions in order",
       [](json& j) {
         // The harmless X sits between the two critical ones and must be left out of the detail,
         // while A1 and B2 keep their order.
         j["messageExtension"] = json::array({extension("A1", true), extension("X", false), extension("B2", true)});
       },
       "202", "A1,B2"},
      {"extension name too long before a later critical one",
       [](json& j) {
         // A1 is critical and comes first, yet the 65-character name of B2 decides the result. The
         // formats of the whole list must therefore be checked before a critical extension is
         // reported.
         j["messageExtension"] = json::array({extension("A1", true), extension("B2", false, std::string(65, 'n'))});
       },
       "203", "name"},
      {"extension text too long",
       [](json& j) {
         // Not critical and with a short name, so the length of its data is all that can fail. The
         // detail still says "name".
         json e = extension("A1", false);
         e["data"]["text"] = std::string(8060, 't');
         j["messageExtension"] = json::array({e});
       },
       "203", "name"},
      {"format fault beats a critical extension",
       [](json& j) {
         // The label is optional, but once present it may not be empty. A1 alone would give 202,
         // so this row fixes that 203 comes first.
         j["resendInformationLabel"] = "";
         j["messageExtension"] = json::array({extension("A1", true)});
       },
       "203", "resendInformationLabel"},
      {"missing acsUiType", [](json& j) { erase(j, "acsUiType"); }, "201", "acsUiType"},
      {"acsUiType of one digit", [](json& j) { j["acsUiType"] = "5"; }, "203", "acsUiType"},
      {"acsUiType 06", [](json& j) { j["acsUiType"] = "06"; }, "203", "acsUiType"},
      {"HTML without acsHTML", [](json& j) { j["acsUiType"] = "05"; }, "201", "acsHTML"},
      {"HTML with acsHTML needs nothing else",
       [](json& j) {
         // Replaces the whole object instead of erasing members, so no header, text or submit
         // label is left over. The HTML value uses the URL-safe alphabet without padding, unlike
         // the rejected acsHTML values above.
         j = json{{"threeDSServerTransID", kServerTrans},
                  {"acsCounterAtoS", "001"},
                  {"acsTransID", kAcsTrans},
                  {"acsUiType", "05"},
                  {"challengeCompletionInd", "N"},
                  {"messageType", "CRes"},
                  {"messageVersion", "2.1.0"},
                  {"sdkTransID", kSdkTrans},
                  {"acsHTML", "PGh0bWw-PC9odG1sPg"}};
       },
       nullptr, nullptr},
      {"text without submit label stops at once",
       [](json& j) {
         // Two elements are missing but the detail names one: a missing submit label ends the
         // check before the header and text are looked at.
         erase(j, "submitAuthenticationLabel");
         erase(j, "challengeInfoText");
       },
       "201", "submitAuthenticationLabel"},
      {"text without header and body",
       [](json& j) {
         // One element is absent and the other empty. Both count as missing, and with the submit
         // label in place they are collected into one detail.
         erase(j, "challengeInfoHeader");
         j["challengeInfoText"] = "";
       },
       "201", "challengeInfoHeader,challengeInfoText"},
      {"single select with empty list",
       [](json& j) {
         // An empty list counts as missing, so the code is 201 and not the 203 that a faulty
         // choice gets.
         j["acsUiType"] = "02";
         j["challengeSelectInfo"] = json::array();
       },
       "201", "challengeSelectInfo"},
      {"multi select with choices",
       [](json& j) {
         // Each choice is an object with a single name and text pair. The doubled braces matter:
         // {{"a", "Phone"}} builds the object {"a":"Phone"}, while {"a", "Phone"} would build an
         // array of two strings.
         j["acsUiType"] = "03";
         j["challengeSelectInfo"] = json::array({{{"a", "Phone"}}, {{"b", "Mail"}}});
       },
       nullptr, nullptr},
      // What the screens take: texts, choices and image addresses within their bounds.
      {"text of 4096 characters is accepted", [](json& j) { j["challengeInfoText"] = std::string(4096, 't'); },
       nullptr, nullptr},
      {"text of 4096 two-byte characters is accepted",
       [](json& j) {
         // 4096 characters in 8192 bytes: the bound of 4096 counts characters, and whatever limits
         // the bytes must leave room for this much.
         std::string text;
         for (int i = 0; i < 4096; ++i) text += "\xC3\xA9";  // é
         j["whyInfoText"] = text;
       },
       nullptr, nullptr},
      {"text of 4097 characters",
       [](json& j) {
         // One character more than the accepted rows, which pins the bound at exactly 4096.
         std::string text;
         for (int i = 0; i < 4097; ++i) text += "\xC3\xA9";
         j["challengeInfoText"] = text;
       },
       "203", "challengeInfoText"},
      {"texts of 100 KB name every long one",
       [](json& j) {
         // The CRes is for a text screen, yet oobContinueLabel is checked too: the bound holds for
         // members that are present, whether or not this screen needs them. The expected order is
         // not alphabetical, so the detail can't come from walking the JSON object, which sorts
         // its keys.
         for (const char* key : {"challengeInfoHeader", "expandInfoText", "whyInfoLabel", "oobContinueLabel"}) {
           j[key] = std::string(100 * 1000, 'w');
         }
       },
       "203", "challengeInfoHeader,expandInfoText,whyInfoLabel,oobContinueLabel"},
      {"one character of twenty thousand combining marks",
       [](json& j) {
         // A character count alone would pass this text as one character. Its 40,001 bytes are
         // what must get it rejected, so the byte bound can't be dropped in favour of the
         // character bound.
         std::string text = "a";
         for (int i = 0; i < 20000; ++i) text += "\xCC\x81";  // combining acute accent: 40 KB, one character
         j["submitAuthenticationLabel"] = text;
       },
       "203", "submitAuthenticationLabel"},
      {"issuer image address too long",
       [](json& j) {
         // One long address (5010 characters) is enough to fault the image, and the detail names
         // the member as a whole, not the size within it.
         j["issuerImage"] = {{"medium", "https://a/" + std::string(5000, 'm')}, {"high", "h"}, {"extraHigh", "x"}};
       },
       "203", "issuerImage"},
      {"select with 100 choices is accepted",
       [](json& j) {
         // Names k0 to k99 are distinct and short, so this row tests the number of choices alone.
         j["acsUiType"] = "02";
         j["challengeSelectInfo"] = json::array();
         for (int i = 0; i < 100; ++i) j["challengeSelectInfo"].push_back({{"k" + std::to_string(i), "Choice"}});
       },
       nullptr, nullptr},
      {"select with 27,743 choices",
       [](json& j) {
         // Each choice is valid, so the length of the list is the fault. Together with the row
         // above this pins that 100 choices pass and 27,743 don't, not where between them the
         // limit lies.
         j["acsUiType"] = "02";
         j["challengeSelectInfo"] = json::array();
         for (int i = 0; i < 27743; ++i) j["challengeSelectInfo"].push_back({{"k" + std::to_string(i), "Choice"}});
       },
       "203", "challengeSelectInfo"},
      {"select with an empty choice",
       [](json& j) {
         // The choices on both sides are valid: one bad entry rejects the list. Since the list is
         // not empty, the code is 203 and not 201.
         j["acsUiType"] = "03";
         j["challengeSelectInfo"] = json::array({{{"a", "Phone"}}, json::object(), {{"c", "Mail"}}});
       },
       "203", "challengeSelectInfo"},
      {"select with a choice of two pairs",
       [](json& j) {
         // These braces build one object with two members, not two choices. Both pairs are fine by
         // themselves; a choice must have exactly one.
         j["acsUiType"] = "02";
         j["challengeSelectInfo"] = json::array({{{"a", "Phone"}, {"b", "Mail"}}});
       },
       "203", "challengeSelectInfo"},
      {"select with a choice without a name",
       [](json& j) {
         // The text is fine and the key is the empty string, so a pair must also have a name.
         j["acsUiType"] = "02";
         j["challengeSelectInfo"] = json::array({{{"", "Phone"}}});
       },
       "203", "challengeSelectInfo"},
      // A choice's name and text have a bound of their own, far below a screen text's: 64 characters, in at most
      // 512 bytes.
      {"select with a hundred choices at a choice's bound is accepted",
       [](json& j) {
         j["acsUiType"] = "03";
         j["challengeSelectInfo"] = json::array();
         for (int i = 0; i < 100; ++i) {
           // Pads the index to exactly 64 characters, for example "7" with 63 k and "42" with 62,
           // so that the names reach the bound and still differ.
           std::string name = std::to_string(i) + std::string(64 - std::to_string(i).size(), 'k');
           std::string text;
           // A hand and its skin tone are two code points of four bytes each that count as one
           // character. 64 of them take 64 * 8 = 512 bytes, so the text meets both bounds exactly.
           for (int c = 0; c < 64; ++c) text += "\xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD";  // a waving hand, skin tone
           j["challengeSelectInfo"].push_back({{name, text}});
         }
       },
       nullptr, nullptr},
      {"select with a choice text of 65 characters",
       [](json& j) {
         j["acsUiType"] = "02";
         // Plain ASCII, so 65 characters are 65 bytes, far below 512: the character bound alone
         // must reject it. The valid first choice shows that later entries are checked too.
         j["challengeSelectInfo"] = json::array({{{"a", "Phone"}}, {{"b", std::string(65, 'p')}}});
       },
       "203", "challengeSelectInfo"},
      {"select with a choice text of 4,096 characters, a screen text's bound",
       [](json& j) {
         j["acsUiType"] = "02";
         j["challengeSelectInfo"] = json::array({{{"a", std::string(4096, 'p')}}});
       },
       "203", "challengeSelectInfo"},
      {"select with a choice name of 65 characters",
       [](json& j) {
         // The bound covers the name of a choice as well as its text, which is short here.
         j["acsUiType"] = "03";
         j["challengeSelectInfo"] = json::array({{{std::string(65, 'k'), "Phone"}}});
       },
       "203", "challengeSelectInfo"},
      {"select with a choice of a few characters in 513 bytes",
       [](json& j) {
         // 5 bytes for "Phone" and 254 * 2 for the accents make 513, one over the limit, while
         // five characters are well within 64. This isolates the byte bound.
         std::string text = "Phone";  // its "e" then 254 combining acute accents: five characters
         for (int i = 0; i < 254; ++i) text += "\xCC\x81";
         j["acsUiType"] = "02";
         j["challengeSelectInfo"] = json::array({{{"a", text}}});
       },
       "203", "challengeSelectInfo"},
      {"out of band needs no submit or info label",
       [](json& j) {
         // Type "04" swaps the required labels: the continue label is needed, the submit and info
         // labels aren't. The header and text from baseCRes are still there, so this row doesn't
         // show whether "04" could do without them.
         j["acsUiType"] = "04";
         erase(j, "submitAuthenticationLabel");
         erase(j, "challengeInfoLabel");
         j["oobContinueLabel"] = "Continue";
       },
       nullptr, nullptr},
      {"out of band without continue label", [](json& j) { j["acsUiType"] = "04"; }, "201", "oobContinueLabel"},
      {"final without transStatus", [](json& j) { j["challengeCompletionInd"] = "Y"; }, "201", "transStatus"},
      {"final answering the first CReq",
       [](json& j) {
         // With transStatus present the 201 of the row above can't occur. What remains is a final
         // CRes without any previous one (noLast), which must be refused as a wrong transaction.
         j["challengeCompletionInd"] = "Y";
         j["transStatus"] = "Y";
       },
       "301", "The Transaction ID received was invalid.", nullptr, true},
      {"final whose ACS id differs from the last CRes",
       [](json& j) {
         // The ACS id here still matches the CReq; the changed one is in the previous CRes. A
         // final CRes must agree with both.
         j["challengeCompletionInd"] = "Y";
         j["transStatus"] = "Y";
       },
       "301", "The Transaction ID received was invalid.",
       [](json& l) { l["acsTransID"] = "ffffffff-1a2b-4c3d-9e8f-7a6b5c4d3e2f"; }},
      {"final CRes with extra display fields is accepted",
       [](json& j) {
         // While the challenge is under way, an acsUiType outside the accepted values, such as
         // "06", gets 203. In a final CRes the "99" must not matter.
         j["challengeCompletionInd"] = "Y";
         j["transStatus"] = "Y";
         j["acsUiType"] = "99";
       },
       nullptr, nullptr},
  };
  return table;
}

// Each row starts from fresh copies, and mutations are made on JSON that then goes through
// CRes::fromJsonText, so parsing is tested along with the rules.
TEST(CResValidatorTest, MutationTable) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    json cresJson = baseCRes();
    c.mutate(cresJson);
    CReq creq = baseCReq();
    if (c.mutateCReq) c.mutateCReq(creq);
    // Stays empty for a noLast row, which tells validate that this CRes answers the first CReq.
    std::optional<CRes> last;
    if (!c.noLast) {
      json l = lastCResJson();
      if (c.mutateLast) c.mutateLast(l);
      last = CRes::fromJsonText(l.dump());
    }
    // By default dump throws on a string that isn't valid UTF-8, so a mutation can't be used to
    // test broken byte sequences; characterCount is tested with those directly.
    CRes cres = CRes::fromJsonText(cresJson.dump());
    auto error = CResValidator::validate(cres, creq, last, c.txVersion);
    if (!c.code) {
      EXPECT_EQ(error, nullptr) << (error ? error->description() : "");
      continue;
    }
    // Guards the dereferences below. When it fails it leaves the whole test, so the rows after
    // this one don't run.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->errorCode, c.code);
    EXPECT_EQ(error->errorDescription, kDesc(c.code));
    EXPECT_EQ(error->errorDetail, c.detail);
    EXPECT_EQ(error->messageType, "Erro");
    EXPECT_EQ(error->errorComponent, "C");
    // Names the kind of message being validated, not the messageType received: it stays "CRes"
    // even in rows that send "CReq" or "Erro".
    EXPECT_EQ(error->errorMessageType, std::optional<std::string>("CRes"));
    EXPECT_EQ(error->dsTransID, std::nullopt);
    if (c.messageVersion) {
      EXPECT_EQ(error->messageVersion, c.messageVersion);
    }
    if (c.extra) c.extra(*error);
  }
}

TEST(CResValidatorTest, CharacterCountFollowsGraphemeClusters) {
  // Counted as a reader sees them: one count per user-perceived character, in every script.
  struct Case {
    const char* what;
    const char* text;
    // Marks join the character before them: sawatdi has six code points, two of them vowel signs,
    // so it counts 4. Regional indicators pair up from the left: of three, the first two make a
    // flag and the last stands alone, giving 2.
    size_t count;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "abc", 3},
      {"combining acute", "e\xCC\x81", 1},
      {"precomposed", "\xC3\xA9t\xC3\xA9", 3},
      {"CR LF", "\r\n", 1},
      {"Thai sawatdi", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", 4},
      {"Thai with tone mark and vowel", "\u0E19\u0E49\u0E33", 1},  // nam: NO NU, MAI THO, SARA AM
      {"Korean precomposed", "\uD55C\uAD6D\uC5B4", 3},
      {"Korean from jamo", "\u1112\u1161\u11AB\u1100\u116E\u11A8", 2},
      {"Bengali Bangla", "\u09AC\u09BE\u0982\u09B2\u09BE", 2},
      {"Bengali ki", "\u0995\u09BF", 1},
      {"Devanagari namaste", "\u0928\u092E\u0938\u094D\u0924\u0947", 3},  // na, ma, the conjunct ste
      {"thumbs up with skin tone", "\U0001F44D\U0001F3FD", 1},
      {"family joined by ZWJ", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
      {"woman raising hand, tone and sign", "\U0001F64B\U0001F3FD\u200D\u2640\uFE0F", 1},
      {"two flags", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2},
      {"three regional indicators", "\U0001F1E9\U0001F1EA\U0001F1EB", 2},
      {"keycap", "1\uFE0F\u20E3", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CResValidator::characterCount(c.text), c.count);
  }
  // A broken UTF-8 sequence still counts (as replacement characters), so a length check can't be slipped past.
  EXPECT_GE(CResValidator::characterCount("a\xFF\xFE" "b"), 3u);
}

}  // namespace
}  // namespace pelora
