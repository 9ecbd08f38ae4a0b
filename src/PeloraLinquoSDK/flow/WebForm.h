// The auto-submitting forms the web 3-D Secure page loads, and the address rules of that page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelora {

inline constexpr const char* acsUrlPlaceholder = "_acsUrl_";
inline constexpr const char* paReqPlaceholder = "_paReq_";
inline constexpr const char* cReqPlaceholder = "_ceq_";
inline constexpr const char* termUrlPlaceholder = "_termUrl_";

const std::string& threeDS1FormTemplate();
const std::string& threeDS2FormTemplate();

// Writes &, <, >, " and ' as character references so that a value cannot end its attribute.
std::string htmlEscape(std::string_view value);

// The 3-D Secure 1 document posting PaReq and TermUrl to the ACS. Placeholders are filled in one pass over the
// template, so a value holding a placeholder name is inserted as it stands.
std::string threeDS1Form(std::string_view acsUrl, std::string_view paReq, std::string_view termUrl);

// The 3-D Secure 2 document posting creq to the ACS.
std::string threeDS2Form(std::string_view acsUrl, std::string_view cReq);

// Percent-encodes everything but the unreserved characters (letters, digits, "-", ".", "_", "~").
std::string percentEncode(std::string_view value);

// The gateway's return page for this operation under `apiRootURL`, with the session token percent-encoded.
std::string returnPageAddress(const std::string& apiRootURL, const std::string& sessionToken, bool isCreatePayment);

// Scheme, host and port of an absolute address, lower-cased, with the default port made explicit
// ("https://h.example:443"); absent when the address has no scheme or host.
std::optional<std::string> addressOrigin(std::string_view address);

// True when `address` starts with `returnPage` exactly (letter case counts).
bool isReturnPage(std::string_view address, std::string_view returnPage);

// True when the address uses https.
bool isHttpsAddress(std::string_view address);

}  // namespace pelora
