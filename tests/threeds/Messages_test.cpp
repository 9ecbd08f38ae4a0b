// JSON forms of the challenge messages and the engine records.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/threeds/CReq.h"
#include "PeloraLinquoSDK/threeds/CRes.h"
#include "PeloraLinquoSDK/threeds/ConfigParameters.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"

namespace pelora {
namespace {

using nlohmann::json;

// Pins down how challenge messages turn into JSON and back, and how strictly the reader treats its
// input. Writing leaves out optional members that are unset but keeps required ones even when
// empty. Reading tolerates null and unknown members yet throws std::invalid_argument on a wrong
// type or a missing required member. The last test covers the configuration store, where a
// repeated parameter is refused.
TEST(MessagesTest, CReqWritesOnlyPresentMembers) {
  CReq c("SDK", "", "ACS", "2.1.0");
  json j = c;
  // The whole object is compared, so an extra member would fail the test too; the empty
  // threeDSServerTransID must still be written as "".
  EXPECT_EQ(j, (json{{"threeDSServerTransID", ""}, {"acsTransID", "ACS"}, {"messageVersion", "2.1.0"},
                     {"sdkTransID", "SDK"}}));
  c.oobContinue = true;
  c.challengeCancel = "01";
  j = c;
  // oobContinue must be a JSON boolean, whereas challengeCancel stays the string "01".
  EXPECT_TRUE(j["oobContinue"].is_boolean());
  EXPECT_EQ(j["oobContinue"], true);
  EXPECT_EQ(j["challengeCancel"], "01");
  EXPECT_FALSE(j.contains("challengeDataEntry"));
}

TEST(MessagesTest, CResReading) {
  CRes empty = CRes::fromJsonText("{}");
  EXPECT_EQ(empty, CRes{});

  // A null member reads as absent and an unknown one is skipped, so neither stops transStatus from
  // being read.
  CRes withNull = CRes::fromJsonText(R"({"acsUiType":null,"unknown":5,"transStatus":"Y"})");
  EXPECT_FALSE(withNull.acsUiType.has_value());
  EXPECT_EQ(withNull.transStatus, "Y");

  // Rows break one rule apiece: a number for a string, a non-string select value, an image without
  // extraHigh, an extension without criticalityIndicator, a non-string extension value, a
  // non-object root and text that is not JSON.
  const char* bad[] = {
      R"({"acsUiType":1})",
      R"({"challengeSelectInfo":[{"a":1}]})",
      R"({"issuerImage":{"medium":"m","high":"h"}})",
      R"({"messageExtension":[{"name":"n","id":"i","data":{}}]})",
      R"({"messageExtension":[{"name":"n","id":"i","criticalityIndicator":false,"data":{"k":3}}]})",
      R"([])",
      "not json",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(CRes::fromJsonText(text), std::invalid_argument);
  }

  CRes full = CRes::fromJsonText(
      R"({"issuerImage":{"medium":"m","high":"h","extraHigh":"x"},"challengeSelectInfo":[{"a":"Phone"}],)"
      R"("messageExtension":[{"name":"n","id":"i","criticalityIndicator":true,"data":{"text":"t"}}]})");
  ASSERT_TRUE(full.issuerImage);
  EXPECT_EQ(full.issuerImage->extraHigh, "x");
  EXPECT_EQ(full.challengeSelectInfo->at(0).at("a"), "Phone");
  EXPECT_TRUE(full.messageExtension->at(0).criticalityIndicator);
}

TEST(MessagesTest, ErrorMessageForms) {
  CRes noVersion = CRes::fromJsonText(R"({"sdkTransID":"S"})");
  ErrorMessage fromCRes(noVersion);
  json j = fromCRes;
  // The CRes had no version, yet messageVersion is written as "" while the unset dsTransID and
  // acsTransID are left out.
  EXPECT_EQ(j["messageVersion"], "");
  EXPECT_EQ(j["messageType"], "Erro");
  EXPECT_EQ(j["errorComponent"], "C");
  EXPECT_EQ(j["errorMessageType"], "CRes");
  EXPECT_EQ(j["sdkTransID"], "S");
  EXPECT_FALSE(j.contains("dsTransID"));
  EXPECT_FALSE(j.contains("acsTransID"));
  EXPECT_EQ(j["errorCode"], "");

  ErrorMessage fromCReq(CReq("S", "T", "A", "2.1.0"));
  EXPECT_EQ(fromCReq.threeDSServerTransID, "T");
  EXPECT_EQ(fromCReq.messageVersion, "2.1.0");

  auto read = ErrorMessage::fromJsonText(
      R"({"errorComponent":"A","errorCode":"402","errorDescription":"d","errorDetail":"x","messageType":"Erro",)"
      R"("messageVersion":"2.1.0","dsTransID":"D"})");
  EXPECT_EQ(read->errorCode, "402");
  EXPECT_EQ(read->dsTransID, "D");
  // Same shape as the accepted text above but without errorDetail, which is therefore required;
  // dsTransID is missing too, but is optional.
  EXPECT_THROW(ErrorMessage::fromJsonText(
                   R"({"errorComponent":"A","errorCode":"402","errorDescription":"d","messageType":"Erro",)"
                   R"("messageVersion":"2.1.0"})"),
               std::invalid_argument);
}

TEST(MessagesTest, ConfigParametersRefusesDuplicates) {
  ConfigParameters p;
  p.addParam("DS", "ID", "first");
  try {
    p.addParam("DS", "ID", "second");
    FAIL() << "no error";
  } catch (const PL3DSError& e) {
    EXPECT_EQ(e.code(), PL3DSError::Code::invalidInputException);
    EXPECT_EQ(e.reason(), "parameter in the group is duplicate");
  }
  // Group and id are joined with "@@@" into one key, and the refused second call must leave the
  // first value in place.
  EXPECT_EQ(p.params.at("DS@@@ID"), "first");
}

}  // namespace
}  // namespace pelora
