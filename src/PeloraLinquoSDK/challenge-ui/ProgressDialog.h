// The loading overlay shown while the engine waits for the ACS: a half-transparent black layer over the first
// window with a small rounded box in its centre holding a spinner and, for the first exchange, the logo above it.
//
// show() and hide() only schedule work on the main queue, in the order of the calls, and may be called from any
// thread. A test or host may install its own dialogs through setFactory().
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace pelora {

class ProgressDialog : public std::enable_shared_from_this<ProgressDialog> {
 public:
  // The overlay view itself; `withBackground` is true exactly when it shows an image.
  class ProgressView : public platform::View {
   public:
    explicit ProgressView(std::optional<platform::Image> image);
    const std::optional<platform::Image>& image() const { return image_; }
    bool withBackground() const { return withBackground_; }
    // The white (or clear) box in the centre.
    const std::shared_ptr<platform::View>& box() const { return box_; }

   private:
    void setup();
    std::optional<platform::Image> image_;
    const bool withBackground_;
    std::shared_ptr<platform::View> box_;
  };

  explicit ProgressDialog(std::shared_ptr<platform::Image> image = nullptr);
  virtual ~ProgressDialog() = default;

  virtual void show();
  virtual void hide();

  const std::shared_ptr<platform::Image>& image() const { return image_; }
  // The overlay made by the latest show(), or nullptr. Main thread.
  std::shared_ptr<ProgressView> progressView() const;

  using Factory = std::function<std::shared_ptr<ProgressDialog>(std::shared_ptr<platform::Image> image)>;
  // A new dialog with the logo, or without (nullptr): from the installed factory, else the overlay above.
  static std::shared_ptr<ProgressDialog> make(std::shared_ptr<platform::Image> image);
  // nullptr restores the kit's overlay. Any thread.
  static void setFactory(Factory factory);

 private:
  void showOnMain();
  void hideOnMain();

  const std::shared_ptr<platform::Image> image_;
  std::shared_ptr<ProgressView> progressView_;  // main thread only
};

}  // namespace pelora
