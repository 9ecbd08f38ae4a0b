/*
 * Checks the failure value that carries an error code, a description and optional raw JSON,
 * together with the input errors it can hold. A table builds failures through the factory
 * functions and reads the properties back, including the transaction id taken from the raw JSON.
 * Further tests throw a failure as a standard exception and convert input errors to and from their
 * integer raw values, where bad JSON must end in a DecodingError of the right kind.
 */
#include "PeloraLinquoSDK/records/PLFailure.h"

#include <gtest/gtest.h>

#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {
namespace {

using nlohmann::json;

TEST(PLFailureTest, PropertiesPerCase) {
  const json rawWithText = {{"transactionId", "tx-1"}, {"status", "ERROR"}};
  struct Case {
    const char* what;
    PLFailure failure;
    std::int64_t code;
    std::string description;
    std::optional<json> raw;
    std::optional<std::string> transactionId;
  } cases[] = {
      {"invalid, empty list", PLFailure::invalidInput({}), 10001, "Internal error", std::nullopt, std::nullopt},
      {"invalid, list", PLFailure::invalidInput({InputError::cvvEmpty, InputError::numberEmpty}), 10001,
       "Internal error", std::nullopt, std::nullopt},
      {"internal, no raw", PLFailure::internal(10002, "Internal error"), 10002, "Internal error", std::nullopt,
       std::nullopt},
      {"internal, empty text", PLFailure::internal(-1, "", json::object()), -1, "", json::object(), std::nullopt},
      {"internal, text id", PLFailure::internal(1004, "Declined", rawWithText), 1004, "Declined", rawWithText, "tx-1"},
      {"internal, number id", PLFailure::internal(1, "x", json{{"transactionId", 12}}), 1, "x",
       json{{"transactionId", 12}}, std::nullopt},
      {"internal, null id", PLFailure::internal(1, "x", json{{"transactionId", nullptr}}), 1, "x",
       json{{"transactionId", nullptr}}, std::nullopt},
      {"internal, other case", PLFailure::internal(1, "x", json{{"TransactionId", "a"}}), 1, "x",
       json{{"TransactionId", "a"}}, std::nullopt},
      {"unknown", PLFailure::unknown(), 9999, "Unknown error", std::nullopt, std::nullopt},
      {"not set up", PLFailure::notSetup(), 10008, "SDK not initialized, please call PeloraMobile.setup(..) function",
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the row name to each failure message below, since the checks themselves do not say
    // which row they belong to.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.failure.code(), c.code);
    EXPECT_EQ(c.failure.description(), c.description);
    EXPECT_EQ(c.failure.raw(), c.raw);
    // The id is found only when the raw JSON has text under exactly transactionId. The number 12,
    // null and the key TransactionId all give an absent id, while raw itself stays as passed.
    EXPECT_EQ(c.failure.transactionId(), c.transactionId);
    EXPECT_STREQ(c.failure.what(), c.description.c_str());
  }
  EXPECT_NE(PLFailure::unknown(), PLFailure::notSetup());
  // Code and description are the same for an empty and a filled list, so the list is the only
  // place where the single errors can be read.
  EXPECT_EQ(PLFailure::invalidInput({InputError::cvvEmpty}).inputErrors(),
            std::vector<InputError>{InputError::cvvEmpty});
}

TEST(PLFailureTest, CanBeThrownAndCaughtAsValue) {
  try {
    // Thrown by value and caught by reference to the base class, which keeps the full object.
    // Catching std::exception by value would slice it and the cast below would give null.
    throw PLFailure::notSetup();
  } catch (const std::exception& e) {
    const auto* failure = dynamic_cast<const PLFailure*>(&e);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->kind(), PLFailure::Kind::notSetup);
  }
}

TEST(InputErrorTest, RawValuesAndJson) {
  // The accepted raw values end at 7 and start at 0; the neighbours 8 and -1 give an empty
  // optional instead of an unchecked cast.
  EXPECT_EQ(inputErrorFromRawValue(7), InputError::holderNameInvalid);
  EXPECT_EQ(inputErrorFromRawValue(0), InputError::numberEmpty);
  EXPECT_FALSE(inputErrorFromRawValue(8));
  EXPECT_FALSE(inputErrorFromRawValue(-1));

  // Errors are written as bare integers in list order, without sorting: cvvInvalid is 5 and
  // numberEmpty is 0, so the result is [5,0].
  json written = std::vector<InputError>{InputError::cvvInvalid, InputError::numberEmpty};
  EXPECT_EQ(written, json::parse("[5,0]"));
  EXPECT_EQ(inputErrorsFromJson(json::parse("[0,6]")),
            (std::vector<InputError>{InputError::numberEmpty, InputError::holderNameEmpty}));

  struct Case {
    const char* text;
    DecodingError::Kind kind;
  } failures[] = {{"[9]", DecodingError::Kind::dataCorrupted},   {"[-1]", DecodingError::Kind::dataCorrupted},
                  {"[1.5]", DecodingError::Kind::dataCorrupted}, {"[\"0\"]", DecodingError::Kind::typeMismatch},
                  {"[true]", DecodingError::Kind::typeMismatch}, {"{}", DecodingError::Kind::typeMismatch}};
  // A number that matches no error, such as 9, -1 or 1.5, is dataCorrupted. Text, a boolean, or an
  // object in place of the array is typeMismatch.
  for (const auto& f : failures) {
    try {
      inputErrorsFromJson(json::parse(f.text));
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the other texts are still tried.
      ADD_FAILURE() << f.text;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), f.kind) << f.text;
    }
  }
}

}  // namespace
}  // namespace pelora
