/*
 * Turns key text into a public SecKey. Armour lines are dropped, the rest is base64-decoded to
 * DER, and the DER is then read either as a P-256 point or as an RSA key. Failures surface as
 * PlatformError, with code 14 while the input is still text and 15 once it is DER.
 */
#include "PeloraLinquoSDK/jose/PublicKeyImport.h"

#include <openssl/decoder.h>
#include <openssl/x509.h>

#include <vector>

#include "PeloraLinquoSDK/jose/Asn1Parser.h"
#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/PlatformError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"
#include "PeloraLinquoSDK/jose/internal/Spki.h"

namespace pelora {

using jose_internal::PkeyPtr;

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// An RSA public key of at least 2048 bits from SubjectPublicKeyInfo or PKCS#1 DER.
PkeyPtr rsaFromDer(const Bytes& der) {
  const unsigned char* p = der.data();
  PkeyPtr key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  // The d2i call moves p past what it read, so a p short of the end means trailing bytes. The
  // PKCS#1 attempt must start again from the first byte.
  if (!key || p != der.data() + der.size()) {
    p = der.data();
    key.reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size())));
    if (key && p != der.data() + der.size()) key.reset();
  }
  // A SubjectPublicKeyInfo can hold a key of another type, so the type is checked as well as the
  // size.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) < 2048) return nullptr;
  return key;
}

}  // namespace

std::string stripPEMArmor(const std::string& key) {
  std::vector<std::string> kept;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = key.find('\n', start);
    // For "AB\nCD" the first pass takes "AB" and sets start to 3; the second finds no newline,
    // takes "CD" and ends the loop.
    std::string line = key.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!startsWith(line, "-----BEGIN") && !startsWith(line, "-----END")) kept.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (kept.empty()) {
    throw PlatformError("Couldn't get data from PEM key: no data available after stripping headers", 14);
  }
  std::string out;
  for (const auto& line : kept) out += line;
  return out;
}

Bytes publicKeyBits(const Bytes& der) {
  Asn1Parser::Node root;
  try {
    Asn1Parser::Scanner scanner(der);
    root = Asn1Parser::readNode(scanner);
  } catch (const std::exception&) {
    throw PlatformError("Couldn't parse the ASN1 key data", 15);
  }
  using K = Asn1Parser::Node::Kind;
  if (root.kind != K::sequence) throw PlatformError("Invalid ASN1 Root node", 15);
  bool allIntegers = true;
  for (const auto& node : root.nodes) allIntegers = allIntegers && node.kind == K::integer;
  // An empty SEQUENCE also returns here, so back() below has at least one child to read.
  if (allIntegers) return der;
  const auto& last = root.nodes.back();
  if (last.kind == K::bitString || last.kind == K::octetString) return last.data;
  throw PlatformError("Invalid ASN1 structure", 15);
}

SecKey importPublicKey(const std::string& key, bool isEC) {
  const std::string body = stripPEMArmor(key);
  auto decoded = Base64::decodeIgnoringUnknown(body);
  if (!decoded) throw PlatformError("Invalid base 64 data", 14);
  PkeyPtr pkey;
  Bytes point;
  if (isEC) {
    // Only a P-256 point that lies on the curve is accepted, and a SubjectPublicKeyInfo must name P-256 (not
    // another curve, not explicit curve parameters).
    point = publicKeyBits(*decoded);
    Asn1Parser::Scanner scanner(*decoded);
    const Asn1Parser::Node root = Asn1Parser::readNode(scanner);
    // A SubjectPublicKeyInfo opens with the algorithm SEQUENCE, which tells it apart from other
    // key layouts.
    const bool isSpki = !root.nodes.empty() && root.nodes.front().kind == Asn1Parser::Node::Kind::sequence;
    if (!isSpki || jose_internal::namedCurveOfSpki(*decoded) == EcCurve::P256) {
      pkey = jose_internal::ecPublicFromPoint(EcCurve::P256, point);
    }
  } else {
    pkey = rsaFromDer(*decoded);
  }
  jose_internal::clearErrors();
  auto out = jose_internal::wrapKey(std::move(pkey), false,
                                    isEC ? std::optional<EcCurve>(EcCurve::P256) : std::nullopt, std::move(point));
  // The same text reports a refused EC key, so callers cannot tell the key type from it.
  if (!out) throw PlatformError("could not parse RSA Key", 15);
  return *out;
}

}  // namespace pelora
