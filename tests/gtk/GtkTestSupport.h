// Shared by the tests that run the real display: GTK started once per process, and a skip with the reason where no
// X server can be opened (run them under `xvfb-run -a`, as scripts/test.sh does).
#pragma once

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/gtk/GtkBackend.h"
#include "platform/web/WebView.h"

namespace pelora::testsupport {

inline bool gtkBackend(std::string* why) {
  static std::string reason;
  static bool ok = platform::useGtkBackend(&reason);
  if (why) *why = reason;
  return ok;
}

#define PELORA_REQUIRE_GTK()                                                       \
  do {                                                                             \
    std::string whyNot;                                                            \
    if (!::pelora::testsupport::gtkBackend(&whyNot)) GTEST_SKIP() << whyNot;       \
  } while (0)

// Runs the GTK loop (and with it the kit's main queue) until `predicate` holds; 20 s at most.
inline bool runUntil(const std::function<bool()>& predicate,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  return platform::runGtkUntil(predicate, timeout);
}

// Runs `script` in the page and waits for its answer.
struct ScriptAnswer {
  bool done = false;
  std::optional<nlohmann::json> result;
  std::optional<platform::WebError> error;
};
inline ScriptAnswer runScript(const std::shared_ptr<platform::WebView>& web, const std::string& script) {
  auto answer = std::make_shared<ScriptAnswer>();
  web->evaluateJavaScript(script, [answer](std::optional<nlohmann::json> r, std::optional<platform::WebError> e) {
    answer->done = true;
    answer->result = std::move(r);
    answer->error = std::move(e);
  });
  runUntil([&] { return answer->done; });
  return *answer;
}

// The first widget at or below `root` (depth first) for which `match` holds.
inline GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
  if (!root) return nullptr;
  if (match(root)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = findWidget(c, match)) return found;
  }
  return nullptr;
}

// A visible button at or below `root` whose label is `label`.
inline GtkWidget* findButtonLabelled(GtkWidget* root, const std::string& label) {
  return findWidget(root, [&](GtkWidget* w) {
    const char* text = GTK_IS_BUTTON(w) ? gtk_button_get_label(GTK_BUTTON(w)) : nullptr;
    return text && label == text && gtk_widget_get_visible(w);
  });
}

inline bool endsWith(const std::optional<std::string>& text, const std::string& suffix) {
  return text && text->size() >= suffix.size() && text->compare(text->size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace pelora::testsupport
