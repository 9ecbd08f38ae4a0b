/*
 * Keeps a JWE header in two forms, its JSON bytes and its parsed members, and holds them in step.
 * The factories build both from one source, the getters read the members, and each setter ends in
 * a set overload that rewrites the bytes only if the whole header can still be written. A change
 * that can't be written is undone without an error, so callers who must know have to read the
 * value back. The bytes matter because the encryptor authenticates the encoded header along with
 * the content.
 */
#include "PeloraLinquoSDK/jose/EcdhEsJweHeader.h"

#include <cmath>
#include <utility>

#include "PeloraLinquoSDK/jose/Base64Url.h"
#include "PeloraLinquoSDK/jose/ECDHEESError.h"
#include "PeloraLinquoSDK/jose/internal/OpenSsl.h"
#include "PeloraLinquoSDK/records/JsonLimits.h"

namespace pelora {

using json = nlohmann::json;

namespace {

// Whether a value can be written as JSON text: finite numbers, valid UTF-8, no binary values.
bool isWritable(const json& value) {
  switch (value.type()) {
    case json::value_t::number_float:
      // JSON has no NaN or infinity, and dump would quietly write null in their place.
      return std::isfinite(value.get<double>());
    case json::value_t::binary:
    case json::value_t::discarded:
      return false;
    case json::value_t::object:
    case json::value_t::array:
      for (const auto& item : value) {
        if (!isWritable(item)) return false;
      }
      if (value.is_object()) {
        // The loop above visits values only, so the member names need a pass of their own.
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (!jose_internal::isValidUtf8(it.key())) return false;
        }
      }
      return true;
    case json::value_t::string:
      return jose_internal::isValidUtf8(value.get_ref<const std::string&>());
    default:
      return true;
  }
}

// Run isWritable first: dump throws on invalid UTF-8.
Bytes write(const json& value) { return bytesOf(value.dump()); }

// A member of another type counts as absent, so a numeric "apu" reads as nullopt.
std::optional<std::string> textMember(const json& parameters, const char* name) {
  auto it = parameters.find(name);
  if (it == parameters.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

json ecKeyObject(EcCurve crv, const std::string& x, const std::string& y,
                 const std::map<std::string, std::string>& parameters) {
  json out = {{"kty", "EC"}, {"crv", curveName(crv)}, {"x", x}, {"y", y}};
  // Written last, so an extra parameter named like one of the four members above would replace it.
  for (const auto& [k, v] : parameters) out[k] = v;
  return out;
}

json keyObject(const Jwk& key) {
  // The protected header travels in the clear: a private key contributes its public half only (never "d").
  if (const auto* priv = dynamic_cast<const EcPrivateJwk*>(&key)) {
    return ecKeyObject(priv->crv(), priv->x(), priv->y(), priv->parameters());
  }
  if (const auto* ec = dynamic_cast<const EcPublicJwk*>(&key)) {
    return ecKeyObject(ec->crv(), ec->x(), ec->y(), ec->parameters());
  }
  json out = json::object();
  for (const auto& [k, v] : key.dictionarized()) out[k] = v;
  return out;
}

}  // namespace

// Takes both forms as given, without comparing them; the factories must pass a matching pair.
EcdhEsJweHeader::EcdhEsJweHeader(Bytes jsonData, nlohmann::json parameters)
    : jsonData_(std::move(jsonData)), parameters_(std::move(parameters)) {}

EcdhEsJweHeader::EcdhEsJweHeader(const std::string& alg, const std::string& enc)
    : parameters_(json{{"alg", alg}, {"enc", enc}}) {
  // Invalid UTF-8 is replaced in the written bytes, so this constructor doesn't throw over it,
  // whereas fromParameters refuses such text.
  jsonData_ = bytesOf(parameters_.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The one factory that insists on "alg" and "enc" being text; it also checks that everything can
// be written before it calls write.
EcdhEsJweHeader EcdhEsJweHeader::fromParameters(const nlohmann::json& parameters) {
  if (!parameters.is_object() || !textMember(parameters, "alg") || !textMember(parameters, "enc")) {
    throw ECDHEESError::invalidHeaderParameter("alg, enc");
  }
  if (!isWritable(parameters)) {
    throw ECDHEESError::invalidHeaderParameter("parameters dictionary contains unencodable data");
  }
  return EcdhEsJweHeader(write(parameters), parameters);
}

EcdhEsJweHeader EcdhEsJweHeader::fromJsonData(const Bytes& jsonData) {
  json parsed = jsonlimits::parseOrThrow(textView(jsonData));
  if (!parsed.is_object()) throw ECDHEESError(ECDHEESError::Code::invalidJsonData);
  // The received bytes are kept as they came. Writing them anew could change spacing or member
  // order, and the tag was computed over the original text.
  return EcdhEsJweHeader(jsonData, std::move(parsed));
}

EcdhEsJweHeader EcdhEsJweHeader::fromB64uData(const Bytes& b64uData) {
  auto decoded = Base64Url::decode(std::string_view(reinterpret_cast<const char*>(b64uData.data()), b64uData.size()));
  if (!decoded) throw ECDHEESError(ECDHEESError::Code::invalidBase64URLEncoded);
  return fromJsonData(*decoded);
}

EcdhEsJweHeader EcdhEsJweHeader::cloneFrom(const JSONWebEncryptionHeader& other) {
  return fromJsonData(other.jsonSerializedData());
}

// A missing or non-text "alg" reads as empty, which matches no known algorithm, so the encryptor
// refuses it there and not while parsing.
std::string EcdhEsJweHeader::alg() const { return textMember(parameters_, "alg").value_or(""); }
std::string EcdhEsJweHeader::enc() const { return textMember(parameters_, "enc").value_or(""); }
std::optional<std::string> EcdhEsJweHeader::apu() const { return textMember(parameters_, "apu"); }
std::optional<std::string> EcdhEsJweHeader::apv() const { return textMember(parameters_, "apv"); }

// Reads the key afresh on each call. Whatever the key reader refuses comes back as nullopt, so
// callers can't tell a bad key from a missing one.
std::optional<EcPublicJwk> EcdhEsJweHeader::epk() const {
  auto it = parameters_.find("epk");
  if (it == parameters_.end() || !it->is_object()) return std::nullopt;
  try {
    return EcPublicJwk::fromDictionary(*it);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<nlohmann::json> EcdhEsJweHeader::operator[](const std::string& name) const {
  // Rebuilt from the key as read, not copied from the members: an "epk" that can't be read gives
  // nullopt although it is still in the header.
  if (name == "epk") {
    auto key = epk();
    if (!key) return std::nullopt;
    return keyObject(*key);
  }
  auto it = parameters_.find(name);
  if (it == parameters_.end()) return std::nullopt;
  return *it;
}

void EcdhEsJweHeader::setAlg(const std::string& alg) { set("alg", json(alg)); }
void EcdhEsJweHeader::setEnc(const std::string& enc) { set("enc", json(enc)); }
// Passing nullopt removes the member; setApv and setEpk work the same way.
void EcdhEsJweHeader::setApu(const std::optional<std::string>& apu) {
  set("apu", apu ? std::optional<json>(json(*apu)) : std::nullopt);
}
void EcdhEsJweHeader::setApv(const std::optional<std::string>& apv) {
  set("apv", apv ? std::optional<json>(json(*apv)) : std::nullopt);
}
void EcdhEsJweHeader::setEpk(const std::optional<EcPublicJwk>& epk) {
  if (epk) {
    set("epk", *epk);
  } else {
    set("epk", std::optional<json>());
  }
}

// An absent value means removal, which "alg" and "enc" ignore because a header needs both. A
// non-text value for "alg", "enc", "apu" or "apv" is ignored too.
void EcdhEsJweHeader::set(const std::string& name, const std::optional<nlohmann::json>& value) {
  const bool fixed = name == "alg" || name == "enc";
  const bool textOnly = fixed || name == "apu" || name == "apv";
  if (!value) {
    if (fixed) return;
    auto it = parameters_.find(name);
    if (it == parameters_.end()) return;
    // Set aside so it can be put back: if what remains can't be written, the removal is undone and
    // the bytes stay as they were.
    json removed = std::move(*it);
    parameters_.erase(it);
    if (isWritable(parameters_)) {
      jsonData_ = write(parameters_);
    } else {
      parameters_[name] = std::move(removed);
    }
    return;
  }
  if (textOnly && !value->is_string()) return;
  replaceMember(name, *value);
}

void EcdhEsJweHeader::set(const std::string& name, const Jwk& key) {
  // These four hold text, so a key is never stored under them.
  if (name == "alg" || name == "enc" || name == "apu" || name == "apv") return;
  replaceMember(name, keyObject(key));
}

// Changes the member in place, then checks the whole header. If it passes, the bytes are
// rewritten; if not, the old value returns, or a newly added member is erased, and the bytes are
// left alone. Setting "x" to NaN over 1, for example, leaves 1 in both forms.
void EcdhEsJweHeader::replaceMember(const std::string& name, nlohmann::json value) {
  // Only the member that changes is kept aside for going back, not a copy of the whole header.
  std::optional<json> previous;
  auto it = parameters_.find(name);
  if (it != parameters_.end()) {
    // The exchange hands back the old value while storing the new one, so neither is copied.
    previous = std::exchange(*it, std::move(value));
  } else {
    parameters_.emplace(name, std::move(value));
  }
  if (isWritable(parameters_)) {
    jsonData_ = write(parameters_);
  } else if (previous) {
    parameters_[name] = std::move(*previous);
  } else {
    parameters_.erase(name);
  }
}

}  // namespace pelora
