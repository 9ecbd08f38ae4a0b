#include "platform/gtk/GtkDisplay.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/gtk/DisplayWindow.h"
#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/GtkMainLoop.h"
#include "platform/gtk/adapters/Adapters.h"
#include "platform/ui/Window.h"

namespace pelora::platform {

// The shown roots, each a chain of windows (the root and what it presents), and the changes not yet drawn.
struct GtkDisplay::Impl : AdapterHost {
  struct Root {
    std::weak_ptr<ViewController> controller;
    std::string title;
    std::vector<std::unique_ptr<DisplayWindow>> windows;
    // The views a platform window holds above the root's view (an overlay such as a progress screen): the phone
    // draws them over everything the root presents, so they go over the topmost window of the chain.
    AdapterList above;
    GtkWidget* aboveHost = nullptr;
    // When the display made the platform window itself (the root was in none), it keeps it and its scene.
    std::shared_ptr<Window> ownWindow;
    std::shared_ptr<WindowScene> ownScene;
    ~Root() {
      above.clear();
      windows.clear();
      if (ownWindow) ownWindow->setRootViewController(nullptr);
      if (ownScene) Application::shared().disconnectScene(ownScene);
    }
  };

  std::vector<std::unique_ptr<Root>> roots;
  std::unordered_map<const View*, ViewAdapter*> adapters;
  std::unordered_set<View*> changed;  // views that reported a change since the last flush
  bool controllersChanged = true;
  bool flushing = false;
  guint idle = 0;
  std::vector<const View*> lastUpdated;  // the views the last flush drew again
  // Where the focus goes back once the flush has drawn everything (a host's button turned back on with it too), and
  // whether the window gets the keyboard too (the closed window had it). A widget that can't take the focus yet waits
  // for a later flush.
  struct FocusReturn {
    GtkWindow* window;
    GObjectRef<GtkWidget> widget;
    bool activate;
    bool waiting = false;
  };
  std::vector<FocusReturn> focusReturns;

  // --- AdapterHost ---
  std::unique_ptr<ViewAdapter> makeAdapter(const std::shared_ptr<View>& view) override {
    auto adapter = adapterFactoryFor(view->kind())(*this, view);
    adapter->update();
    lastUpdated.push_back(view.get());
    return adapter;
  }
  void registerAdapter(const View* view, ViewAdapter* adapter) override { adapters[view] = adapter; }
  void unregisterAdapter(const View* view, ViewAdapter* adapter) override {
    if (auto it = adapters.find(view); it != adapters.end() && it->second == adapter) adapters.erase(it);
  }

  // --- Changes ---
  void noteChange(View* view) {
    if (view)
      changed.insert(view);
    else
      controllersChanged = true;
    scheduleFlush();
  }

  void scheduleFlush() {
    if (idle) return;
    idle = g_idle_add_once(
        [](gpointer data) {
          auto* self = static_cast<Impl*>(data);
          self->idle = 0;
          self->flush();
        },
        this);
  }

  // Draws what changed: the windows' chains and headers, the overlays, then each changed view's own adapter; then
  // sizes the windows to what they now hold.
  void flush() {
    if (flushing || (changed.empty() && !controllersChanged)) return;
    flushing = true;
    controllersChanged = false;
    lastUpdated.clear();
    auto views = std::move(changed);
    changed.clear();
    roots.erase(std::remove_if(roots.begin(), roots.end(), [](auto& r) { return r->controller.expired(); }), roots.end());
    for (auto& root : roots) updateRoot(*root);
    for (View* view : views) {
      auto it = adapters.find(view);
      // A view that went away and another made at its address is not the adapter's view: its parent redraws it.
      if (it != adapters.end() && it->second->view().get() == view) {
        it->second->update();
        lastUpdated.push_back(view);
      }
    }
    for (auto& root : roots)
      for (auto& window : root->windows) window->fit();
    returnFocus();
    flushing = false;
  }

