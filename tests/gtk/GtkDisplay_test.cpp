// The view tree drawn with real GTK widgets: GTK input (typing, clicks, row activation, picker choice, alert and bar
// buttons) reaches the kit through the same delegate and action paths as the headless driver, and the widgets
// follow the tree as it changes, is presented and is dismissed.
#include <gtk/gtk.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/dispatch/Dispatch.h"
#include "platform/gtk/GtkDisplay.h"
#include "platform/gtk/GtkSnapshot.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/StackView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "tests/gtk/GtkTestSupport.h"

namespace pelora::platform {
namespace {

using testsupport::findButtonLabelled;
using testsupport::runUntil;

// Digits only, four at most: the kind of rule the kit's fields keep.
class DigitsOnly : public TextFieldDelegate {
 public:
  // The rule looks at the length the text would have after the edit: present length, less what is
  // replaced, plus what comes in. With "1234" in the field, inserting "5" gives 4 - 0 + 1 = 5 and
  // is refused, while deleting one character gives 4 - 1 + 0 = 3 and passes.
  bool shouldChange(TextField& field, TextRange range, const std::string& replacement) override {
    // Counted before the rules apply, so refused edits count too; the typing test relies on this
    // to see that a refused key was still put to the delegate.
    ++asked;
    // A deletion has an empty replacement, so it passes this loop and is judged by length alone.
    for (char c : replacement)
      if (c < '0' || c > '9') return false;
    return utf8::length(field.text()) - range.length + utf8::length(replacement) <= 4;
  }
  bool shouldReturn(TextField&) override {
    ++returns;
    return true;
  }
  int asked = 0, returns = 0;
};

// Two sections, of two rows and one, both with a header. The alert and picker test counts list
// positions from this shape, so changing the sections, rows or headers moves the indexes it uses.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  int numberOfSections(TableView&) override { return 2; }
  int numberOfRows(TableView&, int section) override { return section == 0 ? 2 : 1; }
  // Makes a new cell per call and writes the path into its label, so row 0 of section 1 reads "row
  // 1.0".
  std::shared_ptr<TableViewCell> cellForRow(TableView&, IndexPath ip) override {
    auto cell = std::make_shared<TableViewCell>();
    cell->textLabel()->setText("row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    return cell;
  }
  std::optional<std::string> titleForHeader(TableView&, int section) override {
    return section == 0 ? "Cards" : "Other";
  }
  void didSelectRow(TableView&, IndexPath ip) override { chosen.push_back(ip); }
  std::vector<IndexPath> chosen;
};

// One column of twelve rows titled from "1" to "12". Rows count from 0, so row 4 carries the title
// "5", and picked holds row numbers, not titles.
class Months : public PickerViewDataSource, public PickerViewDelegate {
 public:
  int numberOfComponents(PickerView&) override { return 1; }
  int numberOfRows(PickerView&, int) override { return 12; }
  std::optional<std::string> titleForRow(PickerView&, int row, int) override { return std::to_string(row + 1); }
  void didSelectRow(PickerView&, int row, int) override { picked.push_back(row); }
  std::vector<int> picked;
};

// The screen under test, with one view of each kind and counters for what reaches its actions. The
// delegate objects are made with the screen, but the views stay null until viewDidLoad has run, so
// tests may use them only after SetUp has presented the screen.
class Screen : public ViewController {
 public:
  void viewDidLoad() override {
    setTitle(std::string("Card"));
    auto stack = std::make_shared<StackView>();
    stack->setAxis(LayoutAxis::vertical);
    title = std::make_shared<Label>("Enter the code");
    field = std::make_shared<TextField>();
    field->setPlaceholder(std::string("Code"));
    field->setDelegate(digits);
    submit = Button::make();
    submit->setTitle(std::string("Submit"));
    // The text is read when the button is pressed, not when the action is added, so submitted
    // shows what the field held at that moment.
    submit->addTarget(ControlEvent::touchUpInside, [this](Control&) { submitted.emplace_back(field->text()); });
    table = std::make_shared<TableView>();
    table->setDataSource(rows);
    table->setDelegate(rows);
    picker = std::make_shared<PickerView>();
    picker->setDataSource(months);
    picker->setDelegate(months);
    // The order is the order on screen. The picker must stay last: the redraw test expects a view
    // added later to come directly after it.
    for (auto v : std::vector<std::shared_ptr<View>>{title, field, submit, table, picker}) stack->addArrangedSubview(v);
    view()->addSubview(stack);
    navigationItem().rightBarButtonItem = std::make_shared<BarButtonItem>(
        std::string("Cancel"), BarButtonItem::Style::done, [this](BarButtonItem&) { ++cancels; });
  }
  std::shared_ptr<DigitsOnly> digits = std::make_shared<DigitsOnly>();
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<Months> months = std::make_shared<Months>();
  std::shared_ptr<Label> title;
  std::shared_ptr<TextField> field;
  std::shared_ptr<Button> submit;
  std::shared_ptr<TableView> table;
  std::shared_ptr<PickerView> picker;
  std::vector<std::string> submitted;
  int cancels = 0;
};

// Every test starts with a plain host window and the screen presented over it inside a navigation
// controller, already drawn.
class GtkDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PELORA_REQUIRE_GTK();
    host = std::make_shared<ViewController>();
    window = showInGtkWindow(host, "host");
    screen = std::make_shared<Screen>();
    navigation = NavigationController::make(screen);
    bool presented = false;
    host->present(navigation, false, [&] { presented = true; });
    // The completion may come on a later turn, so the main loop runs until it has been called.
    ASSERT_TRUE(runUntil([&] { return presented; }));
    // Draws the tree now, so that tests can ask for widgets without waiting for a turn.
    GtkDisplay::shared().sync();
  }
  void TearDown() override {
    window.reset();
    // The host is still null if SetUp ended before making it. A test may also have dismissed the
    // screen itself, in which case this is a second dismissal.
    if (host) host->dismiss(false);
  }
  // The view must not be null, as it is dereferenced; the result can be, as for a view taken out
  // of the tree.
  GtkWidget* widget(const std::shared_ptr<View>& view) { return GtkDisplay::shared().widgetFor(*view); }
  // The button's own signal: GTK 4 has no public way to fake a pointer.
  static void click(GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); }
  // Types one byte at a time, so keys must be ASCII. The caret is read again before each key,
  // because a refused key leaves it where it was and a fixed count would then insert at the wrong
  // place.
  static void typeKeys(GtkWidget* entry, const std::string& keys) {
    for (char c : keys) {
      int position = gtk_editable_get_position(GTK_EDITABLE(entry));
      gtk_editable_insert_text(GTK_EDITABLE(entry), std::string(1, c).c_str(), 1, &position);
    }
  }

  std::shared_ptr<ViewController> host;
  std::shared_ptr<GtkWindowHandle> window;
  std::shared_ptr<Screen> screen;
  std::shared_ptr<NavigationController> navigation;
};

