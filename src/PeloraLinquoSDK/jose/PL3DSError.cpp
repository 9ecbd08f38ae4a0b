/*
 * Builds the 3-D Secure error and fixes its what() text at construction: the reason when one is
 * given, otherwise the name of the code.
 */
#include "PeloraLinquoSDK/jose/PL3DSError.h"

namespace pelora {
namespace {

const char* caseName(PL3DSError::Code code) {
  switch (code) {
    case PL3DSError::Code::sdkAlreadyInitialized:
      return "sdkAlreadyInitialized";
    case PL3DSError::Code::sdkNotInitialized:
      return "sdkNotInitialized";
    case PL3DSError::Code::invalidInputException:
      return "invalidInputException";
    case PL3DSError::Code::internalError:
      return "internalError";
    case PL3DSError::Code::parsingError:
      return "parsingError";
  }
  return "";
}

}  // namespace

// what_ reads the member reason_, not the moved-from parameter, so reason_ must stay declared
// before what_.
PL3DSError::PL3DSError(Code code, std::optional<std::string> reason)
    : code_(code), reason_(std::move(reason)), what_(reason_ ? *reason_ : caseName(code)) {}

}  // namespace pelora
