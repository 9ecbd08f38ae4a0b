// A collapsible information section of a challenge screen: a chevron and a bold grey title; a tap anywhere on it
// shows or hides the longer text below. Starts collapsed. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace pelora {

class ExpandableView : public platform::View {
 public:
  ExpandableView(std::optional<std::string> title, std::optional<std::string> text);
  // Made and set up (the tap recogniser needs the view shared-managed).
  static std::shared_ptr<ExpandableView> make(std::optional<std::string> title, std::optional<std::string> text);
  void setup();

  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& text() const { return text_; }
  const std::shared_ptr<platform::Label>& titleLabel() const { return titleLabel_; }
  // Points down while the text is hidden and turns over while it shows.
  const std::shared_ptr<platform::ImageView>& chevron() const { return chevron_; }
  const std::shared_ptr<platform::Label>& whyInfoHiddenText() const { return whyInfoHiddenText_; }

  // Toggles the hidden text and turns the chevron.
  void viewDidTapped();

 private:
  std::optional<std::string> title_;
  std::optional<std::string> text_;
  std::shared_ptr<platform::ImageView> chevron_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Label> whyInfoHiddenText_ = std::make_shared<platform::Label>();
};

}  // namespace pelora
