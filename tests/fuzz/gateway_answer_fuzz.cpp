// Gateway answers as the transport hands them over, and the result details read from them.
#include <exception>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/flow/ResultInfo.h"
#include "PeloraLinquoSDK/gateway/API.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  platform::HttpResponse response;
  response.status = size > 0 && data[0] % 2 ? 400 : 200;
  response.body = fuzz::text(data, size);
  try {
    auto [object, error] = API::handleResponse(response);
    if (object) {
      (void)extractResultInfo(*object, true);
      (void)handleGatewayResponse(object, false, false);
      (void)object->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  } catch (const std::exception&) {
  }
  return 0;
}
