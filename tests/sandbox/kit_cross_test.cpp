// Cross-checks with the kit's JOSE layer: what the kit makes, the sandbox's DS and ACS must read, and the reverse.
// (The sandbox itself shares no code with the kit; only this test links both.)
#include "PeloraLinquoSDK/jose/ECKeys.h"
#include "PeloraLinquoSDK/jose/EcdhEsJwe.h"
#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/Jwk.h"
#include "PeloraLinquoSDK/jose/PublicKeyImport.h"
#include "tests/sandbox/SandboxClient.h"

namespace pelora::sandbox::testing {
namespace {

// Cuts off the key type and its colon, so "ec:abc" gives "abc". Text without a colon comes back
// whole, because npos + 1 wraps round to 0.
std::string keyPart(const DirectoryServerInfo& ds) { return ds.publicKeyText.substr(ds.publicKeyText.find(':') + 1); }

// The shared sandbox plays the directory server and the ACS, while the kit's JWEHelper plays the
// app's crypto. In one direction the kit encrypts device data and checkDeviceData reads it; in the
// other the kit verifies the signed content, derives the key and exchanges challenge messages.
// Both sides must therefore agree on the bytes of each message, which neither can show when tested
// alone.
class SandboxKitCrossTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sandbox_ = Sandbox::start().release(); }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }
  static Sandbox* sandbox_;
  SandboxClient client_{*sandbox_};
};
Sandbox* SandboxKitCrossTest::sandbox_ = nullptr;

TEST_F(SandboxKitCrossTest, DsDecryptsDeviceDataTheKitEncrypted) {
  const auto& ec = sandbox_->settings().directoryServers[0];
  const auto& rsa = sandbox_->settings().directoryServers[1];
  std::string doc = sampleDeviceData().dump();
  JWEHelper helper;
  // The helper gets a fresh P-256 pair for this one message and the server's id, which the
  // directory server checks as "apv". The flag of importPublicKey is true for the EC key and false
  // for the RSA key below.
  std::string ecJwe =
      helper.encryptDeviceDataEC(doc, generateECKeyPair(EcCurve::P256), importPublicKey(keyPart(ec), true), ec.id);
  DeviceDataCheck ecCheck = sandbox_->checkDeviceData(ecJwe, ec.id);
  EXPECT_TRUE(ecCheck.ok()) << ::testing::PrintToString(ecCheck.problems);
  // Comparing the document as well shows that the text came through the encryption whole.
  EXPECT_EQ(ecCheck.document, sampleDeviceData());

  std::string rsaJwe = helper.encryptDeviceDataRSA(doc, importPublicKey(keyPart(rsa), false));
  DeviceDataCheck rsaCheck = sandbox_->checkDeviceData(rsaJwe, rsa.id);
  EXPECT_TRUE(rsaCheck.ok()) << ::testing::PrintToString(rsaCheck.problems);
  // The algorithm is read by the directory server from the kit's JWE, so this checks the header
  // the kit wrote.
  EXPECT_EQ(rsaCheck.algorithm, "RSA-OAEP-256");
}

TEST_F(SandboxKitCrossTest, ChallengeExchangeWithTheKitsKeysAndMessages) {
  for (bool rsaChain : {false, true}) {
    SCOPED_TRACE(rsaChain ? "PS256" : "ES256");
    // The PS256 round needs a sandbox started with other options, so it gets its own, while the
    // ES256 round uses the shared one. The smart pointer must stay in scope for the whole round,
    // because sb refers to what it owns.
    auto sandbox = rsaChain ? Sandbox::start({0, "", true}) : nullptr;
    const Sandbox& sb = rsaChain ? *sandbox : *sandbox_;
    SandboxClient client(sb);
    // The sandbox's SDK side opens the challenge; the kit then verifies, derives and encrypts.
    ECKeys keys = generateKeyPair(KeyType::ec);
    SdkSide sdk(sb, client);
    // Carries the kit's public key across as JWK text, the form both sides can read without
    // sharing key types.
    json jwk = json::parse(EcPublicJwk::fromSecKey(keys.publicKey).jsonString());
    sdk.ephemeral = c::ecPublicKeyFromJwk(jwk);  // only its public half is sent
    // The sandbox's SDK side holds just the public half here and could not derive the key, so that
    // step is left to the kit.
    sdk.deriveKey = false;
    ASSERT_TRUE(sdk.open(cardFor(CardPath::challengeText)));
    const json& threeD = sdk.paymentAnswer["paymentOption"]["card"]["threeD"];
    ASSERT_EQ(sdk.paymentAnswer["transactionStatus"], "REDIRECT");
    // The signed content is verified against the root of the first directory server in both
    // rounds, copied into the kit's byte type.
    std::vector<Bytes> roots = {Bytes(sb.settings().directoryServers[0].rootCertificateDer.begin(),
                                      sb.settings().directoryServers[0].rootCertificateDer.end())};
    JWEHelper helper;
    // The payload is taken from what verification returns and not from the raw message, so the
    // address and the ACS key used below are the signed ones.
    json payload = json::parse(helper.verifyAcsSignedContent(threeD["sdk"]["acsSignedContent"], roots));
    EXPECT_EQ(payload["acsURL"], sb.settings().acsUrl);
    // Joins the kit's private key with the ACS's ephemeral public key, and feeds the SDK reference
    // number into the derivation; the ACS must use the same number or its messages would not
    // decrypt.
    SecretBytes cek = helper.deriveChallengeKey(
        keys.privateKey, EcPublicJwk::fromDictionary(payload["acsEphemPubKey"]).toSecKey(), sdk.referenceNumber);
    ASSERT_EQ(cek.size(), 32u);
    // The empty object asks for the first challenge screen, which leaves the challenge open with
    // N. The second message enters the code and ends it with Y.
    for (json answer : {json::object(), json{{"challengeDataEntry", "1234"}}}) {
      std::string body = helper.encryptCReq(sdk.creq(answer).dump(), cek, sdk.acsTransID);
      Reply r = client.post("/acs/challenge", body, "application/jose; charset=utf-8");
      auto plain = helper.decryptCRes(r.body, cek);
      ASSERT_TRUE(plain.has_value());
      json cres = json::parse(*plain);
      // creq has already moved the counter on for the next message, so the one just sent carried
      // counter - 1, and the ACS must answer with that same number.
      EXPECT_EQ(cres["acsCounterAtoS"], SdkSide::counterText(sdk.counter - 1));
      if (answer.empty())
        EXPECT_EQ(cres["challengeCompletionInd"], "N");
      else
        EXPECT_EQ(cres["transStatus"], "Y");
    }
    // Good answers alone are not enough: the sandbox must not have noted any breach of its rules
    // while the messages went through.
    EXPECT_TRUE(sb.violations().empty());
  }
}

}  // namespace
}  // namespace pelora::sandbox::testing
