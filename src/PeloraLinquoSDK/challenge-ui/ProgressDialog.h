// The loading overlay shown while the engine waits for the ACS. show() and hide() only schedule work on the main
// queue and may be called from any thread. The default dialog shows nothing; the challenge screens module installs
// the real overlay through setFactory().
#pragma once

#include <functional>
#include <memory>

namespace pelora {

namespace platform {
class Image;
}

class ProgressDialog {
 public:
  virtual ~ProgressDialog() = default;
  virtual void show() {}
  virtual void hide() {}

  using Factory = std::function<std::shared_ptr<ProgressDialog>(std::shared_ptr<platform::Image> image)>;
  // A new dialog with the logo, or without (nullptr). Uses the installed factory, else the no-op dialog.
  static std::shared_ptr<ProgressDialog> make(std::shared_ptr<platform::Image> image);
  // nullptr restores the no-op dialog. Any thread.
  static void setFactory(Factory factory);
};

}  // namespace pelora
