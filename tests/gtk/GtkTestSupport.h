// Shared by the tests that run the real display: GTK started once per process, and a skip with the reason where no
// X server can be opened (run them under `xvfb-run -a`, as scripts/test.sh does).
#pragma once

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/GtkBackend.h"
#include "platform/gtk/GtkSnapshot.h"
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

// Whether `window` has the height its content asks for: a shown window that grows (content that arrived later) has
// it only once the X server resized it, frames after it asked.
inline bool hasItsHeight(GtkWindow* window) {
  GtkWidget* child = gtk_window_get_child(window);
  if (!child) return true;
  int minimum = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(child), &minimum, nullptr, nullptr, nullptr);
  return gtk_widget_get_height(child) >= minimum;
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

// The line in `window` that tells the result of what `button` started, as the window example shows it ("<the
// button's title>: <result>"); empty until there is one.
inline std::string resultLineOf(GtkWindow* window, GtkWidget* button) {
  const std::string start = std::string(gtk_button_get_label(GTK_BUTTON(button))) + ": ";
  GtkWidget* line = findWidget(GTK_WIDGET(window), [&](GtkWidget* w) {
    return GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))).rfind(start, 0) == 0;
  });
  return line ? gtk_label_get_text(GTK_LABEL(line)) : "";
}

// What GTK draws, as pixels: 4 bytes each in GDK's download order (blue, green, red, alpha; premultiplied).
struct Pixels {
  int width = 0, height = 0;
  std::vector<guchar> bytes;
  bool empty() const { return bytes.empty(); }
  const guchar* at(int x, int y) const { return &bytes[(static_cast<size_t>(y) * width + x) * 4]; }
};

// `paintable` drawn at width x height with the renderer of `onScreen`'s window (which must be shown).
inline Pixels renderPaintable(GdkPaintable* paintable, GtkWidget* onScreen, int width, int height) {
  Pixels out;
  GtkNative* native = onScreen ? gtk_widget_get_native(onScreen) : nullptr;
  GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
  if (!paintable || !renderer || width <= 0 || height <= 0) return out;
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (!node) return out;
  graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
  gsk_render_node_unref(node);
  out.width = gdk_texture_get_width(texture);
  out.height = gdk_texture_get_height(texture);
  out.bytes.resize(static_cast<size_t>(out.width) * out.height * 4);
  gdk_texture_download(texture, out.bytes.data(), static_cast<size_t>(out.width) * 4);
  g_object_unref(texture);
  return out;
}

// A shown widget as it is drawn now.
inline Pixels renderWidget(GtkWidget* widget) {
  if (!widget) return {};
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  auto out = renderPaintable(paintable, widget, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
  g_object_unref(paintable);
  return out;
}

// `top` (a shown widget) as drawn with `hidden` left out, its window painted without it; then shown again as it was.
// Each wait for a painted frame lasts `wait` at most.
inline Pixels renderWithout(GtkWidget* top, GtkWidget* hidden, std::chrono::milliseconds wait) {
  GtkWindow* window = GTK_WINDOW(gtk_widget_get_root(top));
  double opacity = gtk_widget_get_opacity(hidden);
  gtk_widget_set_opacity(hidden, 0);
  platform::waitForPaintedFrame(window, wait);
  auto without = renderWidget(top);
  gtk_widget_set_opacity(hidden, opacity);
  platform::waitForPaintedFrame(window, wait);
  return without;
}

// The pixel rows of `widget`'s place in `top`, from row `from` (in `top`'s coordinates) down to its bottom, on which
// the window drawn with it and without it differs: where the window draws it. -1 when it can't be drawn.
inline int rowsDrawn(GtkWidget* widget, GtkWidget* top, int from) {
  graphene_rect_t box;
  if (!gtk_widget_compute_bounds(widget, top, &box)) return -1;
  auto with = renderWidget(top), without = renderWithout(top, widget, std::chrono::seconds(20));
  if (with.empty() || with.width != without.width || with.height != without.height) return -1;
  int left = std::max(0, static_cast<int>(std::floor(box.origin.x)));
  int right = std::min(with.width, static_cast<int>(std::ceil(box.origin.x + box.size.width)));
  int last = std::min(with.height, static_cast<int>(std::ceil(box.origin.y + box.size.height)));
  int rows = 0;
  for (int y = std::max(0, from); y < last; ++y)
    for (int x = left; x < right; ++x)
      if (!std::equal(with.at(x, y), with.at(x, y) + 4, without.at(x, y))) {
        ++rows;
        break;
      }
  return rows;
}

// The pixel rows a shown widget drawn alone inks (a text's glyphs, an image's picture).
inline int inkedRows(GtkWidget* widget) {
  auto alone = renderWidget(widget);
  int rows = 0;
  for (int y = 0; y < alone.height; ++y)
    for (int x = 0; x < alone.width; ++x)
      if (alone.at(x, y)[3] > 64) {
        ++rows;
        break;
      }
  return rows;
}

// Whether the window as painted now draws `widget` (under `top`) over its whole height, as a person sees it; `rows`,
// when given, receives its pixel rows drawn and those it needs as "D of N" ("not shown" when it is not). A text or a
// picture needs the rows it inks (drawn alone); a control with a frame or a background (a button, a field) every row
// of its place, less a row at each edge, which may fall on its rounded corners alone, or on its rounding. A control
// scrolled partly out of its window is drawn on the rows in sight only.
inline bool drawnWhole(GtkWidget* widget, GtkWidget* top, std::string* rows = nullptr) {
  graphene_rect_t box;
  if (!widget || !gtk_widget_get_mapped(widget) || !gtk_widget_compute_bounds(widget, top, &box)) {
    if (rows) *rows = "not shown";
    return false;
  }
  int first = static_cast<int>(std::floor(box.origin.y));
  bool inks = GTK_IS_LABEL(widget) || GTK_IS_IMAGE(widget) || GTK_IS_PICTURE(widget);
  int needed = inks ? inkedRows(widget) : static_cast<int>(std::ceil(box.origin.y + box.size.height)) - first - 3;
  int drawn = rowsDrawn(widget, top, first);
  if (rows) *rows = std::to_string(drawn) + " of " + std::to_string(needed);
  return needed > 0 && drawn >= needed;
}

// Waits until what `state()` returns is the same over `frames` painted frames of `window` in a row, each after the
// loop went idle (a list catches up with its layout in idle time, which frames following closely put off). False
// when the loop or the window stopped answering.
template <class State>
bool stillOverFrames(GtkWindow* window, const State& state, int frames = 5) {
  auto before = state();
  for (int same = 0; same < frames;) {
    bool idled = false;
    auto mark = [](gpointer flag) -> gboolean {
      *static_cast<bool*>(flag) = true;
      return G_SOURCE_REMOVE;
    };
    guint idle = g_idle_add_full(G_PRIORITY_LOW, mark, &idled, nullptr);
    if (!runUntil([&] { return idled; }, std::chrono::milliseconds(5000))) {
      g_source_remove(idle);
      return false;
    }
    if (!platform::waitForPaintedFrame(window, std::chrono::milliseconds(5000))) return false;
    auto now = state();
    same = now == before ? same + 1 : 0;
    before = now;
  }
  return true;
}

inline bool endsWith(const std::optional<std::string>& text, const std::string& suffix) {
  return text && text->size() >= suffix.size() && text->compare(text->size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace pelora::testsupport
