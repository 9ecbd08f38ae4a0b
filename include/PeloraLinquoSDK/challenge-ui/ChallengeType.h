// The five native challenge kinds, chosen by the CRes's acsUiType.
#pragma once

#include <optional>
#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

enum class ChallengeType { text, singleSelect, multiSelect, outOfBand, html };

// "01" text, "02" single select, "03" multi select, "04" out of band, "05" HTML (exact text); anything else: none.
PELORA_EXPORT std::optional<ChallengeType> challengeTypeFromAcsUiType(const std::optional<std::string>& acsUiType);

}  // namespace pelora
