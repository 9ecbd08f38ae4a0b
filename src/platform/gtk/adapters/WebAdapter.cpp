// A web view: the engine's own widget, placed where the view sits, with a spinner over it until the page has first
// painted (an issuer's page can take seconds to arrive; a blank window would look dead).
#include <webkit/webkit.h>

#include "platform/gtk/adapters/Adapters.h"
#include "platform/web/WebKitWebEngine.h"

namespace pelora::platform {
namespace {

GtkWidget* engineWidget(const std::shared_ptr<View>& view) {
  auto* engine = dynamic_cast<WebKitWebEngine*>(std::static_pointer_cast<WebView>(view)->engine());
  if (!engine) return gtk_label_new("(web page)");
  GtkWidget* widget = engine->widget();
  ViewAdapter::detach(widget);
  return widget;
}

class WebAdapter : public ViewAdapter {
 public:
  WebAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, newLayersWidget()) {
    gtk_widget_set_vexpand(widget(), TRUE);
    gtk_widget_set_size_request(widget(), -1, 480);
    GtkWidget* page = engineWidget(view);
    gtk_overlay_set_child(GTK_OVERLAY(widget()), page);
    // Named from the first moment it is on screen, and again when its page names itself: assistive tools would
    // otherwise read the engine's class while the page loads.
    connect(widget(), "map",
            [](GtkWidget*, gpointer data) { static_cast<WebAdapter*>(data)->nameForAssistiveTools(); });
    if (WEBKIT_IS_WEB_VIEW(page))
      connect(page, "notify::title",
              [](GObject*, GParamSpec*, gpointer data) { static_cast<WebAdapter*>(data)->nameForAssistiveTools(); });
    spinner_ = newLoadingSpinner();
    gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner_, GTK_ALIGN_CENTER);
    gtk_spinner_start(GTK_SPINNER(spinner_));
    // Assistive tools hear the page as loading while the spinner turns.
    gtk_accessible_update_state(GTK_ACCESSIBLE(spinner_), GTK_ACCESSIBLE_STATE_BUSY, TRUE, -1);
    gtk_accessible_update_state(GTK_ACCESSIBLE(widget()), GTK_ACCESSIBLE_STATE_BUSY, TRUE, -1);
    gtk_overlay_add_overlay(GTK_OVERLAY(widget()), spinner_);
    // Nothing to wait for: no engine, or a page that had already loaded before it was placed here.
    if (!WEBKIT_IS_WEB_VIEW(page) ||
        (!webkit_web_view_is_loading(WEBKIT_WEB_VIEW(page)) && webkit_web_view_get_uri(WEBKIT_WEB_VIEW(page)))) {
      stopSpinner();
      return;
    }
    connect(page, "load-changed", [](WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
      auto* self = static_cast<WebAdapter*>(data);
      // A load that ends before any content arrived (refused, or failed and retried) has nothing to paint.
      if (event == WEBKIT_LOAD_STARTED) self->committed_ = false;
      if (event == WEBKIT_LOAD_COMMITTED) self->committed_ = true;
      if (event != WEBKIT_LOAD_FINISHED || !self->committed_) return;
      // Finished is not painted: the spinner goes after the next frame the page draws.
      if (self->paintWatch_ || !gtk_widget_get_visible(self->spinner_)) return;
      GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(web));
      if (!clock) return self->stopSpinner();
      self->clock_ = GObjectRef<GdkFrameClock>::take(clock);
      self->paintWatch_ = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](gpointer data) {
                                                     auto* adapter = static_cast<WebAdapter*>(data);
                                                     adapter->stopSpinner();
                                                     adapter->focusPage();
                                                   }),
                                                   self);
      gtk_widget_queue_draw(GTK_WIDGET(web));
    });
  }
  ~WebAdapter() override {
    if (paintWatch_) g_signal_handler_disconnect(clock_.get(), paintWatch_);
    // The engine's widget outlives this adapter: it goes back to the engine, out of the overlay.
    if (GtkWidget* page = gtk_overlay_get_child(GTK_OVERLAY(widget()))) {
      g_object_ref(page);
      gtk_overlay_set_child(GTK_OVERLAY(widget()), nullptr);
      g_object_unref(page);
    }
  }

 private:
  void stopSpinner() {
    if (paintWatch_) g_signal_handler_disconnect(clock_.get(), paintWatch_);
    paintWatch_ = 0;
    clock_.reset();
    gtk_spinner_stop(GTK_SPINNER(spinner_));
    gtk_widget_set_visible(spinner_, FALSE);
    gtk_accessible_reset_state(GTK_ACCESSIBLE(spinner_), GTK_ACCESSIBLE_STATE_BUSY);
    gtk_accessible_reset_state(GTK_ACCESSIBLE(widget()), GTK_ACCESSIBLE_STATE_BUSY);
  }

  // The page is on screen: the keyboard goes into it, where Tab moves through the page's own fields and buttons and
  // typing lands in them. Left elsewhere (the window's header, or the engine's own inner text view, which the window
  // takes for a field), Tab and typing never reach the page.
  void focusPage() {
    GtkWidget* page = gtk_overlay_get_child(GTK_OVERLAY(widget()));
    if (!page || !gtk_widget_get_root(page)) return;
    if (!gtk_widget_has_focus(page)) gtk_widget_grab_focus(page);
  }

  // The page is read by its own title, else by its window's.
  void nameForAssistiveTools() {
    GtkWidget* page = gtk_overlay_get_child(GTK_OVERLAY(widget()));
    if (!page) return;
    const char* title = WEBKIT_IS_WEB_VIEW(page) ? webkit_web_view_get_title(WEBKIT_WEB_VIEW(page)) : nullptr;
    if ((!title || !*title) && GTK_IS_WINDOW(gtk_widget_get_root(page)))
      title = gtk_window_get_title(GTK_WINDOW(gtk_widget_get_root(page)));
    if (title && *title) gtk_accessible_update_property(GTK_ACCESSIBLE(page), GTK_ACCESSIBLE_PROPERTY_LABEL, title, -1);
  }

  bool paintsAppearance() const override { return false; }
  void updateContent(View&) override {}

  GtkWidget* spinner_;  // owned by the overlay
  GObjectRef<GdkFrameClock> clock_;
  gulong paintWatch_ = 0;
  bool committed_ = false;  // the current load has content
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::webView>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<WebAdapter>(host, view);
}

}  // namespace pelora::platform
