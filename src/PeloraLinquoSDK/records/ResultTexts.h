// Codes and texts the kit reports in failures and error results; shared so every place uses the same text.
#pragma once

#include <cstdint>

namespace pelora {

struct ResultTexts {
  static constexpr std::int64_t unknownCode = 9999;
  static constexpr std::int64_t invalidInputCode = 10001;
  static constexpr std::int64_t notSetupCode = 10008;

  static constexpr const char* internalError = "Internal error";
  static constexpr const char* unknownError = "Unknown error";
  static constexpr const char* notSetup = "SDK not initialized, please call PeloraMobile.setup(..) function";
};

}  // namespace pelora
