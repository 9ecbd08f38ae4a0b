/*
 * Reads, checks and writes elliptic-curve JSON Web Keys and converts them to and from SecKey. Text
 * and dictionaries end in one member parser; the coordinates are then decoded at a fixed length
 * and turned into a key, so a point off its curve is refused when a JWK is read. A public JWK
 * keeps its SecKey in a cell that its copies share and that may be filled only on first use, while
 * a private JWK holds its SecKey from construction. Extra text members travel along as parameters,
 * stripped of names that describe the key itself.
 */
#include "PeloraLinquoSDK/jose/Jwk.h"

#include <openssl/crypto.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/JoseError.h"
#include "PeloraLinquoSDK/jose/SecretJson.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"
#include "PeloraLinquoSDK/records/JsonLimits.h"

namespace pelora {

using jose_internal::PkeyPtr;

// Shared by the copies of a public JWK, so the key is made once for them together. The key is
// written only inside call_once and read after it, which lets several threads ask for it at the
// same time.
struct EcPublicJwk::KeyCell {
  std::once_flag once;
  std::optional<SecKey> key;
};
using json = nlohmann::json;

namespace {

bool isKeyMember(const std::string& name) {
  // Members that describe the key itself, never carried as extra parameters. The private members of RSA keys are
  // listed too, so a secret can't ride along as a "parameter".
  static const char* const kNames[] = {"kty", "crv", "x", "y", "d", "n", "e", "p", "q", "dp", "dq", "qi", "oth", "k"};
  // Whole names are compared, so "kid" or "use" is carried along while "kty" is not.
  for (const char* n : kNames) {
    if (name == n) return true;
  }
  return false;
}

// Works on its own copy of the map. erase() already returns the following element, so the loop
// must not step again after a removal. For example, {"d": ..., "kid": "1"} comes back with "kid"
// alone.
std::map<std::string, std::string> extraParameters(std::map<std::string, std::string> in) {
  for (auto it = in.begin(); it != in.end();) {
    it = isKeyMember(it->first) ? in.erase(it) : std::next(it);
  }
  return in;
}

// The members as found in the JWK: x, y and d are still base64url text whose length nobody has
// checked. hasD is set whenever "d" is present, even if its value was not kept.
struct ParsedEc {
  EcCurve crv;
  std::string x, y;
  SecretBytes d;  // base64url text
  bool hasD = false;
  std::map<std::string, std::string> parameters;
};

// Reads the members of a JWK object; the private value is copied out only when asked for.
ParsedEc parseEc(const json& j, bool keepD) {
  if (!j.is_object()) throw JoseError("JWK is not a JSON object");
  // Returns a pointer into the document, not a copy, and null both for an absent member and for
  // one that is not text, so the two cases share an error.
  auto text_of = [&](const char* name) -> const std::string* {
    auto it = j.find(name);
    return it != j.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* kty = text_of("kty");
  if (!kty || *kty != "EC") throw JoseError("JWK \"kty\" is not \"EC\"");
  const std::string* crv = text_of("crv");
  auto curve = crv ? curveFromName(*crv) : std::nullopt;
  if (!curve) throw JoseError("JWK \"crv\" is not a supported curve");
  const std::string* x = text_of("x");
  const std::string* y = text_of("y");
  if (!x || !y) throw JoseError("JWK misses \"x\" or \"y\"");
  ParsedEc out{*curve, *x, *y, {}, false, {}};
  auto d = j.find("d");
  if (d != j.end()) {
    // Refused even when keepD is false and the value would be dropped anyway.
    if (!d->is_string()) throw JoseError("JWK \"d\" is not a text");
    if (keepD) out.d = SecretBytes(byteView(d->get_ref<const std::string&>()));
    out.hasD = true;
  }
  // Members that are not text, such as a "key_ops" array, are left out without an error and so do
  // not reappear in jsonString().
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it->is_string() && !isKeyMember(it.key())) out.parameters[it.key()] = it->get<std::string>();
  }
  return out;
}

ParsedEc parseEc(std::string_view text, bool keepD) {
  json j = jsonlimits::parseOrDiscard(text);
  if (j.is_discarded() || !j.is_object()) throw JoseError("JWK is not a JSON object");
  // The parsed document is a plain JSON value: its copy of the private value is wiped before it goes, whatever
  // the outcome.
  struct WipeD {
    json& doc;
    // The guard is declared after the document and is therefore destroyed before it, while the
    // text is still there to wipe. This also holds when parseEc throws.
    ~WipeD() {
      auto d = doc.find("d");
      if (d != doc.end() && d->is_string()) {
        std::string& t = d->get_ref<std::string&>();
        OPENSSL_cleanse(t.data(), t.size());
      }
    }
  } wipe{j};
  // The cast keeps the call on the overload that reads a parsed document.
  return parseEc(static_cast<const json&>(j), keepD);
}

// A dictionary is read in place (no text round trip); like text it must be valid UTF-8 throughout.
bool isUtf8Throughout(const json& j) {
  // Member names are checked as well as values, at every depth. Numbers, booleans and null hold no
  // text and pass.
  if (j.is_string()) return jose_internal::isValidUtf8(j.get_ref<const std::string&>());
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!jose_internal::isValidUtf8(it.key()) || !isUtf8Throughout(*it)) return false;
    }
  } else if (j.is_array()) {
    for (const json& item : j) {
      if (!isUtf8Throughout(item)) return false;
    }
  }
  return true;
}

