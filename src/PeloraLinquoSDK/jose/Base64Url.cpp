/*
 * Encodes and decodes both base64 alphabets with one shared pair of loops; the public methods
 * differ in the alphabet, the padding and the type of the output buffer. Sizes are worked out
 * first and the loops write through raw pointers without bounds checks, so each size function must
 * agree exactly with its loop. Decoding looks characters up in a reverse table and works on text
 * whose padding has already been removed.
 */
#include "PeloraLinquoSDK/jose/Base64Url.h"

#include <array>

namespace pelora {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Four bytes have one full group and one left over: 4 + 2 = 6 characters unpadded, 8 padded.
size_t base64Size(size_t n, bool pad) {
  const size_t rest = n % 3;
  return n / 3 * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1);
}

// Writes the encoding of n bytes at `o`, which holds base64Size(n, pad) characters (the padding already there).
void encodeInto(const unsigned char* p, size_t n, const char* alphabet, char* o) {
  const size_t full = n / 3, rest = n % 3;
  for (size_t i = 0; i < full; ++i, p += 3) {
    const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    *o++ = alphabet[(v >> 18) & 63];
    *o++ = alphabet[(v >> 12) & 63];
    *o++ = alphabet[(v >> 6) & 63];
    *o++ = alphabet[v & 63];
  }
  if (rest) {
    // One leftover byte gives two characters and two give three. The unused low bits are zero, as
    // the decoder requires.
    const uint32_t v = (uint32_t(p[0]) << 16) | (rest == 2 ? uint32_t(p[1]) << 8 : 0);
    *o++ = alphabet[(v >> 18) & 63];
    *o++ = alphabet[(v >> 12) & 63];
    if (rest == 2) *o++ = alphabet[(v >> 6) & 63];
  }
}

// Filling the buffer with '=' is what supplies the padding, since encodeInto writes over all but
// those places. With SecretBytes as Out, the text is built directly in that type and never in a
// std::string.
template <class Out = std::string>
Out encodeWith(const unsigned char* p, size_t n, const char* alphabet, bool pad) {
  Out out(base64Size(n, pad), '=');
  encodeInto(p, n, alphabet, reinterpret_cast<char*>(out.data()));
  return out;
}

std::array<int8_t, 256> table(const char* alphabet) {
  std::array<int8_t, 256> t;
  t.fill(-1);
  // The index goes through unsigned char because a plain char may be negative. Entries left at -1
  // mark foreign characters.
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return t;
}

// Inverse of the unpadded size: 6 characters give 3 + 1 = 4 bytes, 7 give 3 + 2 = 5.
size_t decodedSize(size_t n) { return n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1); }

// Decodes unpadded text over one alphabet into `o`, which holds decodedSize(text.size()) bytes (text.size() % 4 != 1);
// rejects a foreign character and non-zero leftover bits. Four characters become three bytes at a time.
bool decodeTo(std::string_view text, const std::array<int8_t, 256>& t, uint8_t* o) {
  const size_t n = text.size();
  const size_t full = n / 4, rest = n % 4;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < full; ++i, in += 4, o += 3) {
    const int32_t a = t[in[0]], b = t[in[1]], c = t[in[2]], d = t[in[3]];
    // Any invalid character (-1) makes the OR negative.
    if ((a | b | c | d) < 0) return false;
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
  }
  if (rest != 0) {
    // With two characters left, in[2] would lie past the end of the text, so zero stands in for
    // it.
    const int32_t a = t[in[0]], b = t[in[1]], c = rest == 3 ? t[in[2]] : 0;
    if ((a | b | c) < 0) return false;
    // "QQ" gives 0x410000 and decodes to 0x41; "QR" gives 0x411000, whose leftover 0x1000 gets it
    // refused.
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6);
    // The bits past the last whole byte must be zero.
    if ((rest == 2 ? (v & 0xFFFF) : (v & 0xFF)) != 0) return false;
    o[0] = static_cast<uint8_t>(v >> 16);
    if (rest == 3) o[1] = static_cast<uint8_t>(v >> 8);
  }
  return true;
}

// Decodes unpadded text over one alphabet straight into a buffer of the exact size; a dangling character refused.
template <class Out = Bytes>
std::optional<Out> decodeUnpadded(std::string_view text, const std::array<int8_t, 256>& t) {
  // A single leftover character carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  Out out(decodedSize(text.size()));
  if (!decodeTo(text, t, out.data())) return std::nullopt;
  return out;
}

const std::array<int8_t, 256>& stdTable() {
  static const auto t = table(kStd);
  return t;
}
const std::array<int8_t, 256>& urlTable() {
  static const auto t = table(kUrl);
  return t;
}

}  // namespace

std::string Base64Url::encode(ByteView data) { return encodeWith(data.data(), data.size(), kUrl, false); }
std::string Base64Url::encode(std::string_view data) {
  return encodeWith(reinterpret_cast<const unsigned char*>(data.data()), data.size(), kUrl, false);
}
size_t Base64Url::encodedSize(size_t byteCount) { return base64Size(byteCount, false); }
char* Base64Url::encodeTo(ByteView data, char* out) {
  encodeInto(data.data(), data.size(), kUrl, out);
  return out + encodedSize(data.size());
}
std::optional<Bytes> Base64Url::decode(std::string_view text) { return decodeUnpadded(text, urlTable()); }
bool Base64Url::decodeInto(std::string_view text, Bytes& out) {
  // The length test must come before decodedSize and decodeTo, which don't handle a remainder of
  // one. Both kinds of failure end in the clear below, which also drops bytes decoded before a bad
  // character.
  if (text.size() % 4 != 1) {
    out.resize(decodedSize(text.size()));
    if (decodeTo(text, urlTable(), out.data())) return true;
  }
  out.clear();
  return false;
}
SecretBytes Base64Url::encodeSecret(ByteView data) {
  return encodeWith<SecretBytes>(data.data(), data.size(), kUrl, false);
}
std::optional<SecretBytes> Base64Url::decodeSecret(std::string_view text) {
  return decodeUnpadded<SecretBytes>(text, urlTable());
}

std::string Base64::encode(ByteView data) { return encodeWith(data.data(), data.size(), kStd, true); }

std::optional<Bytes> Base64::decodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two '=' are stripped. A third stays in the text and is refused as a foreign character,
  // so "Q===" fails while "QQ==" is decoded as "QQ".
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return decodeUnpadded(text.substr(0, text.size() - pad), stdTable());
}

std::optional<Bytes> Base64::decodeIgnoringUnknown(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    // '=' is kept although it is not in the table, so that its position can be checked below.
    if (stdTable()[static_cast<unsigned char>(c)] >= 0 || c == '=') kept += c;
  }
  // Padding may only close the text.
  size_t firstPad = kept.find('=');
  if (firstPad != std::string::npos) {
    // Two padded texts joined together, such as "QQ==QQ==", are refused here.
    if (kept.find_first_not_of('=', firstPad) != std::string::npos || kept.size() % 4 != 0) return std::nullopt;
    return decodeStrict(kept);
  }
  // Without any '=' the length need not be a multiple of four: "QQ" is accepted here but not by
  // decodeStrict.
  return decodeUnpadded(kept, stdTable());
}

}  // namespace pelora
