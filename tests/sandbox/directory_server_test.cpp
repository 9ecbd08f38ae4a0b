// The sandbox directory server: device data decrypts only when made the way the kit must make it, and the
// document's shape is checked.
#include "sandbox/DirectoryServer.h"

#include "tests/sandbox/SandboxClient.h"

namespace pelora::sandbox::testing {
namespace {

// One sandbox serves the whole suite, while each test gets its own client. The tests hand JWEs
// straight to checkDeviceData, pass plain documents to documentProblems, or send a payment through
// the gateway and then read which directory server was asked. The list of checks lives in the
// shared sandbox, so a test that counts its entries has to clear the records first.
class SandboxDirectoryServerTest : public ::testing::Test {
 protected:
  // release() gives up the smart pointer's ownership, so the raw static pointer owns the sandbox
  // until TearDownTestSuite deletes it.
  static void SetUpTestSuite() { sandbox_ = Sandbox::start().release(); }
  static void TearDownTestSuite() {
    delete sandbox_;
    sandbox_ = nullptr;
  }
  // The tests rely on the order of the settings list: index 0 is the EC server and index 1 the RSA
  // one.
  const DirectoryServerInfo& ec() const { return sandbox_->settings().directoryServers[0]; }
  const DirectoryServerInfo& rsa() const { return sandbox_->settings().directoryServers[1]; }

