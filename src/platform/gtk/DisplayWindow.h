// A GTK window showing one controller of a presentation chain: a navigation controller's bar becomes the window's
// header bar with its bar buttons; the shown controller's view is drawn below it. An alert or the wallet sheet is
// built once from its controller. GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/GObjectRef.h"
#include "platform/gtk/ViewAdapter.h"
#include "platform/ui/ViewController.h"

namespace pelora::platform {

class DisplayWindow {
 public:
  // The least content height of a window holding a list, where the screen has room (it makes only the rows it has
  // room for); with the header, the window fits a 768-pixel screen. Where the screen's size is unknown, the most the
  // content takes before it scrolls.
  static constexpr int listContentHeight = 600;
  // How long a window holding a list that has no rows yet (the checkout's, until its methods loaded) waits for them
  // before it shows, in milliseconds; past it, it shows at the least height of a window holding a list.
  static constexpr guint listRowsWaitMs = 500;
  // The most looks at the layout of a list's rows a window takes before it lands them, should that layout not settle.
  static constexpr int rowsLandingMostLooks = 30;

  // `parent`: the window this one is modal over (none for a root window). `title`: the window's title until the
  // controller gives one.
  DisplayWindow(AdapterHost& host, const std::shared_ptr<ViewController>& controller, GtkWindow* parent,
                const std::string& title);
  ~DisplayWindow();
  DisplayWindow(const DisplayWindow&) = delete;
  DisplayWindow& operator=(const DisplayWindow&) = delete;

  const ViewController* raw() const { return raw_; }
  // The widget that had the keyboard focus in the window below when this one opened (none for a root window): where
  // the focus goes back when it closes.
  GObjectRef<GtkWidget>& opener() { return opener_; }
  // What a window opening over this one gives the focus back to: the focused widget, else the widget that had the
  // focus until it was turned off (a host turns its controls off while a payment runs), while nothing took it since.
  GObjectRef<GtkWidget> focusToReturn() const;

  // The keys a person holds down in this window (hardware key codes, each with the time of its last press; a held key
  // repeats it), the key they pressed last, and when the window last took a key event (X server times).
  struct KeySequence {
    std::map<guint, guint32> down;
    std::optional<guint> lastPressed;
    std::optional<guint32> last;
  };
  // This window's, with what is left of a sequence it took over.
  KeySequence keySequence() const;
  // Takes over the rest of a sequence begun in a window that closed with the keyboard: the keys held down there are
  // ignored here until released (their repeats too), and so is the key pressed there last when it is pressed again
  // within the double-press time of the window's last key event (a double press, whose second press meant the closed
  // window). Any other key, and any key after that time, acts as ever.
  void continueKeySequence(KeySequence sequence);
  std::shared_ptr<ViewController> controller() const { return controller_.lock(); }
  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
  // Where views that cover the whole window go (the platform window's overlays).
  GtkWidget* layers() const { return layers_; }

  // The title, the header bar and the content, brought in line with the controller. Cheap when nothing changed: the
  // content's own adapters update on their views' changes.
  void update();
  // Sizes the window to its content, once the content's widgets are up to date with their views: it grows to show
  // what it holds, within the screen's work area. The first fit shows the window, at that size, unless it holds a
  // list still waiting for its rows (see listRowsWaitMs).
  void fit();
  // Escape or the window's close: the screen's own way out. False when it has none.
  bool escape();

  // The controller on screen: a navigation controller's top, else the controller itself.
  static std::shared_ptr<ViewController> shownController(const std::shared_ptr<ViewController>& controller);

 private:
  GtkWidget* barButton(bool atStart);
  // The window's own title and the one its header bar shows.
  void setTitles(const std::string& window, const std::string& bar);
  void fitContent(const View& content);
  // Whether the window holds a list whose rows have not come yet, and waits for them to show. Once the wait is over,
  // the window shows without them.
  bool waitingForRows();
  // Sizes the window to its content in the work area last looked up.
  void grow();
  // The content height a window gives content of `natural` height, within the work area; one holding a list is never
  // less than listContentHeight tall.
  int heightFor(int natural, bool holdsList) const;
  // The width the content is laid out at: the scrolled area's, or before the window's first layout, the window's.
  int contentWidth() const;
  // Shows the window, and from then on looks at it after each frame it paints.
  void present();
  void afterFrame();
  // Once the window shows with a list's rows, whether they came in time or after it showed (see rowsLate_), waits for
  // them to be laid out, then lands them once (landRows()).
  void watchRows();
  // At each frame until then: false once done.
  bool settleRows();
  // Where a scrolled area in the content lands once its rows are laid out: from `value` to `target`, its visible part
  // `page` high, its content `upper` high.
  struct Landing {
    GtkWidget* area;
    double value, page, upper, target;
    bool operator==(const Landing&) const = default;
  };
  // The one place each scrolled area in the content lands, by one rule whether its rows came in time or late (into a
  // window that kept the size it showed at before they came). Where a window whose rows came in time shows the
  // primary control of the area's open form whole (the work area has room for the content down to it), but this one
  // does not from the area's top: the visible part showing it whole, starting on the top edge of one of the area's
  // rows or headings, the first that does, if one does. Everywhere else the area's top, where a window whose rows
  // came in time opens.
  std::vector<Landing> rowsLandings() const;
  // A person pressed the pointer or scrolled while the rows were settling: they land where the person takes them.
  void leaveRowsToPerson();
  // Scrolls the areas to their landings. The focus the window placed stays only where it is whole in sight there,
  // else the content's first control takes it; a control a person focused holds its area where it is.
  void landRows(const std::vector<Landing>& landings);
  // Scrolls the focused control into sight in the scrolled areas around it, when it got the focus and when the
  // content moved under it while it was in sight (errors shown above it); a person's own scrolling is left alone.
  void revealFocus();
  // Puts the focus where a person starts on the screen, while they have not moved it.
  void placeOpeningFocus();
  // Every key event, before the window's widgets get it: true when it stops here.
  bool takeKeyEvent(GdkEvent* event);
  // Whether a key event belongs to the rest of a sequence taken over from a closed window.
  bool continuesClosedSequence(guint key, guint32 time, bool press);
  void updateHeader(const std::shared_ptr<ViewController>& controller, const std::shared_ptr<ViewController>& shown);
  // A widget's own style sheet and the rules it holds.
  struct Style {
    GObjectRef<GtkCssProvider> provider;
    std::string rules;
  };
  // Puts `rules` on `widget` through `style` (its provider made on first use).
  static void styleWidget(GtkWidget* widget, Style& style, const std::string& rules);
  static void updateBarButton(GtkWidget* button, std::weak_ptr<BarButtonItem>& held,
                              const std::shared_ptr<BarButtonItem>& item);

