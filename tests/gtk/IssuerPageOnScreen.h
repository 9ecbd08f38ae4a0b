// An issuer's page as a person at the screen meets it: the web view of the page the kit presented (a web 3-D Secure
// page or the HTML challenge screen), once it has painted, and where the page's own focus is as they press Tab.
// Include it last: it brings X11's macros (through PersonAtKeyboard.h).
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>

#include "PeloraLinquoSDK/challenge-ui/PLWebChallengeController.h"
#include "PeloraLinquoSDK/flow/WebViewController.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/ui/NavigationController.h"
#include "tests/gtk/GtkTestSupport.h"
#include "tests/gtk/PersonAtKeyboard.h"  // last: X11 macros

namespace pelora::testsupport {

struct ShownIssuerPage {
  std::shared_ptr<platform::WebView> web;
  GtkWindow* window = nullptr;
};

// The issuer page on top of what `host` presented, once its window is on screen, the page holds the field named
// `field`, and the page has painted (its spinner gone); empty when none came within `budget`.
inline ShownIssuerPage paintedIssuerPage(const std::shared_ptr<platform::ViewController>& host, const char* field,
                                         std::chrono::milliseconds budget) {
  ShownIssuerPage shown;
  bool ready = runUntil(
      [&] {
        auto navigation = std::dynamic_pointer_cast<platform::NavigationController>(host->presentedViewController());
        auto controller = navigation ? navigation->topViewController() : nullptr;
        shown = {};
        if (auto web = std::dynamic_pointer_cast<WebViewController>(controller)) shown.web = web->webView;
        if (auto html = std::dynamic_pointer_cast<PLWebChallengeController>(controller)) shown.web = html->webView();
        if (!shown.web || shown.web->isLoading()) return false;
        shown.window = platform::GtkDisplay::shared().windowFor(*controller);
        GtkWidget* area = platform::GtkDisplay::shared().widgetFor(*shown.web);
        GtkWidget* spinner = findWidget(area, [](GtkWidget* w) { return GTK_IS_SPINNER(w); });
        if (!shown.window || !gtk_widget_get_mapped(GTK_WIDGET(shown.window)) || !spinner ||
            gtk_widget_get_visible(spinner))
          return false;
        auto has = runScript(shown.web, std::string("!!document.querySelector('input[name=") + field + "]')");
        return has.result == nlohmann::json(true);
      },
      budget);
  EXPECT_TRUE(ready) << "no painted issuer page with the field " << field << " (at "
                     << (shown.web ? shown.web->url().value_or("(none)") : "no web view") << ")";
  if (!ready) shown = {};
  return shown;
}

// What has the page's focus: the name of its focused control (else the text of a focused button, else the tag).
inline std::string pageFocus(const std::shared_ptr<platform::WebView>& web) {
  auto answer = runScript(web,
                          "var e = document.activeElement; "
                          "!e ? '' : (e.name || (e.tagName == 'BUTTON' ? e.textContent : e.tagName))");
  return answer.result && answer.result->is_string() ? answer.result->get<std::string>() : "(no answer)";
}

// Presses Tab (Shift+Tab when `backwards`) and waits for the page's focus to move; where it is then.
inline std::string tabInPage(PersonAtKeyboard& person, const std::shared_ptr<platform::WebView>& web,
                             bool backwards = false) {
  std::string before = pageFocus(web), now = before;
  person.press(XK_Tab, backwards);
  runUntil([&] { return (now = pageFocus(web)) != before; }, std::chrono::seconds(60));
  return now;
}

}  // namespace pelora::testsupport
