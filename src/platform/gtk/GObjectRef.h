// One strong reference to a GObject, released when the holder goes. Adopting a floating object (a fresh widget or
// controller) sinks it, so the holder owns it whether or not a container also takes it. Move-only. GTK main thread.
#pragma once

#include <glib-object.h>

#include <utility>

namespace pelora::platform {

template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes a new reference (sinking a floating one).
  static GObjectRef take(T* object) {
    GObjectRef ref;
    if (object) ref.object_ = static_cast<T*>(g_object_ref_sink(object));
    return ref;
  }
  // Adopts the reference the caller already owns (a constructor's full reference, as gtk_css_provider_new gives).
  static GObjectRef adopt(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectRef(const GObjectRef&) = delete;
  GObjectRef& operator=(const GObjectRef&) = delete;
  ~GObjectRef() { reset(); }

  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace pelora::platform
