// One view drawn by one GTK widget. Each view kind has an adapter of its own (src/platform/gtk/adapters), made by
// the registry from the view's kind. The base keeps what every kind shares: the widget's reference, visibility,
// the view's colours, borders and corners, its place in the superview, and the signal connections, which go when
// the adapter goes. Adapters are updated when their view reports a change; a person's input goes to the view's own
// calls, as a platform's event would. GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/GObjectRef.h"
#include "platform/ui/View.h"

namespace pelora::platform {

class Control;
class ViewAdapter;
using AdapterList = std::vector<std::unique_ptr<ViewAdapter>>;

// What adapters need of the display: adapters for child views, and where each view's adapter is.
class AdapterHost {
 public:
  virtual ~AdapterHost() = default;
  // A new adapter for `view`, already brought up to date (with its subtree).
  virtual std::unique_ptr<ViewAdapter> makeAdapter(const std::shared_ptr<View>& view) = 0;
  virtual void registerAdapter(const View* view, ViewAdapter* adapter) = 0;
  virtual void unregisterAdapter(const View* view, ViewAdapter* adapter) = 0;
};

class ViewAdapter {
 public:
  ViewAdapter(AdapterHost& host, const std::shared_ptr<View>& view, GtkWidget* widget);
  virtual ~ViewAdapter();
  ViewAdapter(const ViewAdapter&) = delete;
  ViewAdapter& operator=(const ViewAdapter&) = delete;

  GtkWidget* widget() const { return widget_.get(); }
  const View* raw() const { return raw_; }
  ViewKind kind() const { return kind_; }
  // The view, while it lives.
  std::shared_ptr<View> view() const { return view_.lock(); }

  // Brings the widget up to date with the view: what every kind shares, then the kind's own.
  void update();

  // Removes `widget` from whatever GTK container holds it.
  static void detach(GtkWidget* widget);

 protected:
  // The kind's own part of update().
  virtual void updateContent(View& view) = 0;
  // Extra rules for the view's style sheet (a title or text colour).
  virtual std::string extraStyle(const View&) const { return {}; }
  // False for widgets the display does not paint itself (a web page, a hidden bar).
  virtual bool paintsAppearance() const { return true; }
  // The name assistive tools read when the view gives none of its own (a field's placeholder); none when what the
  // widget shows names it.
  virtual std::optional<std::string> fallbackName(const View&) const { return std::nullopt; }
  // The widget assistive tools read the view's name and states on (a table's list, not the area scrolling it).
  virtual GtkWidget* accessibleWidget() const { return widget(); }

  template <class T>
  std::shared_ptr<T> viewAs() const {
    return std::static_pointer_cast<T>(view_.lock());
  }

  // Connects `handler` (a capture-less lambda taking this adapter as its last argument) to `instance`'s signal;
  // the instance is held and disconnected when the adapter goes (or at disconnect()).
  template <class F>
  void connect(gpointer instance, const char* signal, F handler) {
    g_signal_connect(instance, signal, reinterpret_cast<GCallback>(+handler), this);
    connected_.push_back(GObjectRef<GObject>::take(G_OBJECT(instance)));
  }
  void disconnect(gpointer instance);

  // Brings `children` in line with `views`: adapters of views still there are kept (each updates on its own
  // changes), new views get new adapters, the others go. True when the list changed.
  bool reconcile(AdapterList& children, const std::vector<std::shared_ptr<View>>& views);
  // Puts the children's widgets into `box`, in their order.
  static void placeInBox(GtkWidget* box, const AdapterList& children);

  // What a tap on the view does on a platform: its tap recognisers fire, when it takes touches.
  static bool receivesTouches(const View& view);
  static void fireTapRecognizers(View& view);
  // The view's tint, else its nearest ancestor's (what a template image is drawn in).
  static std::optional<Color> effectiveTint(const View& view);
  // A person's click on a control: its tap recognisers, then its touch-up-inside, when it takes touches.
  static void press(Control& control);
  // The first text a view shows, depth first (its own name when it has one); none when it is hidden.
  static std::optional<std::string> shownText(const View& view);

