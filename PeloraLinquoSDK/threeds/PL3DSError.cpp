/*
 * Composes the error's text once, in the constructor, so that what() only has to return a pointer
 * into the object.
 */
#include "PeloraLinquoSDK/threeds/PL3DSError.h"

namespace pelora {

PL3DSError::PL3DSError(Kind kind, std::optional<std::string> reason) : kind_(kind), reason_(std::move(reason)) {
  text_ = std::string("PL3DSError.") + kindName(kind_);
  // Reads reason_, as the parameter is already moved from. An empty reason still adds "()".
  if (reason_) text_ += "(" + *reason_ + ")";
}

const char* PL3DSError::kindName(Kind kind) {
  switch (kind) {
    case Kind::sdkAlreadyInitialized: return "sdkAlreadyInitialized";
    case Kind::sdkNotInitialized: return "sdkNotInitialized";
    case Kind::invalidInputException: return "invalidInputException";
    case Kind::internalError: return "internalError";
    case Kind::parsingError: return "parsingError";
  }
  return "unknown";
}

}  // namespace pelora
