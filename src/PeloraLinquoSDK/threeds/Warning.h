// A device warning record. The engine makes none, so the device data never carries "SW".
#pragma once

#include <string>

namespace pelora {

enum class Severity { LOW, MEDIUM, HIGH };

struct Warning {
  std::string id;
  std::string msg;
  Severity severity = Severity::LOW;
};

}  // namespace pelora
