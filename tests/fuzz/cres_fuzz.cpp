// ACS answers: a CRes (read and validated against a CReq) and an error message.
#include <exception>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/threeds/CRes.h"
#include "PeloraLinquoSDK/threeds/CResValidator.h"
#include "PeloraLinquoSDK/threeds/ErrorMessage.h"

// Parses the input as a CRes, validating and describing it if that succeeds, then as an error
// message, and lastly counts its characters. Refusal by std::exception is an accepted outcome of
// both parsers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  static const CReq creq("B5CB1B5B-7FD7-4F6E-A9B3-6B1B1C5A6B7C", "8a880dc0-d2d2-4067-bcb1-b08d1690b26e",
                         "d7c1ee99-9478-44a6-b1f2-391e29c6b340", "2.1.0");
  const std::string text = fuzz::text(data, size);
  try {
    const CRes cres = CRes::fromJsonText(text);
    (void)CResValidator::validate(cres, creq, std::nullopt, std::string("2.1.0"));
    (void)cres.description();
  } catch (const std::exception&) {
  }
  // A separate try, so text refused as a CRes still reaches this parser.
  try {
    (void)ErrorMessage::fromJsonText(text);
  } catch (const std::exception&) {
  }
  (void)CResValidator::characterCount(text);
  return 0;
}