// Encodes the point in uncompressed form: the byte 0x04, then X, then Y. For P-256 that is 1 + 2 *
// 32 = 65 bytes. Coordinates must have their full width: one of 31 bytes, with its leading zero
// dropped, is refused, not padded.
Bytes pointOf(EcCurve crv, const std::string& x, const std::string& y) {
  auto bx = Base64Url::decode(x);
  auto by = Base64Url::decode(y);
  const size_t n = coordinateSize(crv);
  if (!bx || !by || bx->size() != n || by->size() != n) throw JoseError("JWK coordinates have the wrong length");
  Bytes point;
  point.reserve(1 + 2 * n);
  point.push_back(0x04);
  point.insert(point.end(), bx->begin(), bx->end());
  point.insert(point.end(), by->begin(), by->end());
  return point;
}

SecKey publicKeyFor(EcCurve crv, const std::string& x, const std::string& y) {
  Bytes point = pointOf(crv, x, y);
  // Must come before the next statement, which moves the point away. A failure here is not tested
  // at once; it shows as an empty result of wrapKey.
  PkeyPtr pkey = jose_internal::ecPublicFromPoint(crv, point);
  auto key = jose_internal::wrapKey(std::move(pkey), false, crv, std::move(point));
  if (!key) throw JoseError("JWK point is not on curve " + curveName(crv));
  return *key;
}

// The parameters are written last and would replace a member of the same name; extraParameters has
// removed such names beforehand. The output is one line, and invalid UTF-8 is replaced instead of
// making dump() throw.
std::string writeJson(json j, const std::map<std::string, std::string>& parameters) {
  for (const auto& [k, v] : parameters) j[k] = v;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// Works from the text of jsonString(), so a private key's map contains "d". A single member that
// is not text empties the whole result; a partial map is not returned.
std::map<std::string, std::string> Jwk::dictionarized() const {
  json j = json::parse(jsonString(), nullptr, false);
  std::map<std::string, std::string> out;
  if (j.is_discarded() || !j.is_object()) return {};
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it->is_string()) return {};
    out[it.key()] = it->get<std::string>();
  }
  return out;
}

// EcPublicJwk

namespace {

// The coordinates of a known uncompressed point (it was checked on its curve when its key was made).
void splitPoint(const Bytes& point, EcCurve curve, Bytes& x, Bytes& y) {
  // The point must not be empty, since no length is checked here. With P-256, x takes bytes 1 to
  // 32 and y bytes 33 to 64.
  const auto n = static_cast<std::ptrdiff_t>(coordinateSize(curve));
  x.assign(point.begin() + 1, point.begin() + 1 + n);
  y.assign(point.begin() + 1 + n, point.end());
}

// Storing a key uses up the once flag, so toSecKey() later skips its own construction. Without a
// key the flag stays unused and the first toSecKey() builds one.
std::shared_ptr<EcPublicJwk::KeyCell> cellWith(std::optional<SecKey> key) {
  auto cell = std::make_shared<EcPublicJwk::KeyCell>();
  if (key) std::call_once(cell->once, [&] { cell->key = std::move(key); });
  return cell;
}

}  // namespace

