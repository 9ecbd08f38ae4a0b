// The real display on Linux: the kit's screens drawn with GTK 4 and issuer pages run in WebKitGTK.
//
// A host that wants windows calls useGtkBackend() once at set-up, on the thread that will be the kit's main thread,
// before it starts a payment; it then runs the GTK loop (runGtk) instead of the kit's own main-queue loop. Without
// this call the kit stays headless (its views are recorded, never drawn). Link the `pelora_gtk` library.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "PeloraLinquoSDK/Export.h"

namespace pelora::platform {

class ViewController;

// Starts GTK on this thread, makes it the kit's main thread, drives the kit's main queue from the GTK loop and gives
// every web view the WebKitGTK engine. False (with the reason in `whyNot`) when no display can be opened; the kit
// then stays headless. Calling it again after success does nothing and returns true.
PELORA_EXPORT bool useGtkBackend(std::string* whyNot = nullptr);
PELORA_EXPORT bool isGtkBackendActive();

// Shows `root` (and whatever it presents, modally, in windows of their own) until the returned handle is dropped.
// A root not yet in an application window gets one (its own scene) for that time, so the kit can present its
// challenge screens from it; the views that window holds above the root's (the progress overlay) are drawn over the
// topmost window of the chain.
class PELORA_EXPORT GtkWindowHandle {
 public:
  virtual ~GtkWindowHandle() = default;
};
PELORA_EXPORT std::shared_ptr<GtkWindowHandle> showInGtkWindow(const std::shared_ptr<ViewController>& root,
                                                               const std::string& title);

// Runs the GTK loop until quitGtk(); or until `predicate` holds or `timeout` passes (returns the predicate's value).
PELORA_EXPORT void runGtk();
PELORA_EXPORT void quitGtk();
PELORA_EXPORT bool runGtkUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

}  // namespace pelora::platform