  AdapterHost& host_;
  // Set while the display writes into a widget, so the signals that writing emits are not taken as input.
  bool updating_ = false;

 private:
  void applyAppearance(const View& view);
  void applyLayoutHint(const View& view);
  void applyAccessibility(const View& view);
  // Names the list row holding the widget, if one does.
  void nameHolder();

  std::weak_ptr<View> view_;
  const View* raw_;
  ViewKind kind_;
  GObjectRef<GtkWidget> widget_;
  GObjectRef<GtkCssProvider> style_;
  std::string styleText_;
  std::vector<GObjectRef<GObject>> connected_;
  // What assistive tools were last told, so an update repeats nothing.
  std::optional<std::string> accessibleName_, accessibleError_;
  std::optional<bool> accessibleExpanded_;
};

std::string cssColor(const Color& color);

// The scroll position nearest `value` at which a page `page` high shows the span from `top` to `bottom` (all in the
// scrolled content's coordinates); where the span is taller than the page, its top.
inline double scrollShowing(double value, double page, double top, double bottom) {
  if (bottom > value + page) value = bottom - page;
  if (top < value) value = top;
  return value;
}

// `text` as a label that wraps inside words shows it: a run of more than 512 characters with no place to wrap (one very
// long word) gets, after its first 512, an invisible break at each place where the label would break it anyway
// between characters (a soft hyphen where such a break shows a hyphen, else a zero-width space); other text is kept as
// it is. The label shows its lines as before (a run whose start does not fit a line still starts the next one), and
// lays the text out in a time that grows with its length: the layout otherwise looks for a word's end across the rest
// of the run on every line before it breaks between characters, and thousands of such characters took seconds each
// time the label was measured.
std::string wrappableText(const std::string& text);
// A label that wraps its text and tells the width it needs whatever height it is offered; its height follows the width
// it gets. A plain label answers a row that offers it a height with the narrowest width that fits it, laying its text
// out again at each width it tries, and a row asks so for each height it tries in turn: a long text was laid out
// hundreds of times before its window showed.
GtkWidget* newWrappingLabel();
// The most characters of a text a label shows: far more than a window holds, and than the kit takes in an issuer's
// text (4,096), and few enough for the toolkit to lay out in little memory. A label showing a text of a megabyte (as
// much as a gateway's answer holds) took hundreds of megabytes to lay it out, and the toolkit, whose sums of a line's
// width overflow past a few million pixels, drew it as one line far past the label.
inline constexpr size_t kMostShownChars = 8192;
// `text`, or its first kMostShownChars characters (a character's marks not parted from it) and an ellipsis.
std::string shownPart(const std::string& text);
// Shows `text` in `label`, which wraps it (inside a word too, where a word is longer than a line), with breaks put in
// its very long words (wrappableText), and as much of it as a label shows (shownPart); assistive tools read the label
// as `text`.
void showWrapped(GtkLabel* label, const std::string& text);

// A scrolled area that scrolls its content vertically only and asks for the content's natural height at the width it
// is offered (wrapped texts with all their lines), within its most content height.
GtkWidget* newColumnScroller();

// Layers stacked over one another (GtkOverlay), read by assistive tools as a plain group, as a box is: a widget of
// the toolkit's generic role is otherwise named after its class. The toolkit takes the role only at construction.
GtkWidget* newLayersWidget();
// A picture (GtkPicture) that tells its width whatever height it is offered, as the wrapping label does: in a row its
// width would otherwise grow with the row's height, taken from the text beside it, which then had less room than it
// was measured for.
GtkWidget* newPicture();
// A picture that only decorates a control already named by its text or label (a button's glyph): assistive tools skip
// it.
GtkWidget* newDecorativePicture();

}  // namespace pelora::platform
