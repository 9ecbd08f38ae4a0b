// Text placed into the sandbox's HTML pages: the five characters that could end an element or an attribute are
// written as entities.
#pragma once

#include <string>

namespace pelora::sandbox {

std::string htmlEscape(const std::string& s);

}  // namespace pelora::sandbox