  static Sandbox* sandbox_;
  // Dereferences sandbox_ while the fixture is being built, which works because googletest runs
  // SetUpTestSuite before it constructs the first test.
  SandboxClient client_{*sandbox_};
};
Sandbox* SandboxDirectoryServerTest::sandbox_ = nullptr;

TEST_F(SandboxDirectoryServerTest, DecryptsEcdhEsAndRsaOaep) {
  std::string doc = sampleDeviceData().dump();
  // The algorithm is expected per case because the check reports what it read from the JWE; both
  // EC cases give ECDH-ES although their content encryption differs.
  struct Case {
    std::string name, jwe, dsId, alg;
  } cases[] = {
      {"ECDH-ES A128CBC-HS256", c::encryptEcdhEs(dsPublicKey(ec()), ec().id, doc), ec().id, "ECDH-ES"},
      {"ECDH-ES A128GCM", c::encryptEcdhEs(dsPublicKey(ec()), ec().id, doc, "A128GCM"), ec().id, "ECDH-ES"},
      {"RSA-OAEP-256", c::encryptRsaOaep256(dsPublicKey(rsa()), doc), rsa().id, "RSA-OAEP-256"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    DeviceDataCheck check = sandbox_->checkDeviceData(t.jwe, t.dsId);
    EXPECT_TRUE(check.ok()) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_EQ(check.algorithm, t.alg);
    // Compares parsed JSON, so the order of members in the decrypted text does not matter.
    EXPECT_EQ(check.document, sampleDeviceData());
  }
}

TEST_F(SandboxDirectoryServerTest, RefusesDeviceDataNotMadeForIt) {
  std::string doc = sampleDeviceData().dump();
  std::string good = c::encryptEcdhEs(dsPublicKey(ec()), ec().id, doc);
  std::string badTag = good;
  // Changes the last character but one, since the last character of a 16-byte tag in base64url
  // carries four unused bits and a change there could fail in decoding instead. Choosing between A
  // and B makes sure that the character really changes.
  badTag[badTag.size() - 2] = badTag[badTag.size() - 2] == 'A' ? 'B' : 'A';
  // An "apv" that names another DS still decrypts for the sender's KDF, but the DS refuses it.
  std::string otherApv = c::encryptEcdhEs(dsPublicKey(ec()), "F999999999", doc);
  // A sender that base64url-decodes "apv" before the KDF derives another key.
  c::PKey eph = c::generateEcKey();
  std::string apvB64 = c::base64UrlEncode(ec().id);
  json header = {{"alg", "ECDH-ES"}, {"enc", "A128CBC-HS256"}, {"apv", apvB64}, {"epk", c::ecPublicJwk(eph)}};
  // Feeds the plain id into the KDF, while the header carries its base64url text. The rest of this
  // JWE is built correctly, so the derived key is what makes it fail. The 256 bits cover the MAC
  // key and the AES key, 16 bytes each.
  std::string cek = c::concatKdfSha256(c::ecdhSharedSecret(eph, dsPublicKey(ec())), 256, "", ec().id);
  std::string headerB64 = c::base64UrlEncode(header.dump());
  std::string iv = c::randomBytes(16);
  // The encoded header is the additional authenticated data, as JWE requires, so exactly this text
  // must also be sent as the first part.
  auto sealed = c::aesCbcHmacEncrypt(cek, iv, headerB64, doc);
  // With direct ECDH-ES there is no wrapped key, so the second of the five parts is empty and two
  // dots follow the header.
  std::string decodedApv = headerB64 + ".." + c::base64UrlEncode(iv) + "." + c::base64UrlEncode(sealed.ciphertext) +
                           "." + c::base64UrlEncode(sealed.tag);
  // Besides broken encryption, the cases cover keys and servers that do not match, and two damaged
  // forms: cutting at the last dot removes the tag, and an added "=" is padding that strict
  // base64url refuses.
  struct Case {
    std::string name, jwe, dsId;
  } cases[] = {
      {"damaged tag", badTag, ec().id},
      {"apv of another DS", otherApv, ec().id},
      {"apv decoded before the KDF", decodedApv, ec().id},
      {"RSA JWE to the EC DS", c::encryptRsaOaep256(dsPublicKey(rsa()), doc), ec().id},
      {"EC JWE to the RSA DS", good, rsa().id},
      {"four parts", good.substr(0, good.rfind('.')), ec().id},
      {"not base64url", good + "=", ec().id},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // A refusal comes back as a check that is not ok; an exception escaping from the call would
    // fail the test as well.
    EXPECT_FALSE(sandbox_->checkDeviceData(t.jwe, t.dsId).ok());
  }
}

TEST_F(SandboxDirectoryServerTest, ChecksTheDocumentShape) {
  // The smallest accepted document is DV 1.5 with a DD that holds C001. The refused objects are
  // variations on it, each with one thing wrong, so a case that turns to accepted points to the
  // rule that was lost.
  struct Case {
    std::string name;
    json doc;
    bool ok;
  } cases[] = {
      {"sample", sampleDeviceData(), true},
      {"only DD", {{"DV", "1.5"}, {"DD", {{"C001", "iOS"}}}}, true},
      {"wrong DV", {{"DV", "1.4"}, {"DD", {{"C001", "iOS"}}}}, false},
      {"no C001", {{"DV", "1.5"}, {"DD", {{"C002", "x"}}}}, false},
      {"C007 does not exist", {{"DV", "1.5"}, {"DD", {{"C001", "iOS"}, {"C007", "x"}}}}, false},
      {"empty value", {{"DV", "1.5"}, {"DD", {{"C001", "iOS"}, {"C003", ""}}}}, false},
      {"list item as text", {{"DV", "1.5"}, {"DD", {{"C001", "iOS"}, {"I003", "Helvetica"}}}}, false},
      {"item in DD and DPNA", {{"DV", "1.5"}, {"DD", {{"C001", "iOS"}}}, {"DPNA", {{"C001", "RE04"}}}}, false},
      {"unknown reason", {{"DV", "1.5"}, {"DD", {{"C001", "iOS"}}}, {"DPNA", {{"C011", "RE09"}}}}, false},
      {"empty SW", {{"DV", "1.5"}, {"DD", {{"C001", "iOS"}}}, {"SW", json::array()}}, false},
      {"extra member", {{"DV", "1.5"}, {"DD", {{"C001", "iOS"}}}, {"XX", 1}}, false},
      {"array", json::array(), false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    // The problem texts are left open; what counts is whether the list is empty, and it must be so
    // exactly for the accepted documents.
    EXPECT_EQ(DirectoryServer::documentProblems(t.doc).empty(), t.ok);
  }
}

TEST_F(SandboxDirectoryServerTest, GatewayHandsEncDataToTheDsOfTheCard) {
  // The checks are read by index below, so entries left by earlier tests of this suite have to go
  // first.
  sandbox_->clearRecords();
  for (CardPath path : {CardPath::frictionless, CardPath::frictionlessRsa}) {
    SdkSide sdk(*sandbox_, client_);
    EXPECT_FALSE(sdk.open(cardFor(path)));  // frictionless: no challenge
    EXPECT_EQ(sdk.paymentAnswer["transactionStatus"], "APPROVED");
    EXPECT_EQ(sdk.paymentAnswer["paymentOption"]["card"]["threeD"]["isLiabilityOnIssuer"], true);
  }
  auto checks = sandbox_->deviceDataChecks();
  // An ASSERT, because the lines after it index into the list and must not run on a shorter one.
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].directoryServerId, ec().id);
  EXPECT_EQ(checks[0].algorithm, "ECDH-ES");
  EXPECT_EQ(checks[1].directoryServerId, rsa().id);
  EXPECT_EQ(checks[1].algorithm, "RSA-OAEP-256");
  EXPECT_TRUE(checks[0].ok() && checks[1].ok());

  // Device data the DS cannot read fails the payment request.
  json request = paymentInput(cardFor(CardPath::frictionless));
  // Replaces the whole threeD object with app data whose encData is not a JWE at all, so the
  // directory server has nothing it can decrypt.
  request["paymentOption"]["card"]["threeD"] = {
      {"platformType", "01"},
      {"sdk",
       {{"transID", "T"}, {"encData", "garbage"}, {"ephemPubKey", "{}"}, {"referenceNumber", "R"}, {"appID", "A"},
        {"messageVersion", "2.1.0"}}}};
  json a = client_.gateway("clientPayment.do", request);
  EXPECT_EQ(a["transactionStatus"], "ERROR");
  // The reason must name the directory server, so that an ERROR caused by some other part of the
  // request does not pass for this one.
  EXPECT_NE(a["gwErrorReason"].get<std::string>().find("directory server"), std::string::npos);
  // A failed check is recorded as well, as the newest entry after the two good ones.
  EXPECT_FALSE(sandbox_->deviceDataChecks().back().ok());
}

}  // namespace
}  // namespace pelora::sandbox::testing
