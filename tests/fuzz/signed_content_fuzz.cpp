// The ACS signed content (compact JWS with an x5c chain) checked against a fixed root.
#include <exception>
#include <vector>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/jose/JWEHelper.h"
#include "PeloraLinquoSDK/jose/internal/CompactJose.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  static const std::vector<Bytes> roots = {Bytes{0x30, 0x03, 0x02, 0x01, 0x01}};
  const std::string text = fuzz::text(data, size);
  try {
    (void)jose_internal::parseCompactJws(text);
  } catch (const std::exception&) {
  }
  try {
    (void)JWEHelper().verifyAcsSignedContent(text, roots);
  } catch (const std::exception&) {
  }
  return 0;
}
