/*
 * Files each configuration text under a joined key, so group "DS" and name "ID" give "DS@@@ID",
 * and refuses duplicates.
 */
#include "PeloraLinquoSDK/threeds/ConfigParameters.h"

#include "PeloraLinquoSDK/threeds/PL3DSError.h"

namespace pelora {

void ConfigParameters::addParam(const std::string& group, const std::string& paramName, const std::string& paramValue) {
  std::string key = group + "@@@" + paramName;
  if (params.count(key) != 0) throw PL3DSError::invalidInputException("parameter in the group is duplicate");
  params.emplace(std::move(key), paramValue);
}

}  // namespace pelora
