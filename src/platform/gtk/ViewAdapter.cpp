#include "platform/gtk/ViewAdapter.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/text/DecimalText.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TapGestureRecognizer.h"

namespace pelora::platform {

std::string cssColor(const Color& c) {
  char buf[64];
  auto byte = [](double v) { return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
  if (c.a() < 1) {
    // Half-transparent layers keep their alpha, with the "." CSS reads whatever the desktop's numeric locale.
    std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%s)", byte(c.r()), byte(c.g()), byte(c.b()),
                  fixedDecimalText(std::clamp(c.a(), 0.0, 1.0), 3).c_str());
  } else {
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(c.r()), byte(c.g()), byte(c.b()));
  }
  return buf;
}

std::string wrappableText(const std::string& text) {
  // More characters than a line of the widest screen holds: a line never reaches the run's first break, so a run that
  // does not fit the rest of a line starts the next one, as it did.
  constexpr size_t kLongestLine = 512;
  if (text.size() <= kLongestLine || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return text;
  auto chars = static_cast<size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
  if (chars <= kLongestLine) return text;
  std::vector<PangoLogAttr> attrs(chars + 1);
  pango_get_log_attrs(text.data(), static_cast<int>(text.size()), -1, pango_language_get_default(), attrs.data(),
                      static_cast<int>(attrs.size()));
  // What goes before each character: in each run without a place to wrap, after its first kLongestLine characters, at
  // each place the layout may break between characters (not inside a character's cluster), an invisible break that
  // shows as the layout's own would: a soft hyphen where a hyphen ends a line broken there, else a zero-width space.
  static constexpr std::string_view kSoftHyphen = "\u00ad", kZeroWidthSpace = "\u200b";
  std::vector<std::string_view> before(chars);
  bool any = false;
  for (size_t start = 0, end; start < chars; start = end) {
    end = start + 1;
    while (end < chars && !attrs[end].is_line_break && !attrs[end].is_mandatory_break) ++end;
    for (size_t i = start + kLongestLine; i < end; ++i) {
      if (!attrs[i].is_char_break) continue;
      before[i] = attrs[i].break_inserts_hyphen ? kSoftHyphen : kZeroWidthSpace;
      any = true;
    }
  }
  if (!any) return text;
  std::string shown;
  shown.reserve(text.size() + chars * kZeroWidthSpace.size());
  const char* p = text.data();
  for (size_t i = 0; i < chars; ++i) {
    const char* next = g_utf8_next_char(p);
    shown += before[i];
    shown.append(p, next);
    p = next;
  }
  return shown;
}

namespace {

// A row (a horizontal box) measures the height of its children for the widths they ask with no height given, then
// gives them widths for the height it got: a child whose width grew with the height offered (a picture keeping its
// aspect, a label asking the narrowest width that fits) was given less than its height was measured for, and drew its
// content outside its place. A widget of these kinds tells its width whatever height it is offered.
void measureOwnWidth(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum, int* natural,
                     int* minimumBaseline, int* naturalBaseline) {
  if (orientation == GTK_ORIENTATION_HORIZONTAL) forSize = -1;
  auto* toolkitClass = GTK_WIDGET_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(widget)));
  toolkitClass->measure(widget, orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

// A scrolled area measures the height of its content for no width, whatever width it is offered: wrapped texts then
// count as one line each, and a window sized to such content hid what lies below them. Where it never scrolls
// sideways, its content's natural height is taken at the width it is offered.
void measureContentAtWidth(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum, int* natural,
                           int* minimumBaseline, int* naturalBaseline) {
  auto* toolkitClass = GTK_WIDGET_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(widget)));
  toolkitClass->measure(widget, orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
  auto* scrolled = GTK_SCROLLED_WINDOW(widget);
  GtkWidget* content = gtk_scrolled_window_get_child(scrolled);
  GtkPolicyType sideways = GTK_POLICY_AUTOMATIC;
  gtk_scrolled_window_get_policy(scrolled, &sideways, nullptr);
  if (orientation != GTK_ORIENTATION_VERTICAL || forSize < 0 || sideways != GTK_POLICY_NEVER || !content ||
      !gtk_widget_get_visible(content) || !gtk_scrolled_window_get_propagate_natural_height(scrolled))
    return;
  int width = forSize;
  if (!gtk_scrolled_window_get_overlay_scrolling(scrolled)) {
    int bar = 0;
    gtk_widget_measure(gtk_scrolled_window_get_vscrollbar(scrolled), GTK_ORIENTATION_HORIZONTAL, -1, &bar, nullptr,
                       nullptr, nullptr);
    width = std::max(0, width - bar);
  }
  // The toolkit's natural height is its content's for no width, within the area's least and most content height:
  // the same, with the content's height at this width in its place.
  auto within = [scrolled](int height) {
    int most = gtk_scrolled_window_get_max_content_height(scrolled);
    if (most >= 0) height = std::min(height, most);
    return std::max(height, gtk_scrolled_window_get_min_content_height(scrolled));
  };
  int unwrapped = 0, atWidth = 0;
  gtk_widget_measure(content, GTK_ORIENTATION_VERTICAL, -1, nullptr, &unwrapped, nullptr, nullptr);
  gtk_widget_measure(content, GTK_ORIENTATION_VERTICAL, width, nullptr, &atWidth, nullptr, nullptr);
  *natural = std::max(*minimum, *natural + within(atWidth) - within(unwrapped));
}

// `toolkitType` with `measure` in place of its own; none where the toolkit's type cannot be derived from.
GType measuredType(GType toolkitType, const char* name, decltype(GtkWidgetClass::measure) measure) {
  if (G_TYPE_IS_FINAL(toolkitType)) return GType(0);
  GTypeQuery query;
  g_type_query(toolkitType, &query);
  GTypeInfo info{};
  info.class_size = static_cast<guint16>(query.class_size);
  info.class_init = [](gpointer klass, gpointer data) {
    GTK_WIDGET_CLASS(klass)->measure = reinterpret_cast<decltype(GtkWidgetClass::measure)>(data);
  };
  info.class_data = reinterpret_cast<gconstpointer>(measure);
  info.instance_size = static_cast<guint16>(query.instance_size);
  return g_type_register_static(toolkitType, name, &info, GTypeFlags(0));
}

}  // namespace