TEST_F(GtkDisplayTest, PresentedScreenGetsItsOwnWindowWithTheTreeAsWidgets) {
  // The host's window and the presented one.
  ASSERT_EQ(GtkDisplay::shared().windows().size(), 2u);
  // The navigation controller is what was presented; the screen inside it is looked up and gives
  // the same window.
  GtkWindow* sheet = GtkDisplay::shared().windowFor(*screen);
  ASSERT_TRUE(sheet);
  EXPECT_STREQ(gtk_window_get_title(sheet), "Card");
  EXPECT_TRUE(gtk_window_get_modal(sheet));
  ASSERT_TRUE(GTK_IS_LABEL(widget(screen->title)));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(screen->title))), "Enter the code");
  ASSERT_TRUE(GTK_IS_ENTRY(widget(screen->field)));
  EXPECT_STREQ(gtk_entry_get_placeholder_text(GTK_ENTRY(widget(screen->field))), "Code");
  ASSERT_TRUE(GTK_IS_BUTTON(widget(screen->submit)));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget(screen->submit))), "Submit");

  // Changes to the tree show after the next turn.
  screen->title->setText(std::string("Enter the new code"));
  screen->submit->setEnabled(false);
  screen->title->setHidden(true);
  // An empty task gives the main queue a turn. There is no call to sync here on purpose: the
  // changes must be drawn by the turn itself.
  MainQueue::shared().post([] {});
  // The condition never holds, so this simply runs the main loop for 50 ms.
  runUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(screen->title))), "Enter the new code");
  EXPECT_FALSE(gtk_widget_get_visible(widget(screen->title)));
  EXPECT_FALSE(gtk_widget_get_sensitive(widget(screen->submit)));

  // Dismissal closes the window.
  bool gone = false;
  host->dismiss(false, [&] { gone = true; });
  ASSERT_TRUE(runUntil([&] { return gone; }));
  EXPECT_EQ(GtkDisplay::shared().windows().size(), 1u);
  EXPECT_FALSE(GtkDisplay::shared().windowFor(*screen));
}

