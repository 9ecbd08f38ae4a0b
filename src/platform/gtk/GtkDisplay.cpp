#include "platform/gtk/GtkDisplay.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

#include "PeloraLinquoSDK/jose/SecretText.h"
#include "platform/gtk/GtkMainLoop.h"
#include "platform/pay/PaymentAuthorizationViewController.h"
#include "platform/text/DecimalText.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"
#include "platform/ui/Utf8.h"
#include "platform/ui/Window.h"
#include "platform/web/WebKitWebEngine.h"
#include "platform/web/WebView.h"

namespace pelora::platform {
namespace {

// A lambda without captures as a GLib signal handler.
template <class F>
GCallback cb(F f) {
  return reinterpret_cast<GCallback>(+f);
}

enum class Kind { container, window, label, button, field, image, spinner, stack, scroll, table, picker, web, hidden };

Kind kindOf(View& view) {
  if (dynamic_cast<NavigationBar*>(&view)) return Kind::hidden;  // drawn as the window's header bar
  if (dynamic_cast<Window*>(&view)) return Kind::window;
  if (dynamic_cast<Label*>(&view)) return Kind::label;
  if (dynamic_cast<Button*>(&view)) return Kind::button;
  if (dynamic_cast<TextField*>(&view)) return Kind::field;
  if (dynamic_cast<ImageView*>(&view)) return Kind::image;
  if (dynamic_cast<ActivityIndicatorView*>(&view)) return Kind::spinner;
  if (dynamic_cast<StackView*>(&view)) return Kind::stack;
  if (dynamic_cast<TableView*>(&view)) return Kind::table;
  if (dynamic_cast<WebView*>(&view)) return Kind::web;
  if (dynamic_cast<ScrollView*>(&view)) return Kind::scroll;
  if (dynamic_cast<PickerView*>(&view)) return Kind::picker;
  return Kind::container;
}

std::string rgba(const Color& c) {
  char buf[64];
  auto byte = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
  if (c.a() < 1) {
    // Half-transparent layers (the progress overlay's dimming) keep their alpha, with the "." CSS reads whatever
    // the desktop's numeric locale.
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%s)", byte(c.r()), byte(c.g()), byte(c.b()),
                  fixedDecimalText(std::clamp(c.a(), 0.0, 1.0), 3).c_str());
  } else {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(c.r()), byte(c.g()), byte(c.b()));
  }
  return buf;
}

// 0 for a view pinned to its superview's top, 2 for one pinned only to its bottom, 1 for the others.
int edgeRank(const std::shared_ptr<View>& view) {
  if (!view) return 1;
  auto parent = view->superview();
  bool top = false, bottom = false;
  for (const auto& c : view->ownedConstraints()) {
    if (c->relation() != LayoutRelation::equal || !c->secondItem() || !parent || c->secondItem()->view.lock() != parent)
      continue;
    if (c->firstAttribute() == LayoutAttribute::top && c->secondAttribute() == LayoutAttribute::top) top = true;
    if (c->firstAttribute() == LayoutAttribute::bottom && c->secondAttribute() == LayoutAttribute::bottom) bottom = true;
  }
  return top ? 0 : bottom ? 2 : 1;
}

// A view centred on its superview by its constraints, and not as wide (or high) as it, is centred in the
// superview's box on that axis (the progress overlay's box); one as high as its superview takes all its height.
void applyCentring(GtkWidget* widget, const View& view) {
  bool x = false, y = false, fullWidth = false, fullHeight = false;
  auto parent = view.superview();
  for (const auto& c : view.ownedConstraints()) {
    if (c->relation() != LayoutRelation::equal || !c->secondItem() || c->secondAttribute() != c->firstAttribute())
      continue;
    if (!parent || !c->secondItem()->is(parent)) continue;
    switch (c->firstAttribute()) {
      case LayoutAttribute::centerX: x = true; break;
      case LayoutAttribute::centerY: y = true; break;
      case LayoutAttribute::width: fullWidth = c->multiplier() == 1; break;
      case LayoutAttribute::height: fullHeight = c->multiplier() == 1; break;
      default: break;
    }
  }
  if (x && !fullWidth) gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
  if (y && !fullHeight) gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
  if (y) gtk_widget_set_vexpand(widget, TRUE);
}

PangoAttrList* textAttributes(const Font& font, const std::optional<Color>& color) {
  PangoAttrList* list = pango_attr_list_new();
  pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(font.pointSize() * PANGO_SCALE)));
  if (font.isBold()) pango_attr_list_insert(list, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
  if (color) {
    auto c = *color;
    pango_attr_list_insert(list, pango_attr_foreground_new(static_cast<guint16>(c.r() * 65535),
                                                           static_cast<guint16>(c.g() * 65535),
                                                           static_cast<guint16>(c.b() * 65535)));
  }
  return list;
}

GdkTexture* textureOf(const Image& image) {
  GBytes* bytes = g_bytes_new(image.data().data(), image.data().size());
  GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
  g_bytes_unref(bytes);
  return texture;
}

// Removes `widget` from whatever container holds it (the display only uses boxes, list rows, overlays and scrolled
// windows as containers).
void detachWidget(GtkWidget* widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (!parent) return;
  if (GTK_IS_BOX(parent)) {
    gtk_box_remove(GTK_BOX(parent), widget);
  } else if (GTK_IS_OVERLAY(parent)) {
    if (gtk_overlay_get_child(GTK_OVERLAY(parent)) == widget)
      gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
    else
      gtk_overlay_remove_overlay(GTK_OVERLAY(parent), widget);
  } else if (GTK_IS_LIST_BOX_ROW(parent)) {
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(parent), nullptr);
  } else if (GTK_IS_WINDOW(parent)) {
    gtk_window_set_child(GTK_WINDOW(parent), nullptr);
  } else if (GTK_IS_VIEWPORT(parent)) {
    gtk_viewport_set_child(GTK_VIEWPORT(parent), nullptr);
  }
}

}  // namespace

