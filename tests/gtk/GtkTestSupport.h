// Shared by the tests that run the real display: GTK started once per process, and a skip with the reason where no
// X server can be opened (run them under `xvfb-run -a`, as scripts/test.sh does).
#pragma once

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

inline bool endsWith(const std::optional<std::string>& text, const std::string& suffix) {
  return text && text->size() >= suffix.size() && text->compare(text->size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace pelora::testsupport