TEST_F(GtkDisplayTest, AChangeRedrawsOnlyTheViewsItTouched) {
  using Drawn = std::vector<const View*>;
  screen->title->setText(std::string("Enter the code again"));
  GtkDisplay::shared().sync();
  // SetUp has already drawn the whole tree, so a list of just the label shows that it does not add
  // up over syncs.
  EXPECT_EQ(GtkDisplay::shared().viewsDrawnBySync(), (Drawn{screen->title.get()}));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(widget(screen->title))), "Enter the code again");

  // Turns with no change draw nothing.
  MainQueue::shared().post([] {});
  runUntil([] { return false; }, std::chrono::milliseconds(50));
  // The label is still the answer: idle turns neither add to the list nor empty it.
  EXPECT_EQ(GtkDisplay::shared().viewsDrawnBySync(), (Drawn{screen->title.get()}));

  // A view added to the stack: the stack places it, the new view is drawn; its siblings are left alone.
  auto note = std::make_shared<Label>("Sent by text message");
  auto stack = screen->title->superview();
  stack->addSubview(note);
  GtkDisplay::shared().sync();
  auto drawn = GtkDisplay::shared().viewsDrawnBySync();
  // Both lists are sorted by address, so the comparison does not depend on the order of drawing.
  std::sort(drawn.begin(), drawn.end());
  Drawn expected{stack.get(), note.get()};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(drawn, expected);
  ASSERT_TRUE(GTK_IS_LABEL(widget(note)));
  EXPECT_EQ(gtk_widget_get_parent(widget(note)), widget(stack));
  EXPECT_EQ(gtk_widget_get_prev_sibling(widget(note)), widget(screen->picker));

  // Removed, its widget goes.
  note->removeFromSuperview();
  GtkDisplay::shared().sync();
  // The test still holds the label itself, so this asks about a live view that has no widget any
  // more.
  EXPECT_FALSE(widget(note));
}

TEST_F(GtkDisplayTest, TypingGoesThroughTheFieldsDelegateAndClicksReachTheAction) {
  GtkWidget* entry = widget(screen->field);
  ASSERT_TRUE(entry);
  // Traced: "1" and "2" go in, "a" is no digit, "3" and "4" go in, and "5" would make five
  // characters. Six keys, six questions to the delegate, four accepted.
  typeKeys(entry, "12a345");
  EXPECT_EQ(screen->field->text(), "1234");  // the letter and the fifth digit refused
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "1234");
  EXPECT_EQ(screen->digits->asked, 6);
  EXPECT_TRUE(screen->field->isFirstResponder());
  EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(entry)), 4);

  // A deletion in the middle, then a key at the caret.
  gtk_editable_delete_text(GTK_EDITABLE(entry), 1, 2);
  // The range from 1 up to 2 held the "2" of "1234"; the caret stays where the deletion was, at 1.
  EXPECT_EQ(screen->field->text(), "134");
  EXPECT_EQ(screen->field->caretPosition(), 1u);
  int position = 1;
  // GTK takes the place to insert from position and writes back the place after the new text: "9"
  // goes in at 1, giving "1934", and position becomes 2.
  gtk_editable_insert_text(GTK_EDITABLE(entry), "9", 1, &position);
  EXPECT_EQ(screen->field->text(), "1934");
  EXPECT_EQ(position, 2);

  // The signal an entry emits when Return is pressed in it; it has to arrive as shouldReturn.
  g_signal_emit_by_name(entry, "activate");
  EXPECT_EQ(screen->digits->returns, 1);

  click(widget(screen->submit));
  EXPECT_EQ(screen->submitted, std::vector<std::string>{"1934"});
  screen->submit->setEnabled(false);
  GtkDisplay::shared().sync();
  EXPECT_FALSE(gtk_widget_get_sensitive(widget(screen->submit)));
  // Emitting a signal by name does not look at whether the widget is sensitive, so this click gets
  // past GTK and the refusal has to come from the button's own action path.
  click(widget(screen->submit));  // even when clicked, a disabled button does nothing
  EXPECT_EQ(screen->submitted.size(), 1u);
}

