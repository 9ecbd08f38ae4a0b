// Colour texts from customisation and resources.
#include "FuzzInput.h"
#include "PeloraLinquoSDK/records/HexColor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)pelora::colorFromHex(pelora::fuzz::text(data, size));
  return 0;
}