// The point is checked before the object exists, so a bad one throws from here. x and y are passed
// on as copies because publicKeyFor reads them in the same argument list, where the order of
// evaluation is not fixed; moving them could leave it empty strings.
EcPublicJwk::EcPublicJwk(EcCurve crv, std::string x, std::string y, std::map<std::string, std::string> parameters)
    : EcPublicJwk(crv, x, y, std::move(parameters), cellWith(publicKeyFor(crv, x, y))) {}

// Takes the coordinates without checking them: the caller supplies either a finished key or an
// empty cell that toSecKey() fills.
EcPublicJwk::EcPublicJwk(EcCurve crv, std::string x, std::string y, std::map<std::string, std::string> parameters,
                         std::shared_ptr<KeyCell> key)
    : crv_(crv),
      x_(std::move(x)),
      y_(std::move(y)),
      parameters_(extraParameters(std::move(parameters))),
      key_(std::move(key)) {}

// A private JWK is accepted as well; its "d" is dropped and only the public half is kept.
EcPublicJwk EcPublicJwk::fromJson(std::string_view text) {
  ParsedEc p = parseEc(text, false);
  return EcPublicJwk(p.crv, p.x, p.y, std::move(p.parameters));
}

EcPublicJwk EcPublicJwk::fromJson(const Bytes& text) {
  return fromJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

EcPublicJwk EcPublicJwk::fromDictionary(const nlohmann::json& dictionary) {
  if (dictionary.is_object() && !isUtf8Throughout(dictionary)) throw JoseError("JWK is not valid UTF-8");
  ParsedEc p = parseEc(dictionary, false);
  return EcPublicJwk(p.crv, std::move(p.x), std::move(p.y), std::move(p.parameters));
}

EcPublicJwk EcPublicJwk::fromSecKey(const SecKey& key, std::map<std::string, std::string> parameters) {
  if (key.type() != SecKey::Type::ec || !key.curve()) throw JoseError("key is not an EC key on a supported curve");
  Bytes x, y;
  const Bytes& known = key.impl()->point;
  // A key that carries its encoded point gives the coordinates by slicing; otherwise OpenSSL is
  // asked for them, with nullptr because no private value is wanted.
  if (!known.empty()) {
    splitPoint(known, *key.curve(), x, y);
  } else if (!jose_internal::ecCoordinates(jose_internal::pkeyOf(key), *key.curve(), x, y, nullptr)) {
    throw JoseError("EC key coordinates are not available");
  }
  // A private key is not placed in the cell, as toSecKey() would then hand it out as a public one.
  // In that case a public key is built from the coordinates on first use.
  return EcPublicJwk(*key.curve(), Base64Url::encode(x), Base64Url::encode(y), std::move(parameters),
                     cellWith(key.isPrivate() ? std::nullopt : std::optional<SecKey>(key)));
}

SecKey EcPublicJwk::toSecKey() const {
  // If publicKeyFor throws, the flag stays unset and the next call tries again.
  std::call_once(key_->once, [&] { key_->key = publicKeyFor(crv_, x_, y_); });
  if (!key_->key) throw JoseError("EC public key not available");
  return *key_->key;
}

std::string EcPublicJwk::jsonString() const {
  return writeJson(json{{"kty", "EC"}, {"crv", curveName(crv_)}, {"x", x_}, {"y", y_}}, parameters_);
}

std::unique_ptr<Jwk> EcPublicJwk::clone() const { return std::make_unique<EcPublicJwk>(*this); }

// EcPrivateJwk

EcPrivateJwk::EcPrivateJwk(EcCurve crv, std::string x, std::string y, SecretBytes d,
                           std::map<std::string, std::string> parameters, SecKey key)
    : crv_(crv),
      x_(std::move(x)),
      y_(std::move(y)),
      d_(std::move(d)),
      parameters_(extraParameters(std::move(parameters))),
      key_(std::move(key)) {}

EcPrivateJwk EcPrivateJwk::fromJson(std::string_view text) {
  ParsedEc p = parseEc(text, true);
  if (!p.hasD) throw JoseError("JWK has no private value \"d\"");
  const std::optional<SecretBytes> scalar = Base64Url::decodeSecret(textView(p.d));
  if (!scalar) throw JoseError("JWK \"d\" is not base64url");
  // The scalar needs its full width as well, 32 bytes for P-256, and is not padded.
  if (scalar->size() != coordinateSize(p.crv)) throw JoseError("JWK \"d\" has the wrong length");
  // The scalar and the point go in together, so a pair that can't be made into a key ends in the
  // error below.
  auto key =
      jose_internal::wrapKey(jose_internal::ecPrivateFromScalar(p.crv, pointOf(p.crv, p.x, p.y), *scalar), true, p.crv);
  if (!key) throw JoseError("JWK is not a valid key pair on curve " + curveName(p.crv));
  return EcPrivateJwk(p.crv, p.x, p.y, std::move(p.d), std::move(p.parameters), *key);
}

EcPrivateJwk EcPrivateJwk::fromJson(const Bytes& text) {
  return fromJson(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// Unlike the public version this goes through text, held in wiping memory, and so gets the same
// checks as fromJson.
EcPrivateJwk EcPrivateJwk::fromDictionary(const nlohmann::json& dictionary) {
  const SecretBytes text = dumpSecret(dictionary);
  return fromJson(textView(text));
}

EcPrivateJwk EcPrivateJwk::fromSecKey(const SecKey& key, std::map<std::string, std::string> parameters) {
  if (key.type() != SecKey::Type::ec || !key.curve() || !key.isPrivate()) {
    throw JoseError("key is not an EC private key on a supported curve");
  }
  Bytes x, y;
  SecretBytes d;
  const Bytes& known = key.impl()->point;
  bool ok;
  // With a known point only the scalar has to be fetched, from the EC_KEY handle if there is one.
  // Otherwise one call reads the coordinates and the scalar together. Both ways set ok, which is
  // tested once below.
  if (!known.empty()) {
    splitPoint(known, *key.curve(), x, y);
    const EC_KEY* ecKey = key.impl()->ecKey;
    ok = ecKey ? jose_internal::ephemeralScalar(ecKey, *key.curve(), d)
               : jose_internal::ecScalar(jose_internal::pkeyOf(key), *key.curve(), d);
  } else {
    ok = jose_internal::ecCoordinates(jose_internal::pkeyOf(key), *key.curve(), x, y, &d);
  }
  if (!ok) throw JoseError("EC key values are not available");
  // The given key is stored as it is, so toSecKey() returns it without rebuilding it from these
  // values.
  return EcPrivateJwk(*key.curve(), Base64Url::encode(x), Base64Url::encode(y), Base64Url::encodeSecret(d),
                      std::move(parameters), key);
}

SecKey EcPrivateJwk::toSecKey() const { return key_; }

// The private value can't leak through the parameters, because the constructor has already
// filtered "d" out of them.
EcPublicJwk EcPrivateJwk::getPublic() const {
  // The public key object is only made if someone asks for it.
  return EcPublicJwk(crv_, x_, y_, parameters_, std::make_shared<EcPublicJwk::KeyCell>());
}

// Compares the base64url texts, not decoded numbers, so the same coordinate spelled differently
// would not match. Extra parameters play no part.
bool EcPrivateJwk::isCorrespondWith(const EcPublicJwk& publicKey) const {
  return publicKey.crv() == crv_ && publicKey.x() == x_ && publicKey.y() == y_;
}

// The text includes the private value, so whoever asks for it must treat it as a secret.
std::string EcPrivateJwk::jsonString() const {
  return writeJson(json{{"kty", "EC"}, {"crv", curveName(crv_)}, {"x", x_}, {"y", y_}, {"d", textView(d_)}},
                   parameters_);
}

std::unique_ptr<Jwk> EcPrivateJwk::clone() const { return std::make_unique<EcPrivateJwk>(*this); }

}  // namespace pelora