TEST_F(GtkDisplayTest, RowsPickerBarButtonAndAlert) {
  // The list box is searched for inside the table's widget, which need not be the list box itself.
  GtkWidget* list = testsupport::findWidget(widget(screen->table), [](GtkWidget* w) { return GTK_IS_LIST_BOX(w); });
  ASSERT_TRUE(list);
  // Header "Cards", rows 0.0 and 0.1, header "Other", row 1.0.
  GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 4);
  ASSERT_TRUE(row);
  // Index 4 counts headers as rows of the list box: "Cards" 0, its rows 1 and 2, "Other" 3, then
  // its first row at 4, which must come back as section 1, row 0.
  g_signal_emit_by_name(list, "row-activated", row);
  GtkListBoxRow* header = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0);
  g_signal_emit_by_name(list, "row-activated", header);  // a header is no row
  ASSERT_EQ(screen->rows->chosen.size(), 1u);
  EXPECT_EQ(screen->rows->chosen[0], (IndexPath{1, 0}));

  GtkWidget* drop = gtk_widget_get_first_child(widget(screen->picker));
  ASSERT_TRUE(GTK_IS_DROP_DOWN(drop));
  // The picker's own drop-down has no heading entry, so item 4 is row 4, titled "5".
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop), 4);
  EXPECT_EQ(screen->months->picked, std::vector<int>{4});
  EXPECT_EQ(screen->picker->selectedRow(0), 4);

  // The bar's Cancel is the window's header-bar button.
  GtkWindow* sheet = GtkDisplay::shared().windowFor(*screen);
  GtkWidget* bar = gtk_window_get_titlebar(sheet);
  ASSERT_TRUE(GTK_IS_HEADER_BAR(bar));
  GtkWidget* cancel = nullptr;
  // A std::function rather than auto, because the lambda calls itself by name to go down the
  // widget tree.
  std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      // The label is tested for null before the std::string is made from it; a button that shows a
      // picture has none, and a string can't be built from null.
      if (GTK_IS_BUTTON(c) && gtk_widget_get_visible(c) && gtk_button_get_label(GTK_BUTTON(c)) &&
          std::string(gtk_button_get_label(GTK_BUTTON(c))) == "Cancel")
        cancel = c;
      find(c);
    }
  };
  find(bar);
  ASSERT_TRUE(cancel);
  click(cancel);
  EXPECT_EQ(screen->cancels, 1);

  // An alert over the screen: a window of its own whose buttons tap the actions.
  auto alert = AlertController::make(std::string("Leave?"), std::string("The payment stops."));
  int left = 0;
  alert->addAction(std::make_shared<AlertAction>("Stay", AlertAction::Style::cancel));
  alert->addAction(std::make_shared<AlertAction>("Leave", AlertAction::Style::destructive, [&](AlertAction&) { ++left; }));
  bool shown = false;
  // Presented from the navigation controller, since the host is already presenting that one.
  navigation->present(alert, false, [&] { shown = true; });
  ASSERT_TRUE(runUntil([&] { return shown; }));
  GtkWindow* alertWindow = GtkDisplay::shared().windowFor(*alert);
  ASSERT_TRUE(alertWindow);
  GtkWidget* leave = nullptr;
  cancel = nullptr;
  std::function<void(GtkWidget*)> findLeave = [&](GtkWidget* w) {
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_BUTTON(c) && gtk_button_get_label(GTK_BUTTON(c)) &&
          std::string(gtk_button_get_label(GTK_BUTTON(c))) == "Leave")
        leave = c;
      findLeave(c);
    }
  };
  findLeave(GTK_WIDGET(alertWindow));
  ASSERT_TRUE(leave);
  // The alert's header holds no buttons that do nothing.
  EXPECT_FALSE(testsupport::findWidget(gtk_window_get_titlebar(alertWindow),
                                       [](GtkWidget* w) { return GTK_IS_BUTTON(w) && gtk_widget_get_visible(w); }));
  click(leave);
  // The action may run after the click has returned, so the loop runs until it has. The count must
  // be exactly one.
  ASSERT_TRUE(runUntil([&] { return left == 1; }));
  EXPECT_FALSE(GtkDisplay::shared().windowFor(*alert));
}

