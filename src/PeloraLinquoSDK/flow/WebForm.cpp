/*
 * Builds the HTML documents that post a 3-D Secure challenge as soon as they load, and compares
 * the addresses the web page meets afterwards. The form functions pass a template and its values
 * through fill, which escapes each value on insertion, so callers hand over raw text. The address
 * functions work on plain text: addressOrigin reduces an address to a comparable scheme, host and
 * port, and isReturnPage matches a prefix. All of them are free of shared mutable state; the
 * templates are built once, on first use.
 */
#include "PeloraLinquoSDK/flow/WebForm.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace pelora {
namespace {

const char* const kFormHead =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "    <body onload=\"OnLoadEvent()\">\n"
    "    <form id=\"mainform\" novalidate action=\"_acsUrl_\" method=\"POST\">\n";

const char* const kFormTail =
    "    </form>\n"
    "    <script>\n"
    "    function OnLoadEvent() {\n"
    "      document.getElementById(\"mainform\").submit();\n"
    "    }\n"
    "    </script>\n"
    "    </body>\n"
    "</html>";

using Substitution = std::pair<std::string_view, std::string_view>;

// Scans the template left to right and never rescans what it has inserted. If acsUrl were the text
// "_paReq_", it would stay in the action attribute and not be replaced by the PaReq value.
std::string fill(const std::string& form, const std::vector<Substitution>& substitutions) {
  std::string out;
  out.reserve(form.size() + 256);
  std::size_t i = 0;
  while (i < form.size()) {
    bool replaced = false;
    for (const auto& [placeholder, value] : substitutions) {
      // No placeholder is the start of another, so the order of the substitutions does not matter.
      // Near the end of the form compare sees a shorter piece, which cannot match.
      if (form.compare(i, placeholder.size(), placeholder) == 0) {
        out += htmlEscape(value);
        i += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += form[i++];
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

const std::string& threeDS1FormTemplate() {
  static const std::string form = std::string(kFormHead) +
                                  "        <input type=\"hidden\" name=\"PaReq\" value=\"_paReq_\"/>\n"
                                  "        <input type=\"hidden\" name=\"TermUrl\" value=\"_termUrl_\"/>\n" +
                                  kFormTail;
  return form;
}

const std::string& threeDS2FormTemplate() {
  static const std::string form =
      std::string(kFormHead) + "        <input type=\"hidden\" name=\"creq\" value=\"_ceq_\"/>\n" + kFormTail;
  return form;
}

std::string htmlEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string threeDS1Form(std::string_view acsUrl, std::string_view paReq, std::string_view termUrl) {
  return fill(threeDS1FormTemplate(),
              {{acsUrlPlaceholder, acsUrl}, {paReqPlaceholder, paReq}, {termUrlPlaceholder, termUrl}});
}

std::string threeDS2Form(std::string_view acsUrl, std::string_view cReq) {
  return fill(threeDS2FormTemplate(), {{acsUrlPlaceholder, acsUrl}, {cReqPlaceholder, cReq}});
}

std::string percentEncode(std::string_view value) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte of 0x80 or above gives an index from 0 to 15 in kHex. "+" is 0x2B and
  // becomes "%2B".
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string returnPageAddress(const std::string& apiRootURL, const std::string& sessionToken, bool isCreatePayment) {
  return apiRootURL +
         (isCreatePayment ? "/threeDSecure/completePayment.do?sessionToken="
                          : "/threeDSecure/completeVerify3d.do?sessionToken=") +
         percentEncode(sessionToken);
}

std::optional<std::string> addressOrigin(std::string_view address) {
  std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
  std::string scheme = lower(address.substr(0, schemeEnd));
  std::string_view rest = address.substr(schemeEnd + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 host contains colons itself, so the port is looked for only after "]":
  // "[::1]:8443" splits into "[::1]" and "8443".
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else {
    std::size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
  }
  if (host.empty()) return std::nullopt;
  std::string portText(port);
  // Covers both a missing port and a bare trailing colon. Schemes other than https and http keep
  // an empty port.
  if (portText.empty()) {
    if (scheme == "https") portText = "443";
    else if (scheme == "http") portText = "80";
  }
  if (!std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return scheme + "://" + lower(host) + ":" + portText;
}

bool isReturnPage(std::string_view address, std::string_view returnPage) {
  // An empty return page would be a prefix of every address, so it matches none.
  return !returnPage.empty() && address.substr(0, returnPage.size()) == returnPage;
}

bool isHttpsAddress(std::string_view address) {
  // The prefix is 8 characters long; the size test refuses an address that is nothing but the
  // scheme.
  return address.size() > 8 && lower(address.substr(0, 8)) == "https://";
}

}  // namespace pelora
