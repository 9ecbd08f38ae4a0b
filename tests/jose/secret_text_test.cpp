// Secret text (card data, one-time codes) is released only through the wipe, and reaches JSON text only through the
// secret writer, never through a JSON tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/SecretBytesTesting.h"
#include "PeloraLinquoSDK/jose/SecretJson.h"
#include "PeloraLinquoSDK/jose/SecretText.h"
#include "PeloraLinquoSDK/records/PLCardDetails.h"
#include "PeloraLinquoSDK/threeds/CReq.h"

namespace pelora {
namespace {

// The release hook appends to gWiped and the tests search it, so record and wipedStartingWith both
// take this lock around the list.
std::mutex gMutex;
// Copies of the released blocks in the order they came. An entry is as long as the block, which
// can be longer than the text it held.
std::vector<std::string> gWiped;

// Copies the bytes out, because the tests look only after the block has been wiped. The checks
// below find card text in these copies, so the hook has to run while the block still holds its old
// content. Pointer and size are passed together so that zero bytes inside a block don't cut the
// copy short.
void record(const std::uint8_t* block, std::size_t size) {
  std::lock_guard<std::mutex> lock(gMutex);
  gWiped.emplace_back(reinterpret_cast<const char*>(block), size);
}

class SecretTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied before the hook goes in, so that blocks released by an earlier test can't satisfy a
    // check in this one.
    gWiped.clear();
    setSecretReleaseHookForTesting(record);
  }
  void TearDown() override { setSecretReleaseHookForTesting(nullptr); }

  // True when some wiped block held `text` at its start.
  static bool wipedStartingWith(std::string_view text) {
    std::lock_guard<std::mutex> lock(gMutex);
    // Only the prefix is compared, since a block may carry spare bytes after the text. A block
    // shorter than `text` can't match, because compare then sees strings of different lengths.
    return std::any_of(gWiped.begin(), gWiped.end(),
                       [&](const std::string& block) { return block.compare(0, text.size(), text) == 0; });
  }
};

