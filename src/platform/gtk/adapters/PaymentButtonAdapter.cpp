// The wallet's pay button: the wallet's mark and "Pay" on the button's style (black or white); a click is its
// touch-up-inside, which opens the wallet sheet. Assistive tools read it by what it says, the mark beside the text
// being decoration.
#include "platform/gtk/PointImage.h"
#include "platform/gtk/adapters/Adapters.h"
#include "platform/pay/PaymentAuthorizationViewController.h"

namespace pelora::platform {
namespace {

constexpr const char* payText = "Pay";

class PaymentButtonAdapter : public ViewAdapter {
 public:
  PaymentButtonAdapter(AdapterHost& host, const std::shared_ptr<View>& view) : ViewAdapter(host, view, gtk_button_new()) {
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_CENTER);
    mark_ = newDecorativePicture();
    gtk_box_append(GTK_BOX(row), mark_);
    gtk_box_append(GTK_BOX(row), gtk_label_new(payText));
    gtk_button_set_child(GTK_BUTTON(widget()), row);
    gtk_widget_set_size_request(widget(), -1, 44);
    connect(widget(), "clicked", [](GtkButton*, gpointer data) {
      if (auto button = static_cast<PaymentButtonAdapter*>(data)->viewAs<PaymentButton>()) press(*button);
    });
  }

 private:
  std::string extraStyle(const View& view) const override {
    bool black = static_cast<const PaymentButton&>(view).style() == PaymentButton::Style::black;
    std::string rules = black ? "background: #000000; color: #ffffff;" : "background: #ffffff; color: #000000;";
    if (static_cast<const PaymentButton&>(view).style() == PaymentButton::Style::whiteOutline)
      rules += "border: 1px solid #000000;";
    return rules + "background-image: none; font-weight: bold;";
  }

  std::optional<std::string> fallbackName(const View&) const override { return payText; }

  void updateContent(View& view) override {
    auto& button = static_cast<PaymentButton&>(view);
    const auto& mark = button.mark();
    const std::string* data = mark ? &mark->data() : nullptr;
    if (data != shownMark_) showPointImage(GTK_PICTURE(mark_), mark ? &*mark : nullptr, widget());
    shownMark_ = data;
    gtk_widget_set_visible(mark_, mark.has_value());
    gtk_widget_set_sensitive(widget(), button.isEnabled());
  }

  GtkWidget* mark_;  // owned by the button
  const std::string* shownMark_ = nullptr;
};

}  // namespace

template <>
std::unique_ptr<ViewAdapter> makeAdapter<ViewKind::paymentButton>(AdapterHost& host, const std::shared_ptr<View>& view) {
  return std::make_unique<PaymentButtonAdapter>(host, view);
}

}  // namespace pelora::platform
