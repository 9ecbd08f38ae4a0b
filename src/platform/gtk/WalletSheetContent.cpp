// The wallet sheet. Linux has no platform wallet: the sheet shows what would be paid and lets the person cancel.
#include <cstdio>

#include "platform/gtk/ControllerHandle.h"
#include "platform/gtk/DisplayWindow.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/text/DecimalText.h"

namespace pelora::platform {

// Fills frame, which must be a GtkBox, from top to bottom and returns the Cancel button it adds
// last. The cast is unchecked, so controller must really be a PaymentAuthorizationViewController.
GtkWidget* buildWalletSheetContent(GtkWidget* frame, const std::shared_ptr<ViewController>& controller) {
  auto sheet = std::static_pointer_cast<PaymentAuthorizationViewController>(controller);
  GtkWidget* title = gtk_label_new(walletSheetTitle);
  gtk_widget_add_css_class(title, "title-3");
  gtk_box_append(GTK_BOX(frame), title);
  for (const auto& item : sheet->request().paymentSummaryItems) {
    // Number and currency code together are cut to 63 bytes plus the terminator; the item's label
    // is joined outside this buffer, so its length is not bounded by it.
    char amount[64];
    std::snprintf(amount, sizeof amount, "%s %s", fixedDecimalText(item.amount, 2).c_str(),
                  sheet->request().currencyCode.c_str());
    GtkWidget* line = gtk_label_new((item.label + "  " + amount).c_str());
    gtk_label_set_xalign(GTK_LABEL(line), 0);
    gtk_box_append(GTK_BOX(frame), line);
  }
  GtkWidget* note = gtk_label_new("No wallet is available on this system.");
  gtk_label_set_wrap(GTK_LABEL(note), TRUE);
  gtk_box_append(GTK_BOX(frame), note);
  GtkWidget* cancel = gtk_button_new_with_label("Cancel");
  holdController(cancel, sheet);
  // A C callback can capture nothing, so the handler gets the sheet back from the clicked button,
  // and does nothing when none comes back.
  g_signal_connect(cancel, "clicked", reinterpret_cast<GCallback>(+[](GtkButton* button, gpointer) {
                     if (auto s = heldController<PaymentAuthorizationViewController>(button)) s->finish();
                   }),
                   nullptr);
  gtk_box_append(GTK_BOX(frame), cancel);
  return cancel;
}

}  // namespace pelora::platform
