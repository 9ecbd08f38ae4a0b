// Dotted key paths of the host's additional parameters, applied to a gateway request.
#include <exception>

#include "FuzzInput.h"
#include "PeloraLinquoSDK/flow/KeyPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelora;
  using nlohmann::json;
  const std::string text = fuzz::text(data, size);
  // The first line is the key path, the rest its value.
  const std::size_t nl = text.find('\n');
  const std::string path = text.substr(0, nl);
  const std::string value = nl == std::string::npos ? std::string() : text.substr(nl + 1);
  json request = {{"sessionToken", "S"}, {"paymentOption", {{"card", {{"threeD", {{"sdk", json::object()}}}}}}}};
  try {
    (void)keyPathList(path);
    json extra = json::object();
    extra[path] = value;
    mergeAdditionalParams(extra, request);
    setValueForKeyPath(request, json(value), path);
    setValueForExistingKeyPath(request, std::nullopt, path);
    setValueForExistingKeyPath(request, json(1), path);
    request = addSdkInterfaceDefaults(std::move(request));
    (void)filterThreeD(request);
    (void)request.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception&) {
  }
  return 0;
}
