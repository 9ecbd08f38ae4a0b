// A controller kept weakly on a widget, for the widget's signal handlers; released with the widget.
#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace pelora::platform {

template <class C>
void holdController(GtkWidget* widget, const std::shared_ptr<C>& controller) {
  g_object_set_data_full(G_OBJECT(widget), "pelora-controller", new std::weak_ptr<C>(controller),
                         [](gpointer p) { delete static_cast<std::weak_ptr<C>*>(p); });
}

template <class C>
std::shared_ptr<C> heldController(gpointer widget) {
  auto* held = static_cast<std::weak_ptr<C>*>(g_object_get_data(G_OBJECT(widget), "pelora-controller"));
  return held ? held->lock() : nullptr;
}

}  // namespace pelora::platform