GtkWidget* newWrappingLabel() {
  static const GType type = measuredType(GTK_TYPE_LABEL, "PeloraWrappingLabel", measureOwnWidth);
  GtkWidget* label = type ? GTK_WIDGET(g_object_new(type, nullptr)) : gtk_label_new(nullptr);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  return label;
}

std::string shownPart(const std::string& text) {
  if (text.size() <= kMostShownChars || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return text;
  if (g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) <= static_cast<glong>(kMostShownChars)) return text;
  const char* end = g_utf8_offset_to_pointer(text.data(), kMostShownChars);
  while (end > text.data() && g_unichar_ismark(g_utf8_get_char(end))) end = g_utf8_prev_char(end);
  return std::string(text.data(), end) + "\u2026";
}

void showWrapped(GtkLabel* label, const std::string& text) {
  std::string part = shownPart(text);
  std::string shown = wrappableText(part);
  gtk_label_set_text(label, shown.c_str());  // which names the label by what it shows
  gtk_label_set_wrap(label, TRUE);
  gtk_label_set_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
  // At its narrowest, a label whose words were broken up is a few characters wide rather than one: a column of
  // thousands of one-character lines takes long to lay out, which measuring its window does each time.
  gtk_label_set_width_chars(label, shown != part ? 8 : -1);
  if (shown != text)
    gtk_accessible_update_property(GTK_ACCESSIBLE(label), GTK_ACCESSIBLE_PROPERTY_LABEL, text.c_str(), -1);
}

GtkWidget* newColumnScroller() {
  static const GType type = measuredType(GTK_TYPE_SCROLLED_WINDOW, "PeloraColumnScroller", measureContentAtWidth);
  GtkWidget* scroller = type ? GTK_WIDGET(g_object_new(type, nullptr)) : gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  return scroller;
}

