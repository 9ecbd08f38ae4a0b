// The engine's configuration: text values keyed by group + "@@@" + parameter name.
#pragma once

#include <map>
#include <string>

namespace pelora {

inline const std::string configGroupDS{"DS"};
inline const std::string configParamID{"ID"};
inline const std::string configParamKey{"KEY"};
inline const std::string configParamAlg{"ALG"};
inline const std::string configAlgRSA{"rsa"};
inline const std::string configAlgEC{"ec"};

class ConfigParameters {
 public:
  ConfigParameters() = default;

  // Stores `paramValue` under group + "@@@" + paramName. Throws PL3DSError.invalidInputException
  // "parameter in the group is duplicate" when the key is already present; the stored value then stays.
  void addParam(const std::string& group, const std::string& paramName, const std::string& paramValue);

  std::map<std::string, std::string> params;
};

}  // namespace pelora
