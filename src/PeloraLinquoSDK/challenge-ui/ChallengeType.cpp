/*
 * Translates the ACS UI type of a challenge into the screen type; matching is exact, so "1"
 * without its zero gives nullopt, as an absent value does.
 */
#include "PeloraLinquoSDK/challenge-ui/ChallengeType.h"

namespace pelora {

std::optional<ChallengeType> challengeTypeFromAcsUiType(const std::optional<std::string>& acsUiType) {
  if (!acsUiType) return std::nullopt;
  const std::string& t = *acsUiType;
  if (t == "01") return ChallengeType::text;
  if (t == "02") return ChallengeType::singleSelect;
  if (t == "03") return ChallengeType::multiSelect;
  if (t == "04") return ChallengeType::outOfBand;
  if (t == "05") return ChallengeType::html;
  return std::nullopt;
}

}  // namespace pelora