GtkWidget* newLayersWidget() {
  return GTK_WIDGET(g_object_new(GTK_TYPE_OVERLAY, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
}

GtkWidget* newPicture() {
  static const GType type = measuredType(GTK_TYPE_PICTURE, "PeloraPicture", measureOwnWidth);
  return type ? GTK_WIDGET(g_object_new(type, nullptr)) : gtk_picture_new();
}

GtkWidget* newDecorativePicture() {
  GtkWidget* picture = newPicture();
  gtk_accessible_update_state(GTK_ACCESSIBLE(picture), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  return picture;
}

ViewAdapter::ViewAdapter(AdapterHost& host, const std::shared_ptr<View>& view, GtkWidget* widget)
    : host_(host), view_(view), raw_(view.get()), kind_(view->kind()), widget_(GObjectRef<GtkWidget>::take(widget)) {
  host_.registerAdapter(raw_, this);
  connect(widget, "notify::parent", [](GtkWidget*, GParamSpec*, gpointer data) {
    static_cast<ViewAdapter*>(data)->nameHolder();
  });
  if (!view->gestureRecognizers().empty() && kind_ != ViewKind::button) {
    if (GTK_IS_BUTTON(widget)) {
      // A view its adapter draws as a button (a section that opens and closes): a click, or Enter or Space when the
      // keyboard is on it, is its tap.
      connect(widget, "clicked", [](GtkButton*, gpointer data) {
        auto* self = static_cast<ViewAdapter*>(data);
        if (auto v = self->view(); v && receivesTouches(*v)) fireTapRecognizers(*v);
      });
    } else {
      GtkGesture* tap = gtk_gesture_click_new();
      connect(tap, "released", [](GtkGestureClick*, int, double, double, gpointer data) {
        auto* self = static_cast<ViewAdapter*>(data);
        if (auto v = self->view(); v && receivesTouches(*v)) fireTapRecognizers(*v);
      });
      gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(tap));
    }
  }
}

std::optional<std::string> ViewAdapter::shownText(const View& view) {
  if (view.isHidden()) return std::nullopt;
  if (view.accessibility().label) return view.accessibility().label;
  if (view.kind() == ViewKind::label) {
    const auto& text = static_cast<const Label&>(view).text();
    if (text && !text->empty()) return text;
  }
  for (const auto& child : view.subviews())
    if (auto text = child ? shownText(*child) : std::nullopt) return text;
  return std::nullopt;
}

void ViewAdapter::nameHolder() {
  // A list row that holds this widget is what the keyboard stops on: it is named by what it shows.
  GtkWidget* parent = gtk_widget_get_parent(widget());
  auto v = view();
  if (!parent || !GTK_IS_LIST_BOX_ROW(parent) || !v) return;
  if (auto text = accessibleName_ ? accessibleName_ : shownText(*v))
    gtk_accessible_update_property(GTK_ACCESSIBLE(parent), GTK_ACCESSIBLE_PROPERTY_LABEL, text->c_str(), -1);
}

ViewAdapter::~ViewAdapter() {
  host_.unregisterAdapter(raw_, this);
  for (auto& object : connected_) g_signal_handlers_disconnect_matched(object.get(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  detach(widget_.get());
  if (style_) gtk_style_context_remove_provider(gtk_widget_get_style_context(widget_.get()), GTK_STYLE_PROVIDER(style_.get()));
}

void ViewAdapter::disconnect(gpointer instance) {
  g_signal_handlers_disconnect_matched(instance, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  std::erase_if(connected_, [instance](const auto& ref) { return ref.get() == instance; });
}

void ViewAdapter::update() {
  auto held = view_.lock();
  if (!held) return;
  const View& view = *held;
  gtk_widget_set_visible(widget(), !view.isHidden());
  gtk_widget_set_opacity(widget(), std::clamp(view.alpha(), 0.0, 1.0));
  if (paintsAppearance()) applyAppearance(view);
  applyLayoutHint(view);
  updateContent(*held);
  applyAccessibility(view);  // after the content: a name of the view's own wins over the text the widget shows
}

void ViewAdapter::applyAccessibility(const View& view) {
  // The kit's identifier becomes the widget's name, which tools and style sheets can address.
  const auto& id = view.accessibilityIdentifier();
  if (!id.empty() && id != gtk_widget_get_name(widget())) gtk_widget_set_name(widget(), id.c_str());
  GtkWidget* w = accessibleWidget();
  GtkAccessible* accessible = GTK_ACCESSIBLE(w);

  const auto& info = view.accessibility();
  std::optional<std::string> name = info.label;
  if (!name) {
    auto caption = info.caption.lock();
    if (caption && caption->kind() == ViewKind::label) {
      const auto& text = static_cast<const Label&>(*caption).text();
      if (text && !text->empty()) name = text;
    }
  }
  if (!name) name = fallbackName(view);
  if (name && name->empty()) name.reset();
  // A button labels itself with the text it shows; a name of the view's own replaces that.
  if (name && GTK_IS_BUTTON(w)) gtk_accessible_reset_relation(accessible, GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  if (name != accessibleName_) {
    if (name)
      gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL, name->c_str(), -1);
    else
      gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_LABEL);
    accessibleName_ = std::move(name);
  }
  // An invalid value, with the text that says why as the control's description.
  if (info.error != accessibleError_) {
    if (info.error) {
      gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_INVALID, GTK_ACCESSIBLE_INVALID_TRUE, -1);
      gtk_accessible_update_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, info.error->c_str(), -1);
    } else {
      gtk_accessible_reset_state(accessible, GTK_ACCESSIBLE_STATE_INVALID);
      gtk_accessible_reset_property(accessible, GTK_ACCESSIBLE_PROPERTY_DESCRIPTION);
    }
    accessibleError_ = info.error;
  }
  if (info.expanded != accessibleExpanded_) {
    if (info.expanded)
      gtk_accessible_update_state(accessible, GTK_ACCESSIBLE_STATE_EXPANDED, *info.expanded ? TRUE : FALSE, -1);
    else
      gtk_accessible_reset_state(accessible, GTK_ACCESSIBLE_STATE_EXPANDED);
    accessibleExpanded_ = info.expanded;
  }
  nameHolder();
}

void ViewAdapter::applyAppearance(const View& view) {
  std::string rules;
  const auto& background = view.backgroundColor();
  if (background && background->a() > 0) rules += "background: " + cssColor(*background) + "; background-image: none;";
  const auto& layer = view.layer();
  if (layer.cornerRadius > 0) rules += "border-radius: " + std::to_string(static_cast<int>(layer.cornerRadius)) + "px;";
  if (layer.borderWidth > 0 && layer.borderColor)
    rules += "border: " + std::to_string(static_cast<int>(layer.borderWidth)) + "px solid " + cssColor(*layer.borderColor) + ";";
  rules += extraStyle(view);
  if (rules == styleText_) return;
  styleText_ = rules;
  if (!style_) {
    style_ = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget()), GTK_STYLE_PROVIDER(style_.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  std::string sheet = rules.empty() ? std::string() : "* {" + rules + "}";
  gtk_css_provider_load_from_data(style_.get(), sheet.c_str(), -1);
}

void ViewAdapter::applyLayoutHint(const View& view) {
  bool centered = view.layoutHint() == LayoutHint::centered;
  gtk_widget_set_halign(widget(), centered ? GTK_ALIGN_CENTER : GTK_ALIGN_FILL);
  gtk_widget_set_valign(widget(), centered ? GTK_ALIGN_CENTER : GTK_ALIGN_FILL);
  if (centered || view.layoutHint() == LayoutHint::fill) gtk_widget_set_vexpand(widget(), TRUE);
}

bool ViewAdapter::reconcile(AdapterList& children, const std::vector<std::shared_ptr<View>>& views) {
  AdapterList next;
  bool changed = views.size() != children.size();
  for (size_t i = 0; i < views.size(); ++i) {
    const auto& v = views[i];
    if (!v) continue;
    auto it = std::find_if(children.begin(), children.end(), [&](const auto& c) {
      return c && c->raw() == v.get() && c->view() == v && c->kind() == v->kind();
    });
    if (it != children.end()) {
      if (it - children.begin() != static_cast<std::ptrdiff_t>(i)) changed = true;
      next.push_back(std::move(*it));
    } else {
      next.push_back(host_.makeAdapter(v));
      changed = true;
    }
  }
  children = std::move(next);  // what was left went away with the old list
  return changed;
}

void ViewAdapter::placeInBox(GtkWidget* box, const AdapterList& children) {
  GtkWidget* previous = nullptr;
  for (const auto& child : children) {
    GtkWidget* w = child->widget();
    if (gtk_widget_get_parent(w) != box) {
      detach(w);
      gtk_box_insert_child_after(GTK_BOX(box), w, previous);
    } else {
      gtk_box_reorder_child_after(GTK_BOX(box), w, previous);
    }
    previous = w;
  }
}

bool ViewAdapter::receivesTouches(const View& view) {
  if (!view.isEffectivelyVisible()) return false;
  for (const View* v = &view; v; v = v->superview().get())
    if (!v->isUserInteractionEnabled()) return false;
  return true;
}

void ViewAdapter::fireTapRecognizers(View& view) {
  for (auto& recognizer : std::vector(view.gestureRecognizers())) recognizer->fire();
}

std::optional<Color> ViewAdapter::effectiveTint(const View& view) {
  for (auto v = view.shared_from_this(); v; v = v->superview())
    if (v->tintColor()) return v->tintColor();
  return std::nullopt;
}

void ViewAdapter::press(Control& control) {
  if (!control.acceptsTouches()) return;
  fireTapRecognizers(control);
  control.sendActions(ControlEvent::touchUpInside);
}

void ViewAdapter::detach(GtkWidget* widget) {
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
  } else if (GTK_IS_SCROLLED_WINDOW(parent)) {
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(parent), nullptr);
  } else {
    gtk_widget_unparent(widget);
  }
}

}  // namespace pelora::platform
