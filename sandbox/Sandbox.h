// The loopback sandbox: one HTTPS server on 127.0.0.1 that plays the payment gateway, the card scheme's directory
// server (DS) and the issuer's access control server (ACS), for tests and the example host.
//
// A test starts it in-process on an ephemeral port, hands the kit the settings it prints (base address, TLS trust
// anchor, DS root certificates), runs payments with the test cards of sandbox/README.md, and then asserts on the
// requests the sandbox recorded. It generates all of its keys and certificates at start and writes the public ones
// to its work folder.
//
// Thread contract: every method may be called from any thread while the server runs; requests are served on the
// server's own worker threads. Misbehaviour switches and gateway overrides take effect for requests that arrive
// after the call.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelora::sandbox {

struct SandboxOptions {
  std::uint16_t port = 0;   // 0: an ephemeral port
  std::string workDir;      // where the PEM/DER files go; empty: a fresh folder under the system temp folder
  bool acsSignsWithRsa = false;  // ACS signed content as PS256 with an RSA chain instead of ES256
  int workerThreads = 8;
};

// One directory server the gateway hands out.
struct DirectoryServerInfo {
  std::string id;                    // "directoryServerId"
  std::string keyType;               // "ec" or "rsa"
  std::string publicKeyText;         // "directoryServerPublicKey" as the gateway sends it: "<type>:<base64 DER>"
  std::string rootCertificatePemPath;
  std::string rootCertificateDerPath;
  std::string rootCertificateDer;    // the bytes, for hosts that take them in memory
};

// What a host needs to talk to the sandbox.
struct SandboxSettings {
  std::uint16_t port = 0;
  std::string gatewayUrl;          // "https://127.0.0.1:<port>", the gateway host to configure in the kit
  std::string apiBaseUrl;          // gatewayUrl + "/zqv/api/v1/"
  std::string apiRootUrl;          // gatewayUrl + "/zqv/api"
  std::string acsUrl;              // native challenge messages
  std::string trustAnchorPemPath;  // the sandbox CA that signed the TLS certificate
  std::vector<DirectoryServerInfo> directoryServers;  // EC first, then RSA

  // The settings as "NAME=value" lines, as the program prints them.
  std::string describe() const;
};

// One request as the sandbox received it.
struct RecordedRequest {
  std::uint64_t sequence = 0;
  std::string method;
  std::string path;  // without the query
  std::vector<std::pair<std::string, std::string>> query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  nlohmann::json json;  // the parsed body when it is JSON (form posts are parsed into an object), else null
  int status = 0;       // what the sandbox answered

  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

// Outcome of the DS decrypting one "encData".
struct DeviceDataCheck {
  std::string directoryServerId;  // the DS whose key the gateway handed out for the card
  std::string algorithm;          // "alg" of the JWE header
  nlohmann::json header;          // the JWE protected header
  nlohmann::json document;        // the decrypted device-data document (null when decryption failed)
  std::vector<std::string> problems;  // empty when the JWE decrypted and the document has the expected shape
  bool ok() const { return problems.empty(); }
};

// Scripted misbehaviour of the ACS in the native challenge.
enum class AcsFault {
  none,
  wrongCounter,   // acsCounterAtoS does not grow (repeats the previous CRes's counter)
  badMac,         // the CRes's authentication tag is damaged
  nonJose,        // the answer is plain text ("text/plain"), not a JWE
  errorMessage,   // the answer is an EMV error message from the ACS (application/json)
  stall,          // the answer is held back for `stallFor`, then sent normally
  emptyBody,      // HTTP 200 with a JOSE content type and no body
  uiType,         // an intermediate CRes carries `acsUiType` in place of the card's own kind
  // Hostile content in an intermediate CRes, each within the kit's 1 MiB answer cap unless said otherwise:
  manyChoices,    // a select challenge with 27,743 choices
  emptyChoice,    // a select challenge whose choice list holds an empty entry {}
  longTexts,      // seven display texts of 100 KB each
  oversized,      // a text that takes the answer past 1 MiB
};

struct AcsMisbehaviour {
  AcsFault fault = AcsFault::none;
  int atMessage = 0;  // which CReq of a challenge gets the fault: 0 the first; -1 every one
  std::string errorCode = "203";  // for errorMessage
  std::chrono::milliseconds stallFor{15000};
  std::string acsUiType = "06";  // for uiType
  // Set in every intermediate CRes (e.g. an "issuerImage" object), fault or not.
  nlohmann::json cresFields = nlohmann::json::object();
};

// What the ACS saw and did in one step of a native challenge.
struct AcsEvent {
  std::string acsTransID;
  std::string kind;       // "CReq", "CRes", "Erro-in" (error message from the kit), "Erro-out", "violation"
  nlohmann::json message; // the decrypted CReq / sent CRes / error message
  std::string note;       // for "violation": what the kit got wrong
};

// Replaces the gateway's answer on one operation ("clientPayment.do", "getPaymentStatus", ...).
struct GatewayOverride {
  int status = 200;
  std::string body;  // sent as is
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};
  int times = -1;  // how many requests it answers; -1: until cleared
  // The gateway's own answer, held back for `delay` (status, body and content type unused).
  bool usualAnswer = false;
};