// The navigation bar's colours as the kit sets them: its background colour (what the web pages' toolbar sets), else
// its bar tint, fills the header bar; a bar button's tint (else the bar's) colours its title.
TEST_F(GtkDisplayTest, NavigationBarColoursAreDrawn) {
  struct Case {
    const char* name;
    // barButtonTint is set on the bar and itemTint on the Cancel button. The first case leaves the
    // button without a tint, so its title takes the bar's; the second gives the button its own.
    std::optional<Color> background, barTint, itemTint, barButtonTint;
    Color expectedFill, expectedText;
  } cases[] = {
      {"background", Color(0.8, 0.1, 0.1, 1), std::nullopt, std::nullopt, Color(0.1, 0.1, 0.9, 1),
       Color(0.8, 0.1, 0.1, 1), Color(0.1, 0.1, 0.9, 1)},
      {"bar tint", std::nullopt, Color(0.1, 0.6, 0.1, 1), Color(0.9, 0.1, 0.9, 1), std::nullopt,
       Color(0.1, 0.6, 0.1, 1), Color(0.9, 0.1, 0.9, 1)},
  };
  GtkWindow* sheet = GtkDisplay::shared().windowFor(*screen);
  ASSERT_TRUE(sheet);
  GtkWidget* bar = gtk_window_get_titlebar(sheet);
  ASSERT_TRUE(bar);
  // Pixels are stored blue, green, red, so red is byte 2. A channel may differ by less than 40 of
  // 255: for 0.8, which is 204, values from 165 to 243 pass, and 0.1 is far outside.
  auto near = [](const guchar* bgra, const Color& c) {
    auto close = [](guchar v, double want) { return std::abs(v - want * 255) < 40; };
    return close(bgra[2], c.r()) && close(bgra[1], c.g()) && close(bgra[0], c.b());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one screen, so all four colours are set each time; the empty ones clear what
    // the case before left.
    navigation->navigationBar()->setBackgroundColor(c.background);
    navigation->navigationBar()->setBarTintColor(c.barTint);
    navigation->navigationBar()->setTintColor(c.barButtonTint);
    screen->navigationItem().rightBarButtonItem->setTintColor(c.itemTint);
    GtkDisplay::shared().sync();
    ASSERT_TRUE(waitForPaintedFrame(sheet, std::chrono::milliseconds(5000)));
    auto drawn = testsupport::renderWidget(bar);
    ASSERT_FALSE(drawn.empty());
    // Sampled three pixels from the left edge at mid height, away from the title and the Cancel
    // button, to see the fill alone.
    EXPECT_TRUE(near(drawn.at(3, drawn.height / 2), c.expectedFill));
    GtkWidget* cancel = findButtonLabelled(bar, "Cancel");
    ASSERT_TRUE(cancel);
    auto button = testsupport::renderWidget(cancel);
    // Text edges blend with the background, so one pixel close to the tint is enough, and both
    // loops stop at the first.
    bool tinted = false;
    for (int y = 0; y < button.height && !tinted; ++y)
      for (int x = 0; x < button.width && !tinted; ++x) tinted = near(button.at(x, y), c.expectedText);
    EXPECT_TRUE(tinted) << "no pixel of the Cancel title has the tint";
  }
}

}  // namespace
}  // namespace pelora::platform
