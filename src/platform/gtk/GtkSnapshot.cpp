#include "platform/gtk/GtkSnapshot.h"

#include <gtk/gtk.h>

#include "platform/gtk/GtkMainLoop.h"

namespace pelora::platform {

bool waitForPaintedFrame(GtkWindow* window, std::chrono::milliseconds timeout) {
  GtkWidget* widget = GTK_WIDGET(window);
  if (!gtk_widget_get_mapped(widget) &&
      !GtkMainLoop::runUntil([&] { return gtk_widget_get_mapped(widget) != FALSE; }, timeout))
    return false;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (!clock) return false;
  bool painted = false;
  gulong handler = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  gtk_widget_queue_draw(widget);
  bool ok = GtkMainLoop::runUntil([&] { return painted; }, timeout);
  g_signal_handler_disconnect(clock, handler);
  return ok;
}

namespace {
// 0 saved, 1 nothing to render yet, 2 failed.
int renderToPng(GtkWindow* window, const std::string& path) {
  GtkWidget* widget = GTK_WIDGET(window);
  int width = gtk_widget_get_width(widget);
  int height = gtk_widget_get_height(widget);
  if (width <= 0 || height <= 0) return 1;
  GdkPaintable* paintable = gtk_widget_paintable_new(widget);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, GDK_SNAPSHOT(snapshot), width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  g_object_unref(paintable);
  if (!node) return 1;
  graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(gtk_native_get_renderer(GTK_NATIVE(window)), node, &bounds);
  gsk_render_node_unref(node);
  if (!texture) return 1;
  bool saved = gdk_texture_save_to_png(texture, path.c_str());
  g_object_unref(texture);
  return saved ? 0 : 2;
}
}  // namespace

bool saveWindowPng(GtkWindow* window, const std::string& path, std::chrono::milliseconds timeout) {
  // A snapshot in the same turn as a change comes out empty: wait for the frame that shows it, and for the next one
  // while a change keeps the window from having anything to render.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (!waitForPaintedFrame(window, timeout)) return false;
    int outcome = renderToPng(window, path);
    if (outcome != 1) return outcome == 0;
  }
  return false;
}

}  // namespace pelora::platform
