/*
 * Checks the text side of the web challenge: building the HTML forms that submit themselves on
 * load, building the return address, and judging addresses. The forms escape their values for
 * HTML, while returnPageAddress encodes the token for a URL. An address of the shape
 * returnPageAddress builds is what isReturnPage later compares a visited address with.
 */
#include "PeloraLinquoSDK/flow/WebForm.h"

#include <gtest/gtest.h>

namespace pelora {
namespace {

// The whole document is compared, so any change in spacing fails. Markup characters in a value are
// escaped, since a raw quote would end the attribute early.
TEST(WebForm, ThreeDS1DocumentExactly) {
  const std::string expected =
      "<!DOCTYPE html>\n"
      "<html>\n"
      "    <body onload=\"OnLoadEvent()\">\n"
      "    <form id=\"mainform\" novalidate action=\"https://acs.example/a?x=1&amp;y=2\" method=\"POST\">\n"
      "        <input type=\"hidden\" name=\"PaReq\" value=\"PA&lt;&gt;&quot;&#39;\"/>\n"
      "        <input type=\"hidden\" name=\"TermUrl\" value=\"https://gw/t?sessionToken=S\"/>\n"
      "    </form>\n"
      "    <script>\n"
      "    function OnLoadEvent() {\n"
      "      document.getElementById(\"mainform\").submit();\n"
      "    }\n"
      "    </script>\n"
      "    </body>\n"
      "</html>";
  EXPECT_EQ(threeDS1Form("https://acs.example/a?x=1&y=2", "PA<>\"'", "https://gw/t?sessionToken=S"), expected);
}

TEST(WebForm, ThreeDS2DocumentHasThirteenLines) {
  std::string form = threeDS2Form("https://acs", "CR");
  // Twelve line breaks make thirteen lines because the last line ends without one.
  EXPECT_EQ(std::count(form.begin(), form.end(), '\n'), 12);
  EXPECT_NE(form.find("        <input type=\"hidden\" name=\"creq\" value=\"CR\"/>\n"), std::string::npos);
  EXPECT_EQ(form.find("PaReq"), std::string::npos);
  EXPECT_EQ(form.back(), '>');
}

// Values must go into the template in a single pass. Replacing one placeholder after another would
// turn the PaReq value "P_termUrl_" into "PT".
TEST(WebForm, ValueHoldingAPlaceholderIsNotFilledAgain) {
  std::string form = threeDS1Form("https://acs/_paReq_/_termUrl_", "P_termUrl_", "T");
  EXPECT_NE(form.find("action=\"https://acs/_paReq_/_termUrl_\""), std::string::npos);
  EXPECT_NE(form.find("name=\"PaReq\" value=\"P_termUrl_\""), std::string::npos);
  EXPECT_NE(form.find("name=\"TermUrl\" value=\"T\""), std::string::npos);
  std::string form2 = threeDS2Form("https://acs/_ceq_", "C");
  EXPECT_NE(form2.find("action=\"https://acs/_ceq_\""), std::string::npos);
}

TEST(WebForm, ReturnPageAddresses) {
  EXPECT_EQ(returnPageAddress("https://gw/zqv/api", "tok", true),
            "https://gw/zqv/api/threeDSecure/completePayment.do?sessionToken=tok");
  EXPECT_EQ(returnPageAddress("https://gw/zqv/api", "tok", false),
            "https://gw/zqv/api/threeDSecure/completeVerify3d.do?sessionToken=tok");
  // An unescaped & or # would end the token early, and a plus could be read as a space. The
  // characters ~ . _ and - stay as they are.
  EXPECT_EQ(returnPageAddress("r", "a&b#c+d e/=~._-", true),
            "r/threeDSecure/completePayment.do?sessionToken=a%26b%23c%2Bd%20e%2F%3D~._-");
}

// An address matches when it starts with the expected one, in the same letter case. Extra
// parameters may follow, but finding the return address inside another address's query is not
// enough.
TEST(WebForm, ReturnPageRecognition) {
  const std::string term = "https://gw/zqv/api/threeDSecure/completePayment.do?sessionToken=S";
  struct Case {
    std::string address;
    bool expected;
  } cases[] = {
      {term, true},
      {term + "&more=1", true},
      {"https://gw/zqv/api/threeDSecure/COMPLETEPAYMENT.do?sessionToken=S", false},
      {"https://evil/?u=" + term, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isReturnPage(c.address, term), c.expected) << c.address;
}

// The port is always written out and the host is in lower case, so addresses with and without :443
// give equal origins. A user part is dropped, and an address without a host has no origin.
TEST(WebForm, Origins) {
  struct Case {
    const char* address;
    std::optional<std::string> origin;
  } cases[] = {
      {"https://GW.example/zqv/api", "https://gw.example:443"},
      {"https://gw.example:443/x", "https://gw.example:443"},
      {"https://127.0.0.1:8443/zqv?x", "https://127.0.0.1:8443"},
      {"https://user@gw.example/x", "https://gw.example:443"},
      {"http://gw.example/x", "http://gw.example:80"},
      {"https://[::1]:9/x", "https://[::1]:9"},
      {"about:blank", std::nullopt},
      {"https:///x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(addressOrigin(c.address), c.origin) << c.address;
  // The scheme is compared without regard to letter case.
  EXPECT_TRUE(isHttpsAddress("HTTPS://acs"));
  EXPECT_FALSE(isHttpsAddress("http://acs"));
  EXPECT_FALSE(isHttpsAddress("javascript:alert(1)"));
}

}  // namespace
}  // namespace pelora
