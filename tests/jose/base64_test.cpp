// Base64url and strict base64 decoding: every length round-trips, and the decoder refuses what is not canonical.
#include <gtest/gtest.h>

#include <string>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/ContentEncryption.h"

namespace pelora {
namespace {

TEST(Base64Test, EveryLengthRoundTrips) {
  const Bytes data = secureRandomBytes(200).toBytes();
  for (size_t n = 0; n <= data.size(); ++n) {
    SCOPED_TRACE(n);
    const Bytes piece(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(Base64Url::decode(Base64Url::encode(piece)), piece);
    EXPECT_EQ(Base64::decodeStrict(Base64::encode(piece)), piece);
  }
  EXPECT_EQ(Base64Url::decode("_-8"), (Bytes{0xFF, 0xEF}));
}

TEST(Base64Test, NonCanonicalTextIsRefused) {
  struct Case {
    const char* text;
    bool url;  // Base64Url::decode, else Base64::decodeStrict
  };
  const Case cases[] = {
      {"A", true},         // a dangling character
      {"AAAAA", true},     // the same after a whole block
      {"AB", true},        // leftover bits that are not zero
      {"AAB", true},       //
      {"AA+A", true},      // the standard alphabet in base64url
      {"AA/A", true},      //
      {"AA==", true},      // padding in base64url
      {"AA A", true},      // a blank
      {"AAAA\nAAAA", true},
      {"AA-A", false},     // the url alphabet in strict base64
      {"QQ", false},       // missing padding
      {"QR==", false},     // leftover bits
      {"Q===", false},     // too much padding
      {"QQ==QQ==", false}, // padding inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.url) {
      EXPECT_FALSE(Base64Url::decode(c.text));
    } else {
      EXPECT_FALSE(Base64::decodeStrict(c.text));
    }
  }
  EXPECT_EQ(Base64Url::decode("AA"), (Bytes{0}));
  EXPECT_EQ(Base64::decodeStrict("QQ=="), (Bytes{'A'}));
}

TEST(Base64Test, DecodingIntoABufferGivesExactlyTheBytes) {
  // A buffer already holding more bytes than the text decodes to (a reused one), fewer, or none: the result is the
  // decoded bytes alone, whatever the text's length modulo 4.
  const Bytes data = secureRandomBytes(3002).toBytes();
  for (size_t n : {0, 1, 2, 3, 4, 5, 3000, 3001, 3002}) {
    SCOPED_TRACE(n);
    const Bytes piece(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string text = Base64Url::encode(piece);
    for (size_t held : {0, 2, 4096}) {
      Bytes out(held, 0xAA);
      ASSERT_TRUE(Base64Url::decodeInto(text, out));
      EXPECT_EQ(out, piece);
    }
  }
  // Refused text leaves nothing behind, not even what the buffer held.
  for (const char* text : {"A", "AB", "AA+A", "AAAAAAA=", "AAAA\xC3\xA9"}) {
    SCOPED_TRACE(text);
    Bytes out(64, 0xAA);
    EXPECT_FALSE(Base64Url::decodeInto(text, out));
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace pelora