struct GtkDisplay::Impl {
  // One view and its widget.
  struct Node {
    Impl* display = nullptr;
    std::weak_ptr<View> view;
    const View* raw = nullptr;
    Kind kind = Kind::container;
    GtkWidget* widget = nullptr;  // held with a reference of ours
    GtkWidget* inner = nullptr;   // where child widgets go
    std::vector<std::unique_ptr<Node>> children;
    std::vector<IndexPath> rowPaths;  // tables: the index path of each list row (none for headers)
    std::vector<const View*> rowViews;
    std::map<int, std::shared_ptr<Label>> headerLabels;
    std::vector<std::vector<std::string>> pickerTitles;
    const std::string* imageData = nullptr;
    GtkCssProvider* css = nullptr;  // the view's own colours, borders and corners
    std::string cssText;
    bool updating = false;  // set while the display writes into a widget, so its signals are not input
    GtkGesture* tap = nullptr;

    ~Node() {
      if (auto it = display->widgets.find(raw); it != display->widgets.end() && it->second == widget)
        display->widgets.erase(it);
      children.clear();
      g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      if (inner && inner != widget) g_signal_handlers_disconnect_matched(inner, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      if (kind == Kind::field) {
        GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(widget));
        if (text) g_signal_handlers_disconnect_matched(text, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      }
      detachWidget(widget);
      if (css) {
        gtk_style_context_remove_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css));
        g_object_unref(css);
      }
      g_object_unref(widget);
    }
    template <class T>
    std::shared_ptr<T> as() const {
      return std::dynamic_pointer_cast<T>(view.lock());
    }
  };

  // A window showing one controller of a presentation chain.
  struct Slot {
    std::weak_ptr<ViewController> controller;
    const ViewController* raw = nullptr;
    GtkWindow* window = nullptr;
    GtkWidget* header = nullptr;
    GtkWidget* start = nullptr;  // left bar button
    GtkWidget* end = nullptr;    // right bar button
    std::weak_ptr<BarButtonItem> startItem, endItem;
    GtkWidget* layers = nullptr;  // the window's child: the frame, with the platform window's overlays above it
    GtkWidget* frame = nullptr;   // a box holding the content
    std::unique_ptr<Node> content;
    Impl* display = nullptr;
    GtkCssProvider* headerCss = nullptr;
    std::string headerCssText;
    ~Slot() {
      if (headerCss) g_object_unref(headerCss);
      content.reset();
      if (start) g_signal_handlers_disconnect_matched(start, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      if (end) g_signal_handlers_disconnect_matched(end, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      g_signal_handlers_disconnect_matched(window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
      gtk_window_destroy(window);
      g_object_unref(window);
    }
  };

  struct Root {
    std::weak_ptr<ViewController> controller;
    std::string title;
    std::vector<std::unique_ptr<Slot>> slots;
    // The views a platform window holds above the root's view (the progress overlay): the phone draws them over
    // everything the root presents, so they go over the topmost GTK window of the chain.
    std::vector<std::unique_ptr<Node>> above;
    GtkWidget* aboveHost = nullptr;
    // When the display made the platform window itself (the root was in none), it keeps it and its scene.
    std::shared_ptr<Window> ownWindow;
    std::shared_ptr<WindowScene> ownScene;
    ~Root() {
      above.clear();
      if (ownWindow) ownWindow->setRootViewController(nullptr);
      if (ownScene) Application::shared().disconnectScene(ownScene);
    }
  };

  void requestSync() { GtkDisplay::shared().requestSync(); }

  std::vector<std::unique_ptr<Root>> roots;
  std::unordered_map<const View*, GtkWidget*> widgets;
  guint idle = 0;
  bool syncing = false;

  // --- Nodes -------------------------------------------------------------------------------------------------

  std::unique_ptr<Node> makeNode(const std::shared_ptr<View>& view) {
    auto node = std::make_unique<Node>();
    node->display = this;
    node->view = view;
    node->raw = view.get();
    node->kind = kindOf(*view);
    Node* n = node.get();
    switch (n->kind) {
      case Kind::hidden:
        n->widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        break;
      case Kind::window:
        n->widget = gtk_overlay_new();
        n->inner = n->widget;
        break;
      case Kind::label:
        n->widget = gtk_label_new(nullptr);
        gtk_label_set_wrap(GTK_LABEL(n->widget), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(n->widget), PANGO_WRAP_WORD_CHAR);
        break;
      case Kind::button:
        n->widget = gtk_button_new();
        g_signal_connect(n->widget, "clicked", cb([](GtkButton*, gpointer data) {
                           auto* self = static_cast<Node*>(data);
                           if (self->updating) return;
                           if (auto b = self->as<Button>()) UIDriver::tap(b);
                           self->display->requestSync();
                         }),
                         n);
        break;
      case Kind::field:
        n->widget = gtk_entry_new();
        connectField(n);
        break;
      case Kind::image:
        n->widget = gtk_picture_new();
        gtk_picture_set_can_shrink(GTK_PICTURE(n->widget), TRUE);
        break;
      case Kind::spinner:
        n->widget = gtk_spinner_new();
        break;
      case Kind::stack:
        n->widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        n->inner = n->widget;
        break;
      case Kind::scroll: {
        n->widget = gtk_scrolled_window_new();
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(n->widget), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(n->widget), TRUE);
        gtk_widget_set_vexpand(n->widget, TRUE);
        n->inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(n->widget), n->inner);
        break;
      }
      case Kind::table: {
        n->widget = gtk_list_box_new();
        n->inner = n->widget;
        gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(n->widget), TRUE);
        gtk_list_box_set_selection_mode(GTK_LIST_BOX(n->widget), GTK_SELECTION_NONE);
        gtk_widget_add_css_class(n->widget, "boxed-list");
        g_signal_connect(n->widget, "row-activated", cb([](GtkListBox*, GtkListBoxRow* row, gpointer data) {
                           auto* self = static_cast<Node*>(data);
                           int index = gtk_list_box_row_get_index(row);
                           auto table = self->as<TableView>();
                           if (!table || index < 0 || static_cast<size_t>(index) >= self->rowPaths.size()) return;
                           if (self->rowPaths[index].section < 0) return;  // a section header
                           UIDriver::tapRow(table, self->rowPaths[index]);
                           self->display->requestSync();
                         }),
                         n);
        break;
      }
      case Kind::picker:
        n->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        n->inner = n->widget;
        break;
      case Kind::web: {
        auto* engine = dynamic_cast<WebKitWebEngine*>(std::static_pointer_cast<WebView>(view)->engine());
        if (engine) {
          n->widget = engine->widget();
          detachWidget(n->widget);
        } else {
          n->widget = gtk_label_new("(web page)");
        }
        gtk_widget_set_vexpand(n->widget, TRUE);
        gtk_widget_set_size_request(n->widget, -1, 360);
        break;
      }
      case Kind::container:
        n->widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
        n->inner = n->widget;
        break;
    }
    g_object_ref_sink(n->widget);
    if (!view->gestureRecognizers().empty() && n->kind != Kind::button) {
      n->tap = gtk_gesture_click_new();
      g_signal_connect(n->tap, "released", cb([](GtkGestureClick*, int, double, double, gpointer data) {
                         auto* self = static_cast<Node*>(data);
                         if (auto v = self->view.lock()) UIDriver::tap(v);
                         self->display->requestSync();
                       }),
                       n);
      gtk_widget_add_controller(n->widget, GTK_EVENT_CONTROLLER(n->tap));
    }
    widgets[n->raw] = n->widget;
    return node;
  }

  static void writeField(Node* n, TextField& field) {
    GtkEditable* editable = GTK_EDITABLE(n->widget);
    n->updating = true;
    if (field.text() != gtk_editable_get_text(editable)) {
      // GTK keeps a copy of its own in the entry's buffer; this one, needed for the terminating NUL, is wiped.
      std::string text(field.text());
      gtk_editable_set_text(editable, text.c_str());
      wipeString(text);
    }
    int caret = static_cast<int>(field.caretPosition());
    if (gtk_editable_get_position(editable) != caret) gtk_editable_set_position(editable, caret);
    n->updating = false;
  }

  // Typing and deleting in the entry go through the field's delegate, as the test driver's keys do; the entry then
  // shows what the field holds.
  void connectField(Node* n) {
    GtkEditable* text = gtk_editable_get_delegate(GTK_EDITABLE(n->widget));
    g_signal_connect(text, "insert-text", cb([](GtkEditable* editable, const char* chars, int length,
                                                         int* position, gpointer data) {
                       auto* self = static_cast<Node*>(data);
                       if (self->updating) return;
                       g_signal_stop_emission_by_name(editable, "insert-text");
                       auto field = self->as<TextField>();
                       if (!field) return;
                       int start = 0, end = 0;
                       std::string typed(chars, length < 0 ? std::strlen(chars) : static_cast<size_t>(length));
                       if (gtk_editable_get_selection_bounds(editable, &start, &end)) {
                         field->setSelectedRange({static_cast<size_t>(start), static_cast<size_t>(end - start)});
                       } else {
                         field->setCaretPosition(static_cast<size_t>(*position));
                       }
                       UIDriver::typeText(field, typed);
                       writeField(self, *field);
                       *position = static_cast<int>(field->caretPosition());
                       self->display->requestSync();
                     }),
                     n);
    g_signal_connect(text, "delete-text", cb([](GtkEditable* editable, int start, int end, gpointer data) {
                       auto* self = static_cast<Node*>(data);
                       if (self->updating) return;
                       g_signal_stop_emission_by_name(editable, "delete-text");
                       auto field = self->as<TextField>();
                       if (!field) return;
                       if (end < 0) end = static_cast<int>(utf8::length(field->text()));
                       if (!field->isFirstResponder()) field->becomeFirstResponder();
                       field->setSelectedRange({static_cast<size_t>(start), static_cast<size_t>(end - start)});
                       field->deleteBackward();
                       writeField(self, *field);
                       self->display->requestSync();
                     }),
                     n);
    g_signal_connect(n->widget, "activate", cb([](GtkEntry*, gpointer data) {
                       auto* self = static_cast<Node*>(data);
                       if (auto field = self->as<TextField>()) UIDriver::pressReturn(field);
                       self->display->requestSync();
                     }),
                     n);
    GtkEventController* focus = gtk_event_controller_focus_new();
    g_signal_connect(focus, "enter", cb([](GtkEventControllerFocus*, gpointer data) {
                       auto* self = static_cast<Node*>(data);
                       if (self->updating) return;
                       auto field = self->as<TextField>();
                       if (field && !field->isFirstResponder()) UIDriver::tap(field);
                       self->display->requestSync();
                     }),
                     n);
    gtk_widget_add_controller(n->widget, focus);
  }

  // Background, border and corners from the view; a button's title colour. Only rewritten when they change.
  static void applyAppearance(Node* n, View& view) {
    std::string rules;
    const auto& background = view.backgroundColor();
    if (background && background->a() > 0) rules += "background: " + rgba(*background) + "; background-image: none;";
    const auto& layer = view.layer();
    if (layer.cornerRadius > 0) rules += "border-radius: " + std::to_string(static_cast<int>(layer.cornerRadius)) + "px;";
    if (layer.borderWidth > 0 && layer.borderColor)
      rules += "border: " + std::to_string(static_cast<int>(layer.borderWidth)) + "px solid " + rgba(*layer.borderColor) + ";";
    if (auto* button = dynamic_cast<Button*>(&view)) {
      if (button->titleColor(button->state()) || button->titleColor()) rules += "color: " + rgba(button->currentTitleColor()) + ";";
    }
    if (auto* field = dynamic_cast<TextField*>(&view)) {
      if (field->textColor()) rules += "color: " + rgba(*field->textColor()) + ";";
    }
    if (rules == n->cssText) return;
    n->cssText = rules;
    GtkStyleContext* context = gtk_widget_get_style_context(n->widget);
    if (!n->css) {
      n->css = gtk_css_provider_new();
      gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(n->css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    std::string sheet = rules.empty() ? std::string() : "* {" + rules + "}";
    gtk_css_provider_load_from_data(n->css, sheet.c_str(), -1);
  }

  static void setVisible(Node* n, View& view) {
    gtk_widget_set_visible(n->widget, !view.isHidden() && n->kind != Kind::hidden);
    gtk_widget_set_opacity(n->widget, std::clamp(view.alpha(), 0.0, 1.0));
  }

  void syncNode(Node* n, View& view) {
    setVisible(n, view);
    if (n->kind != Kind::web && n->kind != Kind::hidden) applyAppearance(n, view);
    switch (n->kind) {
      case Kind::hidden:
        return;
      case Kind::label: {
        auto& label = static_cast<Label&>(view);
        std::string text = label.textOrEmpty();
        if (text != gtk_label_get_text(GTK_LABEL(n->widget))) gtk_label_set_text(GTK_LABEL(n->widget), text.c_str());
        PangoAttrList* attrs = textAttributes(label.font(), label.textColor());
        gtk_label_set_attributes(GTK_LABEL(n->widget), attrs);
        pango_attr_list_unref(attrs);
        float x = label.textAlignment() == TextAlignment::center ? 0.5f : label.textAlignment() == TextAlignment::right ? 1.f : 0.f;
        gtk_label_set_xalign(GTK_LABEL(n->widget), x);
        gtk_label_set_justify(GTK_LABEL(n->widget), x == 0.5f ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
        if (text.empty()) gtk_widget_set_visible(n->widget, FALSE);
        return;
      }
      case Kind::button: {
        auto& button = static_cast<Button&>(view);
        auto title = button.currentTitle();
        n->updating = true;
        if (title && !title->empty()) {
          std::string shown = (button.isSelected() ? "\u2611 " : "") + *title;
          const char* current = gtk_button_get_label(GTK_BUTTON(n->widget));
          if (!current || shown != current) gtk_button_set_label(GTK_BUTTON(n->widget), shown.c_str());
        } else if (auto image = button.currentImage()) {
          if (n->imageData != &image->data()) {
            GdkTexture* texture = textureOf(*image);
            GtkWidget* picture = gtk_picture_new_for_paintable(texture ? GDK_PAINTABLE(texture) : nullptr);
            if (texture) g_object_unref(texture);
            gtk_widget_set_size_request(picture, 24, 24);
            gtk_button_set_child(GTK_BUTTON(n->widget), picture);
            n->imageData = &image->data();
          }
        } else if (button.isSelected() || dynamic_cast<Control&>(view).targetCount(ControlEvent::touchUpInside) > 0) {
          gtk_button_set_label(GTK_BUTTON(n->widget), button.isSelected() ? "\u2611" : "\u2610");
        }
        n->updating = false;
        gtk_widget_set_sensitive(n->widget, button.isEnabled());
        if (button.isSelected())
          gtk_widget_add_css_class(n->widget, "suggested-action");
        else
          gtk_widget_remove_css_class(n->widget, "suggested-action");
        return;
      }
      case Kind::field: {
        auto& field = static_cast<TextField&>(view);
        auto placeholder = field.placeholder();
        gtk_entry_set_placeholder_text(GTK_ENTRY(n->widget), placeholder ? placeholder->c_str() : nullptr);
        gtk_entry_set_visibility(GTK_ENTRY(n->widget), !field.isSecureTextEntry());
        gtk_widget_set_sensitive(n->widget, field.isEnabled());
        writeField(n, field);
        return;
      }
      case Kind::image: {
        auto& imageView = static_cast<ImageView&>(view);
        const auto& image = imageView.image();
        const std::string* data = image ? &image->data() : nullptr;
        if (data != n->imageData) {
          GdkTexture* texture = image ? textureOf(*image) : nullptr;
          gtk_picture_set_paintable(GTK_PICTURE(n->widget), texture ? GDK_PAINTABLE(texture) : nullptr);
          if (texture) g_object_unref(texture);
          n->imageData = data;
          if (image) gtk_widget_set_size_request(n->widget, -1, std::min(64, static_cast<int>(image->size().height)));
        }
        return;
      }
      case Kind::spinner: {
        auto& spinner = static_cast<ActivityIndicatorView&>(view);
        gtk_spinner_set_spinning(GTK_SPINNER(n->widget), spinner.isAnimating());
        gtk_widget_set_size_request(n->widget, 32, 32);
        return;
      }
      case Kind::stack: {
        auto& stack = static_cast<StackView&>(view);
        gtk_orientable_set_orientation(GTK_ORIENTABLE(n->widget), stack.axis() == LayoutAxis::horizontal
                                                                       ? GTK_ORIENTATION_HORIZONTAL
                                                                       : GTK_ORIENTATION_VERTICAL);
        gtk_box_set_spacing(GTK_BOX(n->widget), static_cast<int>(stack.spacing()));
        gtk_box_set_homogeneous(GTK_BOX(n->widget), stack.distribution() == StackView::Distribution::fillEqually);
        syncChildren(n, view.subviews());
        return;
      }
      case Kind::table:
        syncTable(n, static_cast<TableView&>(view));
        return;
      case Kind::picker:
        syncPicker(n, static_cast<PickerView&>(view));
        return;
      case Kind::web:
        return;
      case Kind::window:
        syncOverlay(n, view.subviews());
        return;
      case Kind::scroll:
      case Kind::container:
        syncChildren(n, view.subviews());
        return;
    }
  }

  Node* reuse(std::vector<std::unique_ptr<Node>>& old, const std::shared_ptr<View>& view,
              std::vector<std::unique_ptr<Node>>& next) {
    for (auto& o : old) {
      if (o && o->raw == view.get() && !o->view.expired() && o->kind == kindOf(*view)) {
        next.push_back(std::move(o));
        return next.back().get();
      }
    }
    next.push_back(makeNode(view));
    return next.back().get();
  }

  void syncChildren(Node* n, const std::vector<std::shared_ptr<View>>& subviews) {
    std::vector<std::shared_ptr<View>> views = subviews;
    if (n->kind == Kind::container) {
      // The box stacks them from the top: a view pinned to its superview's top comes first, one pinned only to its
      // bottom last, whatever order they were added in (the checkout adds its header last and pins it on top).
      std::stable_sort(views.begin(), views.end(), [](const auto& a, const auto& b) { return edgeRank(a) < edgeRank(b); });
    }
    std::vector<std::unique_ptr<Node>> next;
    for (const auto& v : views) {
      if (!v) continue;
      Node* child = reuse(n->children, v, next);
      syncNode(child, *v);
      if (n->kind == Kind::container) applyCentring(child->widget, *v);
    }
    n->children.clear();  // what is left went away
    n->children = std::move(next);
    GtkWidget* previous = nullptr;
    for (auto& child : n->children) {
      if (gtk_widget_get_parent(child->widget) != n->inner) {
        detachWidget(child->widget);
        gtk_box_insert_child_after(GTK_BOX(n->inner), child->widget, previous);
      } else {
        gtk_box_reorder_child_after(GTK_BOX(n->inner), child->widget, previous);
      }
      previous = child->widget;
    }
  }

  // A window's first view is its content; the views above it (an overlay such as the progress screen) cover it.
  void syncOverlay(Node* n, const std::vector<std::shared_ptr<View>>& views) {
    std::vector<std::unique_ptr<Node>> next;
    for (const auto& v : views) {
      if (!v) continue;
      Node* child = reuse(n->children, v, next);
      syncNode(child, *v);
    }
    n->children.clear();
    n->children = std::move(next);
    for (size_t i = 0; i < n->children.size(); ++i) {
      GtkWidget* w = n->children[i]->widget;
      if (gtk_widget_get_parent(w) == n->inner) continue;
      detachWidget(w);
      if (i == 0)
        gtk_overlay_set_child(GTK_OVERLAY(n->inner), w);
      else
        gtk_overlay_add_overlay(GTK_OVERLAY(n->inner), w);
    }
  }

  void syncTable(Node* n, TableView& table) {
    // The rows as the table hands them out: each section's header, then its cells.
    std::vector<std::shared_ptr<View>> rows;
    std::vector<IndexPath> paths;
    // This list box shows every row, so it tells the table which rows are on screen.
    if (!table.rowsShownByDisplay()) table.setRowsShownByDisplay(true);
    int sections = table.numberOfSections();
    for (int s = 0; s < sections; ++s) {
      std::shared_ptr<View> header = table.headerView(s);
      if (!header) {
        auto source = table.dataSource();
        auto title = source ? source->titleForHeader(table, s) : std::nullopt;
        if (title) {
          // A header title without a view: a label of the display's own, kept with the node.
          auto& held = n->headerLabels[s];
          if (!held || held->textOrEmpty() != *title) {
            held = std::make_shared<Label>(*title);
            held->setFont(Font::boldSystem(13));
          }
          header = held;
        }
      }
      if (header) {
        rows.push_back(header);
        paths.push_back({-1, -1});
      }
      int count = table.numberOfRows(s);
      for (int r = 0; r < count; ++r) {
        if (auto cell = table.displayWillShowRow({s, r})) {
          rows.push_back(cell);
          paths.push_back({s, r});
        }
      }
    }
    std::vector<const View*> ids;
    for (auto& r : rows) ids.push_back(r.get());
    bool sameRows = ids == n->rowViews && paths == n->rowPaths;
    std::vector<std::unique_ptr<Node>> next;
    for (const auto& row : rows) syncNode(reuse(n->children, row, next), *row);
    n->children.clear();
    n->children = std::move(next);
    if (!sameRows) {
      GtkListBoxRow* row;
      while ((row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(n->inner), 0)) != nullptr) {
        gtk_list_box_row_set_child(row, nullptr);
        gtk_list_box_remove(GTK_LIST_BOX(n->inner), GTK_WIDGET(row));
      }
      for (size_t i = 0; i < n->children.size(); ++i) {
        GtkWidget* r = gtk_list_box_row_new();
        detachWidget(n->children[i]->widget);
        gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(r), n->children[i]->widget);
        gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(r), paths[i].section >= 0 && table.allowsSelection());
        gtk_list_box_append(GTK_LIST_BOX(n->inner), r);
      }
      n->rowPaths = paths;
      n->rowViews = ids;
    }
    // Selection shows on the row.
    const auto& selected = table.indexPathsForSelectedRows();
    for (size_t i = 0; i < n->children.size() && i < paths.size(); ++i) {
      if (paths[i].section < 0) continue;
      bool on = std::find(selected.begin(), selected.end(), paths[i]) != selected.end();
      GtkWidget* r = gtk_widget_get_parent(n->children[i]->widget);
      if (!r) continue;
      if (on)
        gtk_widget_add_css_class(r, "pelora-selected-row");
      else
        gtk_widget_remove_css_class(r, "pelora-selected-row");
    }
  }

  void syncPicker(Node* n, PickerView& picker) {
    std::vector<std::vector<std::string>> titles;
    for (int c = 0; c < picker.numberOfComponents(); ++c) {
      std::vector<std::string> column;
      for (int r = 0; r < picker.numberOfRows(c); ++r) column.push_back(picker.titleForRow(r, c).value_or(""));
      titles.push_back(std::move(column));
    }
    if (titles != n->pickerTitles) {
      GtkWidget* child;
      while ((child = gtk_widget_get_first_child(n->inner)) != nullptr) gtk_box_remove(GTK_BOX(n->inner), child);
      for (size_t c = 0; c < titles.size(); ++c) {
        std::vector<const char*> strings;
        for (auto& t : titles[c]) strings.push_back(t.c_str());
        strings.push_back(nullptr);
        GtkWidget* drop = gtk_drop_down_new_from_strings(strings.data());
        g_object_set_data(G_OBJECT(drop), "pelora-component", GINT_TO_POINTER(static_cast<int>(c)));
        g_signal_connect(drop, "notify::selected", cb([](GObject* object, GParamSpec*, gpointer data) {
                           auto* self = static_cast<Node*>(data);
                           if (self->updating) return;
                           int component = GPOINTER_TO_INT(g_object_get_data(object, "pelora-component"));
                           guint row = gtk_drop_down_get_selected(GTK_DROP_DOWN(object));
                           if (auto p = self->as<PickerView>(); p && row != GTK_INVALID_LIST_POSITION)
                             UIDriver::pickRow(p, static_cast<int>(row), component);
                           self->display->requestSync();
                         }),
                         n);
        gtk_box_append(GTK_BOX(n->inner), drop);
      }
      n->pickerTitles = titles;
    }
    n->updating = true;
    int c = 0;
    for (GtkWidget* drop = gtk_widget_get_first_child(n->inner); drop; drop = gtk_widget_get_next_sibling(drop), ++c) {
      int row = picker.selectedRow(c);
      if (row >= 0 && gtk_drop_down_get_selected(GTK_DROP_DOWN(drop)) != static_cast<guint>(row))
        gtk_drop_down_set_selected(GTK_DROP_DOWN(drop), static_cast<guint>(row));
    }
    n->updating = false;
  }

  // --- Windows -----------------------------------------------------------------------------------------------

  static std::shared_ptr<ViewController> shownController(const std::shared_ptr<ViewController>& controller) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(controller)) return nav->topViewController();
    return controller;
  }

  static GtkWidget* barButton(Slot* slot, bool atStart) {
    GtkWidget* button = gtk_button_new();
    g_object_set_data(G_OBJECT(button), "pelora-start", GINT_TO_POINTER(atStart ? 1 : 0));
    g_signal_connect(button, "clicked", cb([](GtkButton* b, gpointer data) {
                       auto* self = static_cast<Slot*>(data);
                       bool start = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "pelora-start")) != 0;
                       auto item = (start ? self->startItem : self->endItem).lock();
                       if (item) UIDriver::tap(item);
                       self->display->requestSync();
                     }),
                     slot);
    return button;
  }

  std::unique_ptr<Slot> makeSlot(const std::shared_ptr<ViewController>& controller, GtkWindow* parent,
                                 const std::string& title) {
    auto slot = std::make_unique<Slot>();
    slot->display = this;
    slot->controller = controller;
    slot->raw = controller.get();
    slot->window = GTK_WINDOW(gtk_window_new());
    g_object_ref(slot->window);
    gtk_window_set_title(slot->window, title.c_str());
    gtk_window_set_default_size(slot->window, 420, 720);
    slot->header = gtk_header_bar_new();
    gtk_window_set_titlebar(slot->window, slot->header);
    slot->start = barButton(slot.get(), true);
    slot->end = barButton(slot.get(), false);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(slot->header), slot->start);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(slot->header), slot->end);
    gtk_header_bar_set_show_title_buttons(GTK_HEADER_BAR(slot->header), parent == nullptr);
    if (parent) {
      gtk_window_set_transient_for(slot->window, parent);
      gtk_window_set_modal(slot->window, TRUE);
    }
    // A person closing a window: the root window ends the loop; a presented one stays until the kit dismisses it.
    g_signal_connect(slot->window, "close-request", cb([](GtkWindow*, gpointer data) -> gboolean {
                       auto* self = static_cast<Slot*>(data);
                       if (!gtk_window_get_transient_for(self->window)) GtkMainLoop::quit();
                       return TRUE;
                     }),
                     slot.get());
    slot->frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_widget_set_margin_start(slot->frame, 12);
    gtk_widget_set_margin_end(slot->frame, 12);
    gtk_widget_set_margin_top(slot->frame, 12);
    gtk_widget_set_margin_bottom(slot->frame, 12);
    if (auto alert = std::dynamic_pointer_cast<AlertController>(controller)) {
      buildAlert(slot.get(), alert);
      gtk_window_set_default_size(slot->window, 360, -1);
    } else if (auto sheet = std::dynamic_pointer_cast<PaymentAuthorizationViewController>(controller)) {
      buildWalletSheet(slot.get(), sheet);
      gtk_window_set_default_size(slot->window, 360, -1);
    }
    slot->layers = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(slot->layers), slot->frame);
    gtk_window_set_child(slot->window, slot->layers);
    gtk_window_present(slot->window);
    return slot;
  }

  void buildAlert(Slot* slot, const std::shared_ptr<AlertController>& alert) {
    if (alert->title()) {
      GtkWidget* t = gtk_label_new(alert->title()->c_str());
      gtk_widget_add_css_class(t, "title-3");
      gtk_label_set_wrap(GTK_LABEL(t), TRUE);
      gtk_box_append(GTK_BOX(slot->frame), t);
    }
    if (alert->message()) {
      GtkWidget* m = gtk_label_new(alert->message()->c_str());
      gtk_label_set_wrap(GTK_LABEL(m), TRUE);
      gtk_box_append(GTK_BOX(slot->frame), m);
    }
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    for (const auto& action : alert->actions()) {
      GtkWidget* b = gtk_button_new_with_label(action->title().c_str());
      gtk_widget_set_sensitive(b, action->isEnabled());
      if (action->style() == AlertAction::Style::destructive) gtk_widget_add_css_class(b, "destructive-action");
      g_object_set_data_full(G_OBJECT(b), "pelora-action", g_strdup(action->title().c_str()), g_free);
      g_signal_connect(b, "clicked", cb([](GtkButton* button, gpointer data) {
                         auto* self = static_cast<Slot*>(data);
                         auto alert = std::dynamic_pointer_cast<AlertController>(self->controller.lock());
                         const char* title = static_cast<const char*>(g_object_get_data(G_OBJECT(button), "pelora-action"));
                         if (alert && title) UIDriver::tapAlertAction(alert, title);
                         self->display->requestSync();
                       }),
                       slot);
      gtk_box_append(GTK_BOX(row), b);
    }
    gtk_box_append(GTK_BOX(slot->frame), row);
  }

  // Linux has no platform wallet: the sheet shows what would be paid and lets the person cancel.
  void buildWalletSheet(Slot* slot, const std::shared_ptr<PaymentAuthorizationViewController>& sheet) {
    GtkWidget* t = gtk_label_new("Pay with a wallet");
    gtk_widget_add_css_class(t, "title-3");
    gtk_box_append(GTK_BOX(slot->frame), t);
    for (const auto& item : sheet->request().paymentSummaryItems) {
      char amount[64];
      std::snprintf(amount, sizeof amount, "%s %s", fixedDecimalText(item.amount, 2).c_str(),
                    sheet->request().currencyCode.c_str());
      GtkWidget* line = gtk_label_new((item.label + "  " + amount).c_str());
      gtk_label_set_xalign(GTK_LABEL(line), 0);
      gtk_box_append(GTK_BOX(slot->frame), line);
    }
    GtkWidget* note = gtk_label_new("No wallet is available on this system.");
    gtk_label_set_wrap(GTK_LABEL(note), TRUE);
    gtk_box_append(GTK_BOX(slot->frame), note);
    GtkWidget* cancel = gtk_button_new_with_label("Cancel");
    g_signal_connect(cancel, "clicked", cb([](GtkButton*, gpointer data) {
                       auto* self = static_cast<Slot*>(data);
                       if (auto s = std::dynamic_pointer_cast<PaymentAuthorizationViewController>(self->controller.lock()))
                         s->finish();
                       self->display->requestSync();
                     }),
                     slot);
    gtk_box_append(GTK_BOX(slot->frame), cancel);
  }

  static void syncBarButton(GtkWidget* button, std::weak_ptr<BarButtonItem>& held,
                            const std::shared_ptr<BarButtonItem>& item) {
    held = item;
    gtk_widget_set_visible(button, item != nullptr && item->title().has_value());
    if (!item) return;
    gtk_button_set_label(GTK_BUTTON(button), item->title().value_or("").c_str());
    gtk_widget_set_sensitive(button, item->isEnabled());
  }

  void syncSlot(Slot* slot) {
    auto controller = slot->controller.lock();
    if (!controller) return;
    if (std::dynamic_pointer_cast<AlertController>(controller) ||
        std::dynamic_pointer_cast<PaymentAuthorizationViewController>(controller))
      return;  // built once
    auto shown = shownController(controller);
    auto nav = std::dynamic_pointer_cast<NavigationController>(controller);
    if (shown) {
      auto& item = shown->navigationItem();
      if (auto title = item.title ? item.title : shown->title()) gtk_window_set_title(slot->window, title->c_str());
      syncBarButton(slot->start, slot->startItem, item.leftBarButtonItem);
      syncBarButton(slot->end, slot->endItem, item.rightBarButtonItem);
    }
    if (nav) {
      gtk_widget_set_visible(slot->header, !nav->isNavigationBarHidden());
      // The bar's colours, as the kit's toolbar customisation sets them.
      auto bar = nav->navigationBar();
      std::string rules;
      if (bar->barTintColor()) rules += "background: " + rgba(*bar->barTintColor()) + "; background-image: none;";
      if (bar->titleTextAttributes().foregroundColor) rules += "color: " + rgba(*bar->titleTextAttributes().foregroundColor) + ";";
      if (rules != slot->headerCssText) {
        slot->headerCssText = rules;
        if (!slot->headerCss) {
          slot->headerCss = gtk_css_provider_new();
          gtk_style_context_add_provider(gtk_widget_get_style_context(slot->header), GTK_STYLE_PROVIDER(slot->headerCss),
                                         GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        std::string sheet = rules.empty() ? std::string() : "* {" + rules + "}";
        gtk_css_provider_load_from_data(slot->headerCss, sheet.c_str(), -1);
      }
    }
    auto view = shown ? shown->viewIfLoaded() : nullptr;
    if (!view) {
      slot->content.reset();
      return;
    }
    if (!slot->content || slot->content->raw != view.get() || slot->content->view.expired()) {
      slot->content.reset();
      slot->content = makeNode(view);
      gtk_widget_set_vexpand(slot->content->widget, TRUE);
      gtk_box_append(GTK_BOX(slot->frame), slot->content->widget);
    }
    syncNode(slot->content.get(), *view);
  }

  void syncRoot(Root& root) {
    auto controller = root.controller.lock();
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto c = controller; c; c = c->presentedViewController()) chain.push_back(c);
    size_t keep = 0;
    while (keep < root.slots.size() && keep < chain.size() && root.slots[keep]->raw == chain[keep].get() &&
           !root.slots[keep]->controller.expired())
      ++keep;
    if (keep < root.slots.size() || keep < chain.size()) {
      // The top window changes: the overlays move to the new one.
      for (auto& node : root.above) detachWidget(node->widget);
      root.aboveHost = nullptr;
    }
    while (root.slots.size() > keep) root.slots.pop_back();  // dismissed: their windows close, topmost first
    for (size_t i = keep; i < chain.size(); ++i) {
      GtkWindow* parent = i == 0 ? nullptr : root.slots[i - 1]->window;
      root.slots.push_back(makeSlot(chain[i], parent, i == 0 ? root.title : std::string()));
    }
    for (auto& slot : root.slots) syncSlot(slot.get());
    syncAbove(root, controller);
  }

  void syncAbove(Root& root, const std::shared_ptr<ViewController>& controller) {
    std::vector<std::shared_ptr<View>> views;
    auto content = controller ? controller->viewIfLoaded() : nullptr;
    if (auto window = content ? Window::of(content) : nullptr) {
      const auto subviews = window->subviews();
      bool direct = std::find(subviews.begin(), subviews.end(), content) != subviews.end();
      bool past = !direct;
      for (const auto& v : subviews) {
        if (v == content) {
          past = true;
        } else if (v && past) {
          views.push_back(v);
        }
      }
    }
    std::vector<std::unique_ptr<Node>> next;
    for (const auto& v : views) syncNode(reuse(root.above, v, next), *v);
    root.above = std::move(next);  // what is left went away
    GtkWidget* host = root.slots.empty() ? nullptr : root.slots.back()->layers;
    if (host != root.aboveHost) {
      for (auto& node : root.above) detachWidget(node->widget);
      root.aboveHost = host;
    }
    if (!host) return;
    for (auto& node : root.above) {
      if (gtk_widget_get_parent(node->widget) == host) continue;
      detachWidget(node->widget);
      gtk_overlay_add_overlay(GTK_OVERLAY(host), node->widget);
    }
  }

  void syncAll() {
    if (syncing) return;
    syncing = true;
    roots.erase(std::remove_if(roots.begin(), roots.end(), [](auto& r) { return r->controller.expired(); }), roots.end());
    for (auto& root : roots) syncRoot(*root);
    syncing = false;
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
  sync();
  return std::make_shared<Handle>(impl_.get(), raw);
}

void GtkDisplay::sync() { impl_->syncAll(); }

void GtkDisplay::requestSync() {
  if (impl_->idle) return;
  impl_->idle = g_idle_add_once(
      [](gpointer data) {
        auto* self = static_cast<GtkDisplay*>(data);
        self->impl_->idle = 0;
        self->sync();
      },
      this);
}

GtkWidget* GtkDisplay::widgetFor(const View& view) const {
  auto it = impl_->widgets.find(&view);
  return it == impl_->widgets.end() ? nullptr : it->second;
}

std::vector<GtkWindow*> GtkDisplay::windows() const {
  std::vector<GtkWindow*> all;
  for (auto& root : impl_->roots)
    for (auto& slot : root->slots) all.push_back(slot->window);
  return all;
}

GtkWindow* GtkDisplay::windowFor(const ViewController& controller) const {
  for (auto& root : impl_->roots) {
    for (auto& slot : root->slots) {
      auto c = slot->controller.lock();
      if (!c) continue;
      if (c.get() == &controller || Impl::shownController(c).get() == &controller) return slot->window;
    }
  }
  return nullptr;
}

}  // namespace pelora::platform
