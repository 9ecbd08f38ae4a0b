// A host that takes the kit's display (pelora::gtk): it pays with a card whose issuer asks for a code, shows the
// kit's challenge in a real GTK window, types the code into it and presses the challenge's button as a person would
// (through GTK's own widgets, which hand the input to the kit), and prints the payment's result.
//
// The kit is pointed at a running sandbox through the settings `pelora-sandbox` prints:
//   PELORA_SANDBOX_URL, PELORA_SANDBOX_TRUST_ANCHOR_PEM, PELORA_SANDBOX_DS_<id>_ROOT_PEM (one per directory server).
// Arguments: <card number> <code>. Exits 0 when the payment is approved after the challenge.
#include <gtk/gtk.h>

#include <PeloraLinquoSDK/PeloraLinquoSDK.h>
#include <platform/gtk/GtkBackend.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

using pelora::PeloraLinquo;
namespace ui = pelora::platform;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Every widget under `root`, depth first.
void collect(GtkWidget* root, std::vector<GtkWidget*>& out) {
  out.push_back(root);
  for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) collect(c, out);
}

std::vector<GtkWidget*> visibleWidgets() {
  std::vector<GtkWidget*> all;
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
    auto* w = GTK_WIDGET(g_list_model_get_item(tops, i));
    if (gtk_widget_get_mapped(w)) collect(w, all);
    g_object_unref(w);
  }
  return all;
}

// The challenge's code field: an editable text box on screen.
GtkWidget* codeField() {
  for (GtkWidget* w : visibleWidgets())
    if (GTK_IS_TEXT(w) && gtk_widget_get_mapped(w) && gtk_editable_get_editable(GTK_EDITABLE(w))) return w;
  return nullptr;
}

// A mapped, sensitive button whose text is `label`.
GtkWidget* buttonLabelled(const std::string& label) {
  for (GtkWidget* w : visibleWidgets()) {
    if (!GTK_IS_BUTTON(w) || !gtk_widget_get_mapped(w) || !gtk_widget_is_sensitive(w)) continue;
    std::vector<GtkWidget*> inside;
    collect(w, inside);
    for (GtkWidget* l : inside)
      if (GTK_IS_LABEL(l) && label == gtk_label_get_text(GTK_LABEL(l))) return w;
  }
  return nullptr;
}

class Owner : public pelora::PLUIOwner {
 public:
  explicit Owner(std::shared_ptr<ui::ViewController> root) : root_(std::move(root)) {}
  std::shared_ptr<ui::ViewController> getPLUIOwnerViewController() const override { return root_; }

 private:
  std::shared_ptr<ui::ViewController> root_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <card number> <code>\n", argv[0]);
    return 2;
  }
  const std::string number = argv[1], code = argv[2];
  std::string whyNot;
  if (!ui::useGtkBackend(&whyNot)) {
    std::fprintf(stderr, "no display: %s\n", whyNot.c_str());
    return 1;
  }
  PeloraLinquo::setGatewayHost(PeloraLinquo::Environment::integration, env("PELORA_SANDBOX_URL"));
  PeloraLinquo::setExtraTrustAnchorsFile(env("PELORA_SANDBOX_TRUST_ANCHOR_PEM"));
  for (char** e = environ; *e; ++e) {
    // PELORA_SANDBOX_DS_<id>_ROOT_PEM=<path>
    std::string entry = *e;
    const std::string prefix = "PELORA_SANDBOX_DS_", suffix = "_ROOT_PEM=";
    auto end = entry.find(suffix);
    if (entry.rfind(prefix, 0) != 0 || end == std::string::npos) continue;
    PeloraLinquo::addDirectoryServerRootCertificatesFile(entry.substr(prefix.size(), end - prefix.size()),
                                                         entry.substr(end + suffix.size()));
  }
  const auto font = ui::Font::system(17);
  PeloraLinquo::setup(
      PeloraLinquo::Environment::integration,
      std::make_shared<pelora::PeloraUICustomization>(
          std::nullopt,
          std::make_shared<pelora::PeloraToolbarCustomization>("Display host", font, ui::Color::white(),
                                                               ui::Color::black()),
          std::make_shared<pelora::PeloraLabelCustomization>(font, ui::Color::black(), font, ui::Color::black()),
          std::make_shared<pelora::PeloraTextBoxCustomization>(ui::Color::white(), font, ui::Color::black(),
                                                               ui::Color::gray(), 4, 1)));

  auto root = std::make_shared<ui::ViewController>();
  auto window = ui::showInGtkWindow(root, "Display host");
  if (!window) {
    std::fprintf(stderr, "the host's window did not open\n");
    return 1;
  }

  pelora::PLCardDetails card(number, std::string("Package Host"), std::string("123"), std::string("12"),
                             std::string("2030"), std::nullopt);
  pelora::PLPaymentOption option(std::nullopt, std::nullopt, card, std::nullopt, std::nullopt);
  pelora::PLInput input("display-host-session", "sandbox-merchant", "merchant.com.pelora.display", "sandbox-site",
                        "EUR", "12.34", option, std::string("display-host-user"), std::nullopt,
                        "display-host-request", std::nullopt, nullptr, nullptr, std::nullopt, std::nullopt,
                        std::nullopt, 5, 30);
  std::shared_ptr<pelora::PLCreatePaymentOutput> result;
  PeloraLinquo::createPayment(Owner(root), input, nlohmann::json::object(), false,
                              [&result](std::shared_ptr<pelora::PLCreatePaymentOutput> out) { result = out; });

  // The budgets only bound a hang; each wait ends on the event it waits for.
  const auto budget = std::chrono::seconds(90);
  GtkWidget* field = nullptr;
  if (!ui::runGtkUntil([&] { return result || (field = codeField()) != nullptr; }, budget) || result) {
    std::fprintf(stderr, "no challenge was shown%s\n", result ? " (the payment ended first)" : "");
    return 1;
  }
  std::printf("challenge shown\n");
  gtk_editable_set_text(GTK_EDITABLE(field), code.c_str());
  GtkWidget* submit = nullptr;
  if (!ui::runGtkUntil([&] { return (submit = buttonLabelled("Submit")) != nullptr; }, budget)) {
    std::fprintf(stderr, "the challenge has no Submit button\n");
    return 1;
  }
  gtk_widget_activate(submit);
  if (!ui::runGtkUntil([&] { return result != nullptr; }, budget)) {
    std::fprintf(stderr, "the payment did not end\n");
    return 1;
  }
  const bool approved = result->result() == pelora::PLOutput::PLOutputResult::approved;
  std::printf("payment %s\n", approved ? "approved" : "not approved");
  return approved ? 0 : 1;
}