  AdapterHost& host_;
  std::weak_ptr<ViewController> controller_;
  const ViewController* raw_;
  std::string initialTitle_;  // until the controller gives one
  bool builtOnce_ = false;  // an alert or the wallet sheet: its content never changes
  GObjectRef<GtkWidget> window_;
  GtkWidget* header_ = nullptr;  // owned by the window
  GtkWidget* headerTitle_ = nullptr;
  GtkWidget* start_ = nullptr;   // the left bar button
  GtkWidget* end_ = nullptr;     // the right bar button
  std::weak_ptr<BarButtonItem> startItem_, endItem_;
  GtkWidget* layers_ = nullptr;  // the window's child: the frame, with overlays above it
  GtkWidget* scroller_ = nullptr;  // scrolls the frame when it is taller than a small screen allows
  GtkWidget* frame_ = nullptr;   // a column holding the content
  int fittedHeight_ = 0;         // the content height the scrolled area asks for
  int allowedHeight_ = listContentHeight;  // the most it may ask for on this screen
  GdkRectangle workArea_{};                // of the monitor the window is on, as fit() last looked it up
  bool presented_ = false;
  guint rowsWait_ = 0;     // a pending end of the wait for a list's rows
  bool rowsLate_ = false;  // the window showed before its list's rows came: it keeps the list's least height
  bool rowsCame_ = false;  // the window shows with its list's rows (in time, or late since)
  guint landingTick_ = 0;  // a pending landRows(), called once their layout settled
  guint landingIdle_ = 0;  // a pending idle call of the least priority
  bool landingIdled_ = false;          // which ran since the last frame
  int landingLooks_ = 0;               // at their layout
  std::vector<Landing> lastLandings_;  // as the last look saw them
  int framesAsked_ = 0;  // frames painted since the scrolled area last asked for more height
  GObjectRef<GdkFrameClock> clock_;
  gulong afterPaint_ = 0;
  GObjectRef<GdkSurface> surface_;
  gulong surfaceMapped_ = 0, surfaceResized_ = 0;
  // The focused control as the last frame showed it, in each scrolled area around it (innermost first).
  struct FocusPlace {
    GtkWidget* area;     // compared only: it may have gone since
    double value;        // the area's scroll position
    double top, bottom;  // the control's, in the area's visible part
    double page;         // the visible part's height
    bool inSight() const { return top >= -0.5 && bottom <= page + 0.5; }
  };
  GObjectRef<GtkWidget> focused_;
  std::vector<FocusPlace> focusPlaces_;
  bool revealing_ = false;  // the focused control is being brought into sight
  std::unique_ptr<ViewAdapter> content_;
  GObjectRef<GtkWidget> opener_;
  GObjectRef<GtkWidget> lastFocus_;  // the last widget that had the window's focus
  KeySequence keys_;                 // the keys this window took
  KeySequence closedKeys_;           // what is left of a closed window's keys, ignored here
  bool placingFocus_ = false;       // the content's opening focus is still to be placed (or may move to a field)
  GObjectRef<GtkWidget> openedOn_;  // the control the content opened on
  guint focusIdle_ = 0;             // a pending placeOpeningFocus()
  Style headerStyle_, startStyle_, endStyle_;
};

inline constexpr const char* walletSheetTitle = "Pay with a wallet";

// The fixed content of controllers the display builds once, put in `frame`. Each returns the button that has the
// focus and is the window's default (the safe choice), if any.
GtkWidget* buildAlertContent(GtkWidget* frame, const std::shared_ptr<ViewController>& alert);
GtkWidget* buildWalletSheetContent(GtkWidget* frame, const std::shared_ptr<ViewController>& sheet);

}  // namespace pelora::platform
