/*
 * Escapes in one pass, so an ampersand written as part of an entity is not escaped again; UTF-8
 * bytes pass unchanged.
 */
#include "sandbox/HtmlEscape.h"

namespace pelora::sandbox {

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace pelora::sandbox
