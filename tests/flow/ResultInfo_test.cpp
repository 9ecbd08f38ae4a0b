/*
 * Checks how a gateway answer is judged and read. handleGatewayResponse either lets an answer
 * through or turns it into a PLFailure, while extractResultInfo and paymentFrameResultInfo reduce
 * an answer to a result, a code and a reason. The two steps read the same keys by different rules:
 * the text "12" is passed over as a code by the first but read as 12 by the second. A change to
 * one reader must therefore not be copied blindly to the other.
 */
#include "PeloraLinquoSDK/flow/ResultInfo.h"

#include <gtest/gtest.h>

namespace pelora {
namespace {

using nlohmann::json;
using IR = InternalResult;

// The answer is both the input and the raw value expected in the failure. Rows that pass carry 0
// and an empty reason as fillers, which are never compared.
struct CheckCase {
  const char* name;
  json answer;
  bool skip;
  bool passes;
  std::int64_t code;       // when it fails
  const char* reason;      // when it fails
};

// A text transactionStatus is used first, then status; the exact word ERROR fails, and so does an
// answer without a status. If no usable code is found the failure gets -1, and without a reason it
// gets an empty text. In the "reason order" row paymentMethodErrorReason "b" wins over reason "c".
TEST(ResponseCheck, DecisionTable) {
  const CheckCase cases[] = {
      {"error status, code and reason", {{"transactionStatus", "ERROR"}, {"gwErrorCode", 57}, {"gwErrorReason", "r"}},
       false, false, 57, "r"},
      {"same answer for a payment", {{"transactionStatus", "ERROR"}, {"gwErrorCode", 57}}, true, true, 0, ""},
      {"no status at all", json::object(), false, false, -1, ""},
      {"lower-case error passes", {{"transactionStatus", "error"}}, false, true, 0, ""},
      {"number status falls back to status", {{"transactionStatus", 5}, {"status", "APPROVED"}}, false, true, 0, ""},
      {"status ERROR", {{"status", "ERROR"}}, false, false, -1, ""},
      {"decimal text is passed over", {{"status", "ERROR"}, {"gwExtendedErrorCode", "12"}, {"gwErrorCode", 5}}, false,
       false, 5, ""},
      {"reason only under errorDescription", {{"status", "ERROR"}, {"errorDescription", "d"}}, false, false, -1, ""},
      {"reason order", {{"status", "ERROR"}, {"reason", "c"}, {"paymentMethodErrorReason", "b"}}, false, false, -1,
       "b"},
      {"SUCCESS passes", {{"transactionStatus", "SUCCESS"}}, false, true, 0, ""},
  };
  for (const auto& c : cases) {
    CheckedResponse checked = handleGatewayResponse(c.answer, false, c.skip);
    EXPECT_EQ(checked.answer.has_value(), c.passes) << c.name;
    // Exactly one of answer and failure is set, so a caller can test either one.
    EXPECT_EQ(checked.failure.has_value(), !c.passes) << c.name;
    if (checked.failure) {
      EXPECT_EQ(checked.failure->kind(), PLFailure::Kind::internal) << c.name;
      EXPECT_EQ(checked.failure->code(), c.code) << c.name;
      EXPECT_EQ(checked.failure->description(), c.reason) << c.name;
      EXPECT_EQ(checked.failure->raw(), c.answer) << c.name;
    }
  }
  // Skipping the status check does not help when there is no answer or when the second argument is
  // true: both give code 10002 under either skip value. The empty object passed in the second case
  // is not kept as raw data.
  for (bool skip : {false, true}) {
    for (auto checked : {handleGatewayResponse(std::nullopt, false, skip), handleGatewayResponse(json::object(), true, skip)}) {
      ASSERT_TRUE(checked.failure);
      EXPECT_EQ(checked.failure->code(), 10002);
      EXPECT_EQ(checked.failure->description(), "Internal error");
      EXPECT_FALSE(checked.failure->raw());
    }
  }
}

// An unset code or reason means that nothing usable was found, which is different from a code of 0
// or an empty reason; the "zero code" row keeps both of those.
struct ExtractCase {
  const char* name;
  json answer;
  IR withoutSuccess;
  IR withSuccess;
  std::optional<std::int64_t> code;
  std::optional<std::string> reason;
};

// For the code, the first key present decides even if its value is unusable: "ab" in
// gwExtendedErrorCode hides gwErrorCode 5, and a null gwErrorCode hides errCode 7. Text must be a
// whole integer, so "-12" is read but " 12" and "12a" are not. Reasons differ, as a value that is
// not text is passed over for the next key.
TEST(ResultExtraction, Table) {
  const ExtractCase cases[] = {
      {"SUCCESS", {{"transactionStatus", "SUCCESS"}}, IR::error, IR::approved, std::nullopt, std::nullopt},
      {"number status then status", {{"transactionStatus", 1}, {"status", "APPROVED"}}, IR::error, IR::approved,
       std::nullopt, std::nullopt},
      {"result key", {{"result", "DECLINED"}}, IR::error, IR::declined, std::nullopt, std::nullopt},
      {"redirect", {{"transactionStatus", "REDIRECT"}}, IR::redirect, IR::redirect, std::nullopt, std::nullopt},
      {"cancelled", {{"transactionStatus", "CANCELLED"}}, IR::cancelled, IR::cancelled, std::nullopt, std::nullopt},
      {"lower case", {{"transactionStatus", "approved"}}, IR::error, IR::error, std::nullopt, std::nullopt},
      {"digits text first", {{"gwExtendedErrorCode", "12"}, {"gwErrorCode", 5}}, IR::error, IR::error, 12,
       std::nullopt},
      {"letters text first", {{"gwExtendedErrorCode", "ab"}, {"gwErrorCode", 5}}, IR::error, IR::error, std::nullopt,
       std::nullopt},
      {"negative text", {{"errCode", "-12"}}, IR::error, IR::error, -12, std::nullopt},
      {"leading space", {{"errCode", " 12"}}, IR::error, IR::error, std::nullopt, std::nullopt},
      {"trailing letter", {{"errCode", "12a"}}, IR::error, IR::error, std::nullopt, std::nullopt},
      {"empty text", {{"errCode", ""}}, IR::error, IR::error, std::nullopt, std::nullopt},
      {"null is present", {{"gwErrorCode", nullptr}, {"errCode", 7}}, IR::error, IR::error, std::nullopt, std::nullopt},
      {"zero code", {{"errCode", 0}, {"reason", ""}}, IR::error, IR::error, 0, ""},
      {"reason under errorDescription", {{"errorDescription", "d"}, {"reason", "r"}}, IR::error, IR::error,
       std::nullopt, "d"},
      {"non-text reason passed over", {{"gwErrorReason", 5}, {"reason", "r"}}, IR::error, IR::error, std::nullopt,
       "r"},
  };
  for (const auto& c : cases) {
    // The flag does more than accept the word SUCCESS: only with it do the status and result keys
    // count, as the second and third rows show.
    ResultInfo without = extractResultInfo(c.answer, false);
    ResultInfo with = extractResultInfo(c.answer, true);
    EXPECT_EQ(without.result, c.withoutSuccess) << c.name;
    EXPECT_EQ(with.result, c.withSuccess) << c.name;
    EXPECT_EQ(without.code, c.code) << c.name;
    EXPECT_EQ(without.reason, c.reason) << c.name;
  }
}

// The page variant takes its values from result, errCode and errorDescription; gwErrorCode 9 and
// the DECLINED transactionStatus beside them have no effect.
TEST(ResultExtraction, WebPageVariant) {
  ResultInfo info = paymentFrameResultInfo({{"result", "APPROVED"}, {"errCode", "5"}, {"errorDescription", "d"},
                                            {"gwErrorCode", 9}, {"transactionStatus", "DECLINED"}});
  EXPECT_EQ(info.result, IR::approved);
  EXPECT_EQ(info.code, 5);
  EXPECT_EQ(info.reason, "d");
  // SUCCESS is not a known result here, and a text under reason is not picked up.
  info = paymentFrameResultInfo({{"result", "SUCCESS"}, {"reason", "r"}});
  EXPECT_EQ(info.result, IR::error);
  EXPECT_FALSE(info.code);
  EXPECT_FALSE(info.reason);
}

}  // namespace
}  // namespace pelora
