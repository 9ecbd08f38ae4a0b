/*
 * Holds card data for a payment, converts it to and from JSON, and wipes the number, CVV and
 * expiry texts from storage it is finished with. Two construction routes lead to the same members:
 * the public constructors turn empty texts into absent ones, while the Raw constructor, used by
 * fromJson, keeps them as given. Constructors, assignment and destructor work together on the
 * wiping, since moving a string can leave its characters behind.
 */
#include "PeloraLinquoSDK/records/PLCardDetails.h"

#include "PeloraLinquoSDK/jose/SecretText.h"
#include "PeloraLinquoSDK/records/JsonSupport.h"

namespace pelora {

namespace {
void dropIfEmpty(std::optional<std::string>& text) {
  if (text && text->empty()) text.reset();
}

// Moving from a std::optional leaves it engaged, so this test still passes for a moved-from text
// and its leftover characters are reached.
void wipe(std::optional<std::string>& text) noexcept {
  if (text) wipeString(*text);
}
}  // namespace

nlohmann::json PLCardDetails::ExternalToken::toJson() const {
  return nlohmann::json{{"externalTokenProvider", externalTokenProvider}, {"mobileToken", mobileToken}};
}

// Both texts are required, so a missing or null one throws.
PLCardDetails::ExternalToken PLCardDetails::ExternalToken::fromJson(const nlohmann::json& j) {
  return ExternalToken(jsonutil::requireString(j, "externalTokenProvider"), jsonutil::requireString(j, "mobileToken"));
}

PLCardDetails::PLCardDetails(OptString cardNumber, OptString cardHolderName, OptString cvv, OptString expirationMonth,
                             OptString expirationYear, std::optional<ExternalToken> externalToken)
    : PLCardDetails(Raw{}, std::move(cardNumber), std::move(cardHolderName), std::move(cvv), std::move(expirationMonth),
                    std::move(expirationYear), std::move(externalToken)) {
  // The delegated constructor wipes its own parameters, but these are separate objects that were
  // moved from, so they need their own wipe.
  wipe(cardNumber);
  wipe(cvv);
  wipe(expirationMonth);
  wipe(expirationYear);
  // Runs after delegation, when the members are already filled. An empty cardNumber thus becomes
  // absent and toJson leaves its key out.
  dropIfEmpty(cardNumber_);
  dropIfEmpty(cardHolderName_);
  dropIfEmpty(cvv_);
  dropIfEmpty(expirationMonth_);
  dropIfEmpty(expirationYear_);
}

PLCardDetails::PLCardDetails(OptString cvv)
    : PLCardDetails(std::nullopt, std::nullopt, std::move(cvv), std::nullopt, std::nullopt, std::nullopt) {}

PLCardDetails::PLCardDetails(Raw, OptString cardNumber, OptString cardHolderName, OptString cvv,
                             OptString expirationMonth, OptString expirationYear,
                             std::optional<ExternalToken> externalToken)
    : cardNumber_(std::move(cardNumber)),
      cardHolderName_(std::move(cardHolderName)),
      cvv_(std::move(cvv)),
      expirationMonth_(std::move(expirationMonth)),
      expirationYear_(std::move(expirationYear)),
      externalToken_(std::move(externalToken)) {
  // A short number, CVV or expiry moved out of a parameter leaves its characters in the parameter's own buffer.
  wipe(cardNumber);
  wipe(cvv);
  wipe(expirationMonth);
  wipe(expirationYear);
}

// A moved-from short string keeps its characters in the object, so the members are wiped whatever state they are in.
PLCardDetails::~PLCardDetails() {
  wipe(cardNumber_);
  wipe(cvv_);
  wipe(expirationMonth_);
  wipe(expirationYear_);
}

PLCardDetails& PLCardDetails::operator=(const PLCardDetails& other) {
  // Copies into a temporary first, so if copying throws, the current values are untouched. The
  // move assignment then wipes the old values, and the temporary's destructor wipes what the move
  // left in it.
  if (this != &other) *this = PLCardDetails(other);
  return *this;
}

PLCardDetails& PLCardDetails::operator=(PLCardDetails&& other) noexcept {
  // Needed because the wipes below would otherwise destroy the very values about to be moved.
  if (this == &other) return *this;
  // The old texts are wiped before assignment, since assigning may free their buffers or swap them
  // away, after which they are out of reach.
  wipe(cardNumber_);
  wipe(cvv_);
  wipe(expirationMonth_);
  wipe(expirationYear_);
  cardNumber_ = std::move(other.cardNumber_);
  cardHolderName_ = std::move(other.cardHolderName_);
  cvv_ = std::move(other.cvv_);
  expirationMonth_ = std::move(other.expirationMonth_);
  expirationYear_ = std::move(other.expirationYear_);
  externalToken_ = std::move(other.externalToken_);
  return *this;
}

// Absent fields are left out instead of written as null, unlike the optional fields of PLInput.
nlohmann::json PLCardDetails::toJson() const {
  nlohmann::json j = nlohmann::json::object();
  jsonutil::putIfPresent(j, "cardNumber", cardNumber_);
  jsonutil::putIfPresent(j, "cardHolderName", cardHolderName_);
  jsonutil::putIfPresent(j, "CVV", cvv_);
  jsonutil::putIfPresent(j, "expirationMonth", expirationMonth_);
  jsonutil::putIfPresent(j, "expirationYear", expirationYear_);
  jsonutil::putIfPresent(j, "externalToken", externalToken_);
  return j;
}

PLCardDetails PLCardDetails::fromJson(const nlohmann::json& j) {
  std::optional<ExternalToken> token;
  if (const auto* t = jsonutil::optionalObject(j, "externalToken")) {
    // nested() puts the key in front, so a missing text is reported at "externalToken.mobileToken"
    // and not just "mobileToken".
    token = jsonutil::nested("externalToken", [&] { return ExternalToken::fromJson(*t); });
  }
  // Raw keeps an empty text from the JSON as an empty text, so writing the record again gives back
  // the same "" instead of dropping the key.
  return PLCardDetails(Raw{}, jsonutil::optionalString(j, "cardNumber"), jsonutil::optionalString(j, "cardHolderName"),
                       jsonutil::optionalString(j, "CVV"), jsonutil::optionalString(j, "expirationMonth"),
                       jsonutil::optionalString(j, "expirationYear"), std::move(token));
}

void to_json(nlohmann::json& j, const PLCardDetails& c) { j = c.toJson(); }
void to_json(nlohmann::json& j, const PLCardDetails::ExternalToken& t) { j = t.toJson(); }

}  // namespace pelora
