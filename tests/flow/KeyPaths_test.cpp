/*
 * Checks the helpers that edit a JSON request by dotted key path, mostly with tables of request,
 * change and expected tree. They differ in what they do about a missing level: merging additional
 * parameters adds one object at most, setValueForKeyPath builds the levels it needs, and
 * setValueForExistingKeyPath leaves the tree as it was. They also treat empty pieces differently,
 * which merging skips and setValueForKeyPath uses as keys. The 3-D Secure helpers are tested on
 * the same trees, one filling in defaults and the other dropping keys.
 */
#include "PeloraLinquoSDK/flow/KeyPaths.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pelora {
namespace {

using nlohmann::json;

// A path with n dots gives n + 1 pieces, so "." gives two empty ones and the empty text gives one,
// not an empty list.
TEST(KeyPaths, SplitKeepsEmptyPieces) {
  EXPECT_EQ(keyPathList("a..b"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(keyPathList(""), (std::vector<std::string>{""}));
  EXPECT_EQ(keyPathList("a"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(keyPathList("."), (std::vector<std::string>{"", ""}));
}

struct MergeCase {
  const char* name;
  json request;
  json params;
  json expected;
};

// The number of non-empty pieces decides what happens to a key. None ("", ".", "..") or three
// drops it, and two set a member of an object, as "a..b" sets b in a. With one, the key is used
// exactly as written, dots included, so "a." stays "a.".
TEST(KeyPaths, MergeOfAdditionalParams) {
  const MergeCase cases[] = {
      {"top-level key replaces", json{{"currency", "EUR"}}, json{{"currency", "USD"}}, json{{"currency", "USD"}}},
      {"two parts into an object keep the rest", json{{"userDetails", {{"firstName", "A"}}}},
       json{{"userDetails.email", "e@x"}}, json{{"userDetails", {{"firstName", "A"}, {"email", "e@x"}}}}},
      {"two parts replace a null", json{{"userDetails", nullptr}}, json{{"userDetails.email", "e@x"}},
       json{{"userDetails", {{"email", "e@x"}}}}},
      {"two parts replace a non-object", json{{"userDetails", 5}}, json{{"userDetails.email", "e@x"}},
       json{{"userDetails", {{"email", "e@x"}}}}},
      {"two parts add a missing object", json::object(), json{{"userDetails.email", "e@x"}},
       json{{"userDetails", {{"email", "e@x"}}}}},
      {"three parts are dropped", json::object(), json{{"a.b.c", 1}}, json::object()},
      {"empty key is dropped", json::object(), json{{"", 1}}, json::object()},
      {"one dot is dropped", json::object(), json{{".", 1}}, json::object()},
      {"two dots are dropped", json::object(), json{{"..", 1}}, json::object()},
      {"leading dots keep the key as written", json::object(), json{{"..a", 1}}, json{{"..a", 1}}},
      {"trailing dot keeps the key as written", json::object(), json{{"a.", 1}}, json{{"a.", 1}}},
      {"empty pieces between two parts", json::object(), json{{"a..b", 2}}, json{{"a", {{"b", 2}}}}},
      {"values pass unchanged", json::object(), json{{"list", json::array({1, "x", nullptr})}},
       json{{"list", json::array({1, "x", nullptr})}}},
  };
  for (const auto& c : cases) {
    // The merge edits its second argument in place, so it works on a copy of the const row.
    json request = c.request;
    mergeAdditionalParams(c.params, request);
    EXPECT_EQ(request, c.expected) << c.name;
  }
}

// The defaults are added beside what the request already holds: the sibling userPaymentOptionId
// and the existing sdk member "x" both survive.
TEST(KeyPaths, SdkDefaults) {
  EXPECT_EQ(addSdkInterfaceDefaults(json::object()),
            (json{{"paymentOption",
                   {{"card", {{"threeD", {{"sdk", {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}}}}}}}}}}));
  json request = {{"paymentOption", {{"userPaymentOptionId", "u1"}, {"card", {{"threeD", {{"sdk", {{"x", 1}}}}}}}}}};
  json expected = {{"paymentOption",
                    {{"userPaymentOptionId", "u1"},
                     {"card", {{"threeD", {{"sdk", {{"x", 1}, {"appSdkInterface", "01"}, {"appSdkUIType", "05"}}}}}}}}}};
  EXPECT_EQ(addSdkInterfaceDefaults(request), expected);
  // A saved payment option whose "card" is a text gets a card object holding only the defaults.
  json odd = {{"paymentOption", {{"card", "x"}}}};
  EXPECT_EQ(addSdkInterfaceDefaults(odd)["paymentOption"]["card"],
            (json{{"threeD", {{"sdk", {{"appSdkInterface", "01"}, {"appSdkUIType", "05"}}}}}}));
}

// The empty middle piece of "a..b" becomes a level with the key "", where merging would have
// skipped it.
TEST(KeyPaths, SetValueForKeyPathMakesLevels) {
  json request = json::object();
  setValueForKeyPath(request, json(1), "a..b");
  EXPECT_EQ(request, (json{{"a", {{"", {{"b", 1}}}}}}));
  // No value means no change here, while in setValueForExistingKeyPath it removes the key.
  setValueForKeyPath(request, std::nullopt, "a");
  EXPECT_EQ(request, (json{{"a", {{"", {{"b", 1}}}}}}));
}

struct ExistingCase {
  const char* name;
  json request;
  // Without a value, the last key of the path is removed.
  std::optional<json> value;
  const char* path;
  json expected;
};

// The last key has to exist as well as the levels above it: writing 2 to "a.b" in {"a":{}} adds
// nothing.
TEST(KeyPaths, SetValueForExistingKeyPath) {
  const ExistingCase cases[] = {
      {"removes threeD and keeps the card", json{{"paymentOption", {{"card", {{"threeD", 1}, {"cardNumber", "4"}}}}}},
       std::nullopt, "paymentOption.card.threeD", json{{"paymentOption", {{"card", {{"cardNumber", "4"}}}}}}},
      {"missing card changes nothing", json{{"paymentOption", {{"userPaymentOptionId", "1"}}}}, std::nullopt,
       "paymentOption.card.threeD", json{{"paymentOption", {{"userPaymentOptionId", "1"}}}}},
      {"non-object on the way changes nothing", json{{"paymentOption", {{"card", "x"}}}}, std::nullopt,
       "paymentOption.card.threeD", json{{"paymentOption", {{"card", "x"}}}}},
      {"replaces an existing value", json{{"a", {{"b", 1}}}}, json(2), "a.b", json{{"a", {{"b", 2}}}}},
      {"never makes a level", json{{"a", json::object()}}, json(2), "a.b", json{{"a", json::object()}}},
  };
  for (const auto& c : cases) {
    json request = c.request;
    setValueForExistingKeyPath(request, c.value, c.path);
    EXPECT_EQ(request, c.expected) << c.name;
  }
}

// Fifteen keys go in and ten stay. Matching is by exact case, so "version" is kept and "Version"
// goes. The size together with the five absences proves that the remaining ten are the expected
// ones.
TEST(KeyPaths, FilterThreeDKeepsTheTenKeys) {
  json threeD = {{"version", "2"},       {"v2AdditionalParams", 1}, {"notificationURL", 1}, {"merchantURL", 1},
                 {"platformType", "01"}, {"browserDetails", 1},     {"account", 1},         {"acquirer", 1},
                 {"sdk", 1},             {"methodCompletionInd", "U"}, {"v2supported", true},
                 {"directoryServerId", "A"}, {"directoryServerPublicKey", "k"}, {"Version", 1}, {"acsUrl", "x"}};
  json kept = filterThreeD(threeD);
  EXPECT_EQ(kept.size(), 10u);
  for (const char* gone : {"v2supported", "directoryServerId", "directoryServerPublicKey", "Version", "acsUrl"}) {
    EXPECT_FALSE(kept.contains(gone)) << gone;
  }
}

}  // namespace
}  // namespace pelora