  void updateRoot(Root& root) {
    auto controller = root.controller.lock();
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = controller; c; c = c->presentedViewController()) chain.push_back(c);
    size_t keep = 0;
    while (keep < root.windows.size() && keep < chain.size() && root.windows[keep]->raw() == chain[keep].get() &&
           root.windows[keep]->controller())
      ++keep;
    if (keep < root.windows.size() || keep < chain.size()) {
      // The top window changes: the overlays move to the new one.
      for (auto& adapter : root.above) ViewAdapter::detach(adapter->widget());
      root.aboveHost = nullptr;
    }
    // Dismissed: their windows close, topmost first. The focus goes back to what opened the lowest of them, unless
    // a new window takes its place, which then returns it there in turn.
    GObjectRef<GtkWidget> opener;
    bool hadKeyboard = false;
    DisplayWindow::KeySequence keys;  // of the one that had the keyboard
    while (root.windows.size() > keep) {
      if (gtk_window_is_active(root.windows.back()->window())) {
        hadKeyboard = true;
        keys = root.windows.back()->keySequence();
      }
      opener = std::move(root.windows.back()->opener());
      root.windows.pop_back();
    }
    for (size_t i = keep; i < chain.size(); ++i) {
      GtkWindow* parent = i == 0 ? nullptr : root.windows[i - 1]->window();
      // Taken before the new window opens and takes the focus. The new window gives it back in turn, instead of a
      // return still waiting there.
      auto below = i == keep && opener ? std::move(opener)
                   : parent            ? root.windows[i - 1]->focusToReturn()
                                       : GObjectRef<GtkWidget>();
      std::erase_if(focusReturns, [&](const FocusReturn& r) { return r.window == parent; });
      root.windows.push_back(std::make_unique<DisplayWindow>(*this, chain[i], parent, i == 0 ? root.title : std::string()));
      root.windows.back()->opener() = std::move(below);
    }
    // The keyboard goes to the topmost window: the rest of a key sequence begun in the closed window meant that one.
    if (hadKeyboard && !root.windows.empty()) root.windows.back()->continueKeySequence(std::move(keys));
    if (keep > 0 && chain.size() == keep && (opener || hadKeyboard))
      focusReturns.push_back({root.windows[keep - 1]->window(), std::move(opener), hadKeyboard});
    for (auto& window : root.windows) window->update();
    updateAbove(root, controller);
  }

  // Puts the focus of each window a kit window closed over back on the widget that had it, when that widget is still
  // in the window; the window takes the keyboard back from the closed one at once. A widget turned off (a host turns
  // its controls off while a payment runs, and on again in its completion) gets the focus once it is on again, unless
  // something else took it meanwhile.
  void returnFocus() {
    auto pending = std::move(focusReturns);
    focusReturns.clear();
    for (auto& r : pending) {
      if (!isOpen(r.window)) continue;
      if (r.activate) gtk_window_present(r.window);
      r.activate = false;
      GtkWidget* widget = r.widget.get();
      if (!widget || gtk_widget_get_root(widget) != GTK_ROOT(r.window)) continue;
      GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(r.window));
      if (r.waiting && focus && focus != widget) continue;
      if (!gtk_widget_get_mapped(widget)) continue;
      if (gtk_widget_is_sensitive(widget)) {
        gtk_widget_grab_focus(widget);
      } else {
        r.waiting = true;
        focusReturns.push_back(std::move(r));
      }
    }
  }

  bool isOpen(GtkWindow* window) const {
    for (auto& root : roots)
      for (auto& w : root->windows)
        if (w->window() == window) return true;
    return false;
  }

  void updateAbove(Root& root, const std::shared_ptr<ViewController>& controller) {
    std::vector<std::shared_ptr<View>> views;
    auto content = controller ? controller->viewIfLoaded() : nullptr;
    if (auto window = content ? Window::of(content) : nullptr) {
      const auto& subviews = window->subviews();
      auto at = std::find(subviews.begin(), subviews.end(), content);
      if (at != subviews.end()) views.assign(at + 1, subviews.end());
      else views = subviews;
    }
    AdapterList next;
    for (const auto& v : views) {
      auto it = std::find_if(root.above.begin(), root.above.end(), [&](auto& a) { return a && a->view() == v; });
      next.push_back(it != root.above.end() ? std::move(*it) : makeAdapter(v));
    }
    root.above = std::move(next);  // what is left went away
    GtkWidget* host = root.windows.empty() ? nullptr : root.windows.back()->layers();
    if (host != root.aboveHost) {
      for (auto& adapter : root.above) ViewAdapter::detach(adapter->widget());
      root.aboveHost = host;
    }
    if (!host) return;
    for (auto& adapter : root.above) {
      if (gtk_widget_get_parent(adapter->widget()) == host) continue;
      ViewAdapter::detach(adapter->widget());
      gtk_overlay_add_overlay(GTK_OVERLAY(host), adapter->widget());
    }
  }
};