// TLS handshakes the server completed since it started.
struct TlsHandshakeCounts {
  int full = 0;
  int resumed = 0;  // an earlier session taken up again (a ticket or session identifier)
};

class Sandbox {
 public:
  // Generates keys and certificates, writes the public files and starts serving. Throws std::runtime_error when the
  // server cannot start.
  static std::unique_ptr<Sandbox> start(SandboxOptions options = {});
  ~Sandbox();  // stops the server (releases any stalled request first)
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const SandboxSettings& settings() const;
  // Stops serving. Open connections are closed at once: a client's idle keep-alive connection does not hold it up.
  void stop();

  TlsHandshakeCounts tlsHandshakes() const;
  // Closes every open client connection now, as the server's idle time-out would; clients connect again.
  void closeConnections();

  // Recorded requests, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // Those whose path ends with `pathSuffix` ("clientPayment.do", "/acs/challenge", ...).
  std::vector<RecordedRequest> requestsTo(const std::string& pathSuffix) const;
  // Waits until at least `count` requests ended with `pathSuffix` have been answered.
  bool waitForRequests(const std::string& pathSuffix, std::size_t count, std::chrono::milliseconds timeout) const;
  void clearRecords();

  // Directory server: every "encData" the gateway received, decrypted and checked, in arrival order.
  std::vector<DeviceDataCheck> deviceDataChecks() const;
  // Decrypts and checks one "encData" with the keys of the given DS (tests use it directly).
  DeviceDataCheck checkDeviceData(const std::string& encData, const std::string& directoryServerId) const;

  // ACS: every step of every native challenge, in order; `violations()` are the kit's protocol faults the ACS saw.
  std::vector<AcsEvent> acsEvents() const;
  std::vector<AcsEvent> violations() const;
  void setAcsMisbehaviour(AcsMisbehaviour misbehaviour);  // for every challenge until changed
  // The outcome the ACS decided for a challenge: "Y", "N", or empty while it runs.
  std::string challengeOutcome(const std::string& acsTransID) const;

  // The gateway answers `operation` with `answer` (in place of any answers set or queued for it).
  void setGatewayOverride(const std::string& operation, GatewayOverride answer);
  // `answer` goes after those already set or queued for `operation`: each answers its `times` requests in turn, then
  // the next takes over (one of times -1 is the last that answers), and once all are used the gateway answers as usual.
  // One run of a host can so meet a different answer on each of its requests.
  void queueGatewayOverride(const std::string& operation, GatewayOverride answer);
  void clearGatewayOverrides();

  class Impl;

 private:
  explicit Sandbox(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace pelora::sandbox