TEST_F(SecretTextTest, EveryEditReleasesTheOldTextThroughTheWipe) {
  struct Case {
    const char* what;
    std::function<void(SecretText&)> edit;
    // The full text expected after the edit. The shorter replace asks for 13 characters from
    // position 4 where only 12 remain, and the count is cut to what is there, leaving "4917".
    const char* after;
  } cases[] = {
      {"append", [](SecretText& t) { t.append("9"); }, "49170000111122229"},
      {"shorter replace", [](SecretText& t) { t.replace(4, 13, ""); }, "4917"},
      {"assign", [](SecretText& t) { t = "1"; }, "1"},
      {"clear", [](SecretText& t) { t.clear(); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gWiped.clear();
    SecretText text("4917000011112222");
    c.edit(text);
    EXPECT_EQ(text.view(), c.after);
    // Checked while `text` is still alive, so the match can't come from its destructor.
    EXPECT_TRUE(wipedStartingWith("4917000011112222"));
  }
  // The list is emptied again, so the next check is met only by what happens in the inner scope,
  // where the destructor is the last step.
  gWiped.clear();
  { SecretText gone("4917000011112222"); }
  EXPECT_TRUE(wipedStartingWith("4917000011112222"));
}

TEST_F(SecretTextTest, PlainStringsAreWipedWhateverTheirLength) {
  // "737" fits in a string's inline buffer, while the 19 digits exceed the 15 characters libstdc++
  // keeps inline and so go to the heap there.
  for (std::string text : {std::string("737"), std::string("4917000011112222333")}) {
    SCOPED_TRACE(text);
    const std::string before = text;
    // Taken before the wipe and read after it, so the check relies on wipeString zeroing the
    // characters in place and leaving the storage with the string.
    const char* buffer = text.data();
    wipeString(text);
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(std::all_of(buffer, buffer + before.size(), [](char c) { return c == 0; }));
  }
}

TEST_F(SecretTextTest, CardRecordsWipeTheirCardDataWhenTheyLetItGo) {
  {
    PLCardDetails card(std::string("4917000011112222"), std::string("Jo"), std::string("737"), std::string("12"),
                       std::string("31"), std::nullopt);
    PLCardDetails copy = card;
    copy = PLCardDetails(std::string("123"));  // assigned over: the copy's old data goes through the wipe
    // `card` still holds the same number here, so it is the overwritten copy that released this
    // block.
    EXPECT_TRUE(wipedStartingWith("4917000011112222"));
  }
  // Looked up after the scope closes, when both records and the temporary have been destroyed.
  EXPECT_TRUE(wipedStartingWith("737"));
  EXPECT_TRUE(wipedStartingWith("123"));
}

TEST_F(SecretTextTest, JsonTextMatchesDumpAndFillsInTheSlots) {
  // Covers what a hand-written JSON writer can get wrong: quotes, backslashes, control characters
  // that need escapes, multi-byte UTF-8 that stays as it is, empty containers, and a top level
  // that is no object.
  const nlohmann::json samples[] = {
      nlohmann::json::object(),
      {{"a", 1}, {"b", {1.5, -2, true, nullptr}}, {"c", "x\"\\\n\t\x01\x7f é 漢"}},
      nlohmann::json::array({"", nlohmann::json::object(), nlohmann::json::array()}),
      "top-level text",
      42,
  };
  for (const auto& value : samples) EXPECT_EQ(textView(dumpSecret(value)), value.dump());

  // The slots are named locals because a placeholder can be written out only while its slot lives.
  SecretSlot number(SecretText("4917000011112222"));
  // Slot text needs the same escaping as an ordinary string, hence the quote, backslash, newline
  // and control character.
  SecretSlot odd(SecretText("q\"\\\n\x02é"));
  nlohmann::json request = {{"paymentOption", {{"card", {{"cardNumber", number.placeholder()}}}}},
                            {"list", {odd.placeholder()}}};
  EXPECT_EQ(request.dump().find("4917000011112222"), std::string::npos);
  nlohmann::json expected = {{"paymentOption", {{"card", {{"cardNumber", "4917000011112222"}}}}},
                             {"list", {"q\"\\\n\x02é"}}};
  EXPECT_EQ(textView(dumpSecret(request)), expected.dump());

  // Text that is not UTF-8 and a slot that is gone both fail rather than write something else.
  SecretSlot broken(SecretText("\xFF"));
  EXPECT_THROW(dumpSecret(nlohmann::json(broken.placeholder())), nlohmann::json::exception);
  nlohmann::json orphan;
  { orphan = SecretSlot(SecretText("737")).placeholder(); }
  EXPECT_THROW(dumpSecret(orphan), nlohmann::json::exception);
}

TEST_F(SecretTextTest, SealingMovesCardDataOutOfTheTree) {
  nlohmann::json request = {{"sessionToken", "s"},
                            {"paymentOption", {{"card", {{"cardNumber", "4917000011112222"}, {"CVV", "737"},
                                                         {"cardHolderName", "Jo"}}}}}};
  // Taken before sealing, as sealSecrets changes the tree in place.
  const std::string sent = request.dump();
  // These pointers keep the slots alive; the placeholders left in the tree do not, as the last
  // check shows.
  std::vector<std::shared_ptr<const SecretSlot>> slots;
  sealSecrets(request, {"cardNumber", "CVV"}, slots);
  EXPECT_EQ(slots.size(), 2u);
  const std::string kept = request.dump();
  EXPECT_EQ(kept.find("4917000011112222"), std::string::npos);
  EXPECT_EQ(kept.find("737"), std::string::npos);
  EXPECT_NE(kept.find("Jo"), std::string::npos);
  EXPECT_TRUE(wipedStartingWith("4917000011112222"));  // the tree's own copy
  EXPECT_EQ(nlohmann::json::parse(textView(dumpSecret(request))), nlohmann::json::parse(sent));
  slots.clear();
  EXPECT_THROW(dumpSecret(request), nlohmann::json::exception);
}

TEST_F(SecretTextTest, OneTimeCodeReachesOnlyTheCReqText) {
  CReq creq("sdk", "server", "acs", "2.2.0");
  creq.challengeDataEntry.emplace("918273");
  creq.challengeHTMLDataEntry.emplace("otp=918273");
  // The ordinary conversion to a JSON tree must leave the code out, because a tree's strings are
  // not wiped.
  EXPECT_EQ(nlohmann::json(creq).dump().find("918273"), std::string::npos);
  const auto text = nlohmann::json::parse(textView(secretJsonText(creq)));
  // A missing key gives the empty default, so it fails the comparison instead of throwing.
  EXPECT_EQ(text.value("challengeDataEntry", ""), "918273");
  EXPECT_EQ(text.value("challengeHTMLDataEntry", ""), "otp=918273");
  EXPECT_EQ(text.value("acsTransID", ""), "acs");
  // Drops the blocks recorded so far, so that the match below comes from the assignment. The block
  // starting with "otp=" can't satisfy it, since only prefixes count.
  gWiped.clear();
  creq = CReq();
  EXPECT_TRUE(wipedStartingWith("918273"));
}

}  // namespace
}  // namespace pelora