namespace {
class Handle : public GtkWindowHandle {
 public:
  Handle(GtkDisplay::Impl* impl, GtkDisplay::Impl::Root* root) : impl_(impl), root_(root) {}
  ~Handle() override {
    auto& roots = impl_->roots;
    roots.erase(std::remove_if(roots.begin(), roots.end(), [this](auto& r) { return r.get() == root_; }), roots.end());
  }

 private:
  GtkDisplay::Impl* impl_;
  GtkDisplay::Impl::Root* root_;
};
}  // namespace

GtkDisplay::GtkDisplay() : impl_(std::make_unique<Impl>()) {}

GtkDisplay& GtkDisplay::shared() {
  static GtkDisplay* display = new GtkDisplay();  // lives as long as GTK does
  return *display;
}

void GtkDisplay::start() {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "row.pelora-selected-row { background-color: alpha(@accent_bg_color, 0.25); }", -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  View::setChangeListener([impl = impl_.get()](View* view) { impl->noteChange(view); });
  GtkMainLoop::setAfterTurnHook([this] { sync(); });
}

std::shared_ptr<GtkWindowHandle> GtkDisplay::show(const std::shared_ptr<ViewController>& root, const std::string& title) {
  auto entry = std::make_unique<Impl::Root>();
  entry->controller = root;
  entry->title = title;
  auto* raw = entry.get();
  impl_->roots.push_back(std::move(entry));
  root->loadViewIfNeeded();
  if (!Window::of(root->view())) {
    // The shown root becomes an application window, as on the phone: the kit presents its challenge screens from
    // the first window's root and lays its progress overlay over that window.
    raw->ownScene = std::make_shared<WindowScene>();
    Application::shared().connectScene(raw->ownScene);
    raw->ownWindow = Window::make();
    raw->ownWindow->setWindowScene(raw->ownScene);
    raw->ownWindow->setRootViewController(root);
    raw->ownWindow->makeKeyAndVisible();
  }
  impl_->controllersChanged = true;
  sync();
  return std::make_shared<Handle>(impl_.get(), raw);
}

void GtkDisplay::sync() { impl_->flush(); }

void GtkDisplay::requestSync() { impl_->scheduleFlush(); }

std::vector<const View*> GtkDisplay::viewsDrawnBySync() const { return impl_->lastUpdated; }

GtkWidget* GtkDisplay::widgetFor(const View& view) const {
  auto it = impl_->adapters.find(&view);
  return it == impl_->adapters.end() ? nullptr : it->second->widget();
}

std::vector<GtkWindow*> GtkDisplay::windows() const {
  std::vector<GtkWindow*> all;
  for (auto& root : impl_->roots)
    for (auto& window : root->windows) all.push_back(window->window());
  return all;
}

GtkWindow* GtkDisplay::windowFor(const ViewController& controller) const {
  for (auto& root : impl_->roots) {
    for (auto& window : root->windows) {
      auto c = window->controller();
      if (!c) continue;
      if (c.get() == &controller || DisplayWindow::shownController(c).get() == &controller) return window->window();
    }
  }
  return nullptr;
}

}  // namespace pelora::platform
