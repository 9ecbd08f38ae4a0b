// The engine service: initialisation, the checks of createTransaction, device-data encryption for EC and RSA
// directory-server keys, and the application identifier.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <map>
#include <nlohmann/json.hpp>

#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/threeds/AppId.h"
#include "PeloraLinquoSDK/threeds/DeviceFacts.h"
#include "PeloraLinquoSDK/threeds/PL3DSError.h"
#include "PeloraLinquoSDK/threeds/ThreeDS2Service.h"
#include "PeloraLinquoSDK/threeds/Transaction.h"
#include "TestAcs.h"

namespace pelora {
namespace {

using nlohmann::json;

// Drives the service from initialize through createTransaction to the encrypted device data, and
// opens that data again with the directory server's private key. The fixture replaces the
// application id store with a map and the device facts with fixed values, so results do not depend
// on the machine. Tests pass key texts made by spkiBase64 through config and read JWE headers back
// with partJson. The error tests fix which check reports first and the exact reason text.
std::string spkiBase64(EVP_PKEY* key) {
  int len = i2d_PUBKEY(key, nullptr);
  std::string der(static_cast<size_t>(len), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_PUBKEY(key, &p);
  return testing::b64(der, false);
}

// Decodes one dot-separated part of a compact JOSE string, counted from zero. It undoes the URL
// alphabet and restores the padding because EVP_DecodeBlock accepts only standard base64 in groups
// of four.
std::string partJson(const std::string& compact, int index) {
  size_t start = 0;
  for (int i = 0; i < index; ++i) start = compact.find('.', start) + 1;
  std::string part = compact.substr(start, compact.find('.', start) - start);
  for (char& c : part) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (part.size() % 4) part += '=';
  std::string out(part.size(), '\0');
  // The decoder turns padding into zero bytes and counts them: "e30" becomes "e30=" and decodes to
  // "{}" plus one NUL. The loop below strips those, which works because JSON text does not end in
  // NUL.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(part.data()), static_cast<int>(part.size()));
  out.resize(static_cast<size_t>(n));
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both store functions capture the fixture, so reads and writes of the id go to defaults,
    // where a test can inspect or change them.
    AppId::setStoreForTesting(AppId::Store{
        [this](const std::string& k) -> std::optional<std::string> {
          auto it = defaults.find(k);
          if (it == defaults.end()) return std::nullopt;
          return it->second;
        },
        [this](const std::string& k, const std::string& v) { defaults[k] = v; }});
    DeviceFacts::setSourceForTesting([] {
      DeviceFacts f;
      f.systemName = "Linux";
      f.systemVersion = "6.1";
      return f;
    });
  }
  void TearDown() override {
    // The hooks are global and hold a pointer to this fixture, so they must be removed before it
    // is destroyed.
    AppId::setStoreForTesting(std::nullopt);
    DeviceFacts::setSourceForTesting(nullptr);
  }

  // Builds the three parameters for one directory server. The algorithm defaults to "rsa",
  // whatever kind of key the text holds.
  ConfigParameters config(const std::string& id, const std::string& key, const std::string& alg = "rsa") {
    ConfigParameters p;
    p.addParam(configGroupDS, configParamID, id);
    p.addParam(configGroupDS, configParamKey, key);
    p.addParam(configGroupDS, configParamAlg, alg);
    return p;
  }

  // GoogleTest builds a new fixture for each test, so every test starts with an empty store.
  std::map<std::string, std::string> defaults;
  std::shared_ptr<UiCustomization> ui = std::make_shared<UiCustomization>();
};

TEST_F(ServiceTest, InitializeOnce) {
  ThreeDS2Service service;
  EXPECT_FALSE(service.inited());
  EXPECT_EQ(service.sdkVersion, "1.0");
  EXPECT_EQ(service.messageVersion, "2.1.0");
  // Checks the length alone, so the value can change as long as it keeps 29 characters.
  EXPECT_EQ(service.sdkReferenceNumber.size(), 29u);
  service.initialize(config("DS1", "k1"), std::nullopt, ui);
  try {
    service.initialize(config("DS2", "k2"), std::string("de"), ui);
    FAIL() << "no error";
  } catch (const PL3DSError& e) {
    EXPECT_EQ(e.code(), PL3DSError::Code::sdkAlreadyInitialized);
    EXPECT_EQ(e.reason(), "initialize() cannot be called twice for the same transaction. cleanup() should be called.");
  }
  // The refused call must change nothing: still one server, DS1 with k1, and no locale although
  // "de" was passed.
  ASSERT_EQ(service.dsPublicKeys().size(), 1u);
  EXPECT_EQ(service.dsPublicKeys().at("DS1").publicKey, "k1");
  EXPECT_FALSE(service.locale().has_value());
}

// "rsa" is matched without regard to case and without trimming; other texts, including the empty
// one and "rsa " with a trailing space, fall back to ec.
TEST_F(ServiceTest, AlgorithmText) {
  struct {
    const char* alg;
    DSPublicKey::Algorithm expected;
  } cases[] = {{"rsa", DSPublicKey::Algorithm::rsa},
               {"RSA", DSPublicKey::Algorithm::rsa},
               {"ec", DSPublicKey::Algorithm::ec},
               {"EC", DSPublicKey::Algorithm::ec},
               {"", DSPublicKey::Algorithm::ec},
               {"rsa ", DSPublicKey::Algorithm::ec}};
  for (const auto& c : cases) {
    // A new service per row, because a second initialize on the same one throws.
    ThreeDS2Service service;
    service.initialize(config("DS", "k", c.alg), std::nullopt, ui);
    EXPECT_EQ(service.dsPublicKeys().at("DS").algorithm, c.expected) << c.alg;
  }
}

TEST_F(ServiceTest, CreateTransactionChecks) {
  struct Case {
    const char* name;
    std::function<void(ThreeDS2Service&)> prepare;
    std::optional<std::string> version;
    std::string dsId;
    PL3DSError::Code code;
    const char* reason;
  };
  // The first row breaks two rules at once and so proves that the initialisation check comes
  // before the version check. The last row expects the customization error although "k" is no
  // usable key, so that check comes before the key is used.
  const Case cases[] = {
      {"not initialised, no version either", [](ThreeDS2Service&) {}, std::nullopt, "DS1",
       PL3DSError::Code::sdkNotInitialized, "You must call initialize() first."},
      {"no version", [this](ThreeDS2Service& s) { s.initialize(config("DS1", "k"), std::nullopt, ui); },
       std::nullopt, "DS1", PL3DSError::Code::invalidInputException, "messageVersion cannot be null"},
      {"unknown directory server", [this](ThreeDS2Service& s) { s.initialize(config("DS1", "k"), std::nullopt, ui); },
       "2.1.0", "DS2", PL3DSError::Code::invalidInputException, "Wrong directoryServerID"},
      {"configuration without keys", [this](ThreeDS2Service& s) { s.initialize(ConfigParameters(), std::nullopt, ui); },
       "2.1.0", "DS1", PL3DSError::Code::invalidInputException, "Wrong directoryServerID"},
      {"no customization",
       [this](ThreeDS2Service& s) { s.initialize(config("DS1", "k"), std::nullopt, nullptr); }, "2.1.0", "DS1",
       PL3DSError::Code::invalidInputException, "Missing UI Customization"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThreeDS2Service service;
    c.prepare(service);
    try {
      service.createTransaction(c.dsId, c.version);
      // ADD_FAILURE lets the remaining rows run, where FAIL would leave the test.
      ADD_FAILURE() << "no error";
    } catch (const PL3DSError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
}

TEST_F(ServiceTest, KeyThatNeitherImportAccepts) {
  ThreeDS2Service service;
  // The algorithm is "rsa" by default here, yet the reason expected below lists the EC attempt
  // first and then the RSA one.
  service.initialize(config("DS1", "bm90IGEga2V5"), std::nullopt, ui);
  try {
    service.createTransaction("DS1", "2.1.0");
    FAIL() << "no error";
  } catch (const PL3DSError& e) {
    EXPECT_EQ(e.code(), PL3DSError::Code::invalidInputException);
    // Stops the test if there is no reason, since the next lines dereference it.
    ASSERT_TRUE(e.reason());
    // rfind with position 0 can match only at the start, so this is a prefix test; the text inside
    // the braces is left open.
    EXPECT_EQ(e.reason()->rfind("Device info encryption error: ecError = {", 0), 0u) << *e.reason();
    EXPECT_NE(e.reason()->find("}, rsaError = {"), std::string::npos);
  }
}

TEST_F(ServiceTest, EcDirectoryServerDecryptsTheDeviceData) {
  testing::PKeyPtr ds = testing::newEcKey();
  std::string keyText = spkiBase64(ds.get());
  ThreeDS2Service service;
  // The configuration says "rsa" for an EC key on purpose: the header must still show ECDH-ES, so
  // the key itself decides and not the declared algorithm.
  service.initialize(config("A000000003", keyText, "rsa"), std::nullopt, ui);
  auto t1 = service.createTransaction("A000000003", "2.1.0");
  auto t2 = service.createTransaction("A000000003", "2.1.0");
  auto p1 = t1->getAuthenticationRequestParameters();
  auto p2 = t2->getAuthenticationRequestParameters();
  // The application id is shared through the store, while the transaction id and the ephemeral key
  // must be new for each transaction.
  EXPECT_EQ(p1.sdkAppID, p2.sdkAppID);
  EXPECT_EQ(defaults.at("3DS-app-id"), p1.sdkAppID);
  EXPECT_NE(p1.sdkTransactionID, p2.sdkTransactionID);
  EXPECT_NE(p1.sdkEphemeralPublicKey, p2.sdkEphemeralPublicKey);

  json header = json::parse(partJson(p1.deviceData, 0));
  EXPECT_EQ(header["alg"], "ECDH-ES");
  EXPECT_EQ(header["enc"], "A128CBC-HS256");
  // apv carries the directory server id, which ties the derived key to that server.
  EXPECT_EQ(header["apv"], "A000000003");
  EXPECT_TRUE(header.contains("epk"));

  // The DS side: its private key as a JWK, then the JOSE layer's ECDH-ES decryption.
  BIGNUM* d = nullptr;
  // d starts as null so that OpenSSL allocates the number, and the test then has to free it.
  EVP_PKEY_get_bn_param(ds.get(), "priv", &d);
  std::string scalar(32, '\0');
  // Padded to the full 32 bytes, since a P-256 private scalar in a JWK has a fixed width even when
  // its top bytes are zero.
  BN_bn2binpad(d, reinterpret_cast<unsigned char*>(scalar.data()), 32);
  BN_free(d);
  json pub = json::parse(EcPublicJwk::fromDictionary(header["epk"]).jsonString());  // shape check of epk
  (void)pub;
  // Build the DS private JWK from the SPKI public point and the scalar.
  unsigned char point[65];
  size_t plen = 0;
  EVP_PKEY_get_octet_string_param(ds.get(), "encoded-pub-key", point, sizeof point, &plen);
  // An uncompressed P-256 point is one format byte, then X and Y of 32 bytes each: X starts at
  // offset 1, Y at 33, and 1 + 32 + 32 = 65 is the buffer size.
  std::string x(reinterpret_cast<char*>(point) + 1, 32), y(reinterpret_cast<char*>(point) + 33, 32);
  json dsJwk = {{"kty", "EC"}, {"crv", "P-256"}, {"x", testing::b64(x, true)}, {"y", testing::b64(y, true)},
                {"d", testing::b64(scalar, true)}};
  // Decrypting with a key built independently of the service shows that a real directory server
  // could read the data.
  Bytes plain = EcdhEsJwe::fromCompactSerializedString(p1.deviceData).decrypt(dsJwk.dump());
  json doc = json::parse(textOf(plain));
  EXPECT_EQ(doc["DV"], "1.5");
  // "Linux" comes from the device facts set in SetUp, and the checks below tie the document to
  // this transaction's application id and the service's own version and reference number.
  EXPECT_EQ(doc["DD"]["C003"], "Linux");
  EXPECT_EQ(doc["DD"]["C014"], p1.sdkAppID);
  EXPECT_EQ(doc["DD"]["C015"], "1.0");
  EXPECT_EQ(doc["DD"]["C016"], service.sdkReferenceNumber);
  EXPECT_EQ(doc["DPNA"]["C010"], "RE04");
  EXPECT_EQ(doc["DPNA"]["C011"], "RE03");
}

TEST_F(ServiceTest, RsaDirectoryServerKeyAfterOneFailedEcAttempt) {
  // The function is variadic and reads the RSA size as size_t, so a plain int literal would not
  // match.
  testing::PKeyPtr rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)), EVP_PKEY_free);
  ThreeDS2Service service;
  // Covers two things at once: PEM armour around the key text, and an RSA key declared as "ec".
  service.initialize(config("DS-RSA", "-----BEGIN PUBLIC KEY-----\n" + spkiBase64(rsa.get()) + "\n-----END PUBLIC KEY-----", "ec"),
                     std::nullopt, ui);
  auto t = service.createTransaction("DS-RSA", "2.1.0");
  json header = json::parse(partJson(t->getAuthenticationRequestParameters().deviceData, 0));
  // Equality on the whole header means that no epk or apv may appear in the RSA form.
  EXPECT_EQ(header, (json{{"alg", "RSA-OAEP-256"}, {"enc", "A128CBC-HS256"}}));
}

TEST_F(ServiceTest, AppIdPersists) {
  std::string first = AppId::sdkAppID();
  EXPECT_EQ(AppId::sdkAppID(), first);
  // Erasing the entry acts like a fresh install: a different id is made and stored again.
  defaults.erase("3DS-app-id");
  std::string second = AppId::sdkAppID();
  EXPECT_NE(second, first);
  EXPECT_EQ(defaults.at("3DS-app-id"), second);
  // A stored value is returned untouched, with no check of its format.
  defaults["3DS-app-id"] = "kept as it is";
  EXPECT_EQ(AppId::sdkAppID(), "kept as it is");
}

}  // namespace
}  // namespace pelora
