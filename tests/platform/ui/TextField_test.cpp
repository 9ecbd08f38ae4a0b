/*
 * Drives a text field as a user and as program code would, and checks its text, caret, focus,
 * delegate questions and change events. User edits make the field ask shouldChange with a range
 * and a replacement before it alters anything, while setText goes straight in with no question and
 * no event. Ranges are a start and a length in code points. Focus is shared between views, so the
 * fixture ends editing after each test. The last part checks that old text passes through the
 * secret release hook.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "PeloraLinquoSDK/jose/SecretBytesTesting.h"
#include "platform/ui/TextField.h"
#include "platform/ui/UIDriver.h"

namespace pelora::platform {
namespace {

// Records every question and can rewrite the text itself, like a formatting field does.
class RecordingDelegate : public TextFieldDelegate {
 public:
  struct Call {
    TextRange range;
    std::string replacement;
  };
  // Logs the question before answering it, so refused edits appear in calls too. When rewrite is
  // set, its answer replaces allow.
  bool shouldChange(TextField& field, TextRange range, const std::string& replacement) override {
    calls.push_back({range, replacement});
    if (rewrite) return rewrite(field, range, replacement);
    return allow;
  }
  bool shouldReturn(TextField&) override {
    ++returns;
    return false;
  }
  void didBeginEditing(TextField&) override { ++began; }
  void didEndEditing(TextField&) override { ++ended; }

  bool allow = true;
  // Empty by default. A rewriter that sets the text itself must return false, or the field would
  // apply the plain edit as well.
  std::function<bool(TextField&, TextRange, const std::string&)> rewrite;
  std::vector<Call> calls;
  int returns = 0, began = 0, ended = 0;
};

class TextFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    field = std::make_shared<TextField>();
    delegate = std::make_shared<RecordingDelegate>();
    field->setDelegate(delegate);
    field->addTarget(ControlEvent::editingChanged, [this](Control&) { ++changed; });
  }
  // Ends editing while the fixture still holds the field and its delegate, so no focus is left
  // over for the next test.
  void TearDown() override { UIDriver::endEditing(); }

  std::shared_ptr<TextField> field;
  std::shared_ptr<RecordingDelegate> delegate;
  int changed = 0;
};

TEST_F(TextFieldTest, TextIsNeverAbsentAndCodeChangesFireNothing) {
  EXPECT_EQ(field->text(), "");
  field->setText("4111");
  EXPECT_EQ(field->caretPosition(), 4u);
  // An absent value is stored as the empty string, and the caret returns to 0 with it.
  field->setText(std::nullopt);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(field->caretPosition(), 0u);
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(TextFieldTest, TypingAsksTheDelegateKeyByKey) {
  ASSERT_TRUE(UIDriver::typeText(field, "41"));
  EXPECT_EQ(field->text(), "41");
  ASSERT_EQ(delegate->calls.size(), 2u);
  // An insertion is a range of length 0 at the caret: {0, 0} for the "4", then {1, 0} for the "1".
  EXPECT_EQ(delegate->calls[0].range, (TextRange{0, 0}));
  EXPECT_EQ(delegate->calls[0].replacement, "4");
  EXPECT_EQ(delegate->calls[1].range, (TextRange{1, 0}));
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(field->isFirstResponder());
  // Two keys but one beginning: only the first key finds the field without focus.
  EXPECT_EQ(delegate->began, 1);

  delegate->allow = false;
  UIDriver::typeText(field, "x");
  EXPECT_EQ(field->text(), "41");
  EXPECT_EQ(field->caretPosition(), 2u);
  EXPECT_EQ(changed, 2);  // a refused key fires nothing
}

TEST_F(TextFieldTest, CaretEditsInCodePoints) {
  field->setText("a\xC3\xA9\xE2\x82\xAC");  // a, e-acute, euro sign: 3 characters, 6 bytes
  EXPECT_EQ(field->caretPosition(), 3u);

  struct Case {
    const char* name;
    size_t caret;
    std::function<void()> act;
    std::string text;
    size_t caretAfter;
    TextRange askedRange;
  };
  const std::string start = "a\xC3\xA9\xE2\x82\xAC";
  // Backspace at caret 3 asks about {2, 1}, the code point before the caret, and takes out all
  // three bytes of the euro sign. Caret 99 becomes 3, so the "!" is asked about at {3, 0} and
  // leaves the caret at 4.
  std::vector<Case> cases = {
      {"insert in the middle", 1, [&] { UIDriver::typeText(field, "Z"); }, "aZ\xC3\xA9\xE2\x82\xAC", 2, {1, 0}},
      {"backspace removes one code point", 3, [&] { UIDriver::backspace(field); }, "a\xC3\xA9", 2, {2, 1}},
      {"backspace in the middle", 2, [&] { UIDriver::backspace(field); }, "a\xE2\x82\xAC", 1, {1, 1}},
      {"caret past the end is clamped", 99, [&] { UIDriver::typeText(field, "!"); }, start + "!", 4, {3, 0}},
      {"paste is one change", 0, [&] { UIDriver::paste(field, "12"); }, "12" + start, 2, {0, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one field, so text and log start afresh each time. The caret is set after
    // the text because setText moves it to the end.
    field->setText(start);
    delegate->calls.clear();
    UIDriver::setCaret(field, c.caret);
    EXPECT_LE(field->caretPosition(), 3u);
    c.act();
    EXPECT_EQ(field->text(), c.text);
    EXPECT_EQ(field->caretPosition(), c.caretAfter);
    ASSERT_EQ(delegate->calls.size(), 1u);
    EXPECT_EQ(delegate->calls[0].range, c.askedRange);
  }
}

// With nothing before the caret there is no edit to ask about, so a delegate never sees an empty
// deletion.
TEST_F(TextFieldTest, BackspaceAtTheStartAsksNothing) {
  field->setText("12");
  UIDriver::setCaret(field, 0);
  UIDriver::backspace(field);
  EXPECT_EQ(field->text(), "12");
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(TextFieldTest, SelectionIsReplacedAndClampedToTheText) {
  field->setText("123456");
  field->setSelectedRange({4, 10});
  // Only two characters follow position 4, so the length 10 is cut to 2. Typing then replaces
  // "56".
  EXPECT_EQ(field->selectedRange(), (TextRange{4, 2}));
  UIDriver::typeText(field, "x");
  EXPECT_EQ(field->text(), "1234x");
  field->setSelectedRange({1, 2});
  // With a selection, backspace removes just the selected "23" and not the character before it.
  UIDriver::backspace(field);
  EXPECT_EQ(field->text(), "14x");
  EXPECT_EQ(delegate->calls.back().range, (TextRange{1, 2}));
  EXPECT_EQ(delegate->calls.back().replacement, "");
}

TEST_F(TextFieldTest, DelegateThatRewritesTheTextKeepsTheCaretInside) {
  // A formatter that takes over: sets the text itself and refuses the plain edit.
  delegate->rewrite = [](TextField& f, TextRange range, const std::string& replacement) {
    // The field still holds the old text while it asks, so the edit has to be worked out here.
    std::string next = utf8::replace(f.text(), range, replacement);
    if (next.size() == 4) next += " ";
    f.setText(next);
    return false;
  };
  // The fourth key makes "4111", which the formatter extends to "4111 ". setText leaves the caret
  // at 5, behind the space, so the fifth key lands there and gives "4111 1" with the caret at 6.
  UIDriver::typeText(field, "41111");
  EXPECT_EQ(field->text(), "4111 1");
  EXPECT_EQ(field->caretPosition(), 6u);
  // The plain edits were refused and setText fires nothing, so no change event is seen.
  EXPECT_EQ(changed, 0);
}

TEST_F(TextFieldTest, FocusReturnAndEndEditing) {
  auto other = std::make_shared<TextField>();
  UIDriver::typeText(field, "1");
  EXPECT_FALSE(UIDriver::pressReturn(field));
  EXPECT_EQ(delegate->returns, 1);
  EXPECT_TRUE(UIDriver::tap(other));  // focus moves: the first field ends editing
  EXPECT_EQ(delegate->ended, 1);
  EXPECT_FALSE(field->isEditing());
  EXPECT_TRUE(other->isEditing());
  // Takes no field: it ends editing wherever the focus is, here in the second field.
  UIDriver::endEditing();
  EXPECT_FALSE(other->isFirstResponder());
  EXPECT_EQ(View::currentFirstResponder(), nullptr);
}

TEST_F(TextFieldTest, HiddenOrDisabledFieldsTakeNoTyping) {
  auto parent = View::make();
  parent->addSubview(field);
  parent->setHidden(true);
  // The field itself is not hidden; a hidden ancestor is enough to refuse typing.
  EXPECT_FALSE(UIDriver::typeText(field, "1"));
  parent->setHidden(false);
  field->setEnabled(false);
  EXPECT_FALSE(UIDriver::typeText(field, "1"));
  EXPECT_EQ(field->text(), "");
}

TEST_F(TextFieldTest, RemovingAFocusedFieldEndsItsEditing) {
  auto parent = View::make();
  parent->addSubview(field);
  UIDriver::typeText(field, "1");
  field->removeFromSuperview();
  // Leaving the view tree must report the end of editing just as a move of focus does, and only
  // once.
  EXPECT_EQ(delegate->ended, 1);
  EXPECT_FALSE(field->isFirstResponder());
}

// Positions count code points, so {1, 1} picks both bytes of the e-acute. Ranges past the end are
// clamped: {2, 10} stops after "c", and replacing at {5, 1} in a text of three appends.
TEST(Utf8, CountsAndSlices) {
  EXPECT_EQ(utf8::length(""), 0u);
  EXPECT_EQ(utf8::length("\xF0\x9F\x92\xB3x"), 2u);  // a 4-byte character
  EXPECT_EQ(utf8::length("\xFF\xC3"), 2u);           // stray bytes count one each
  EXPECT_EQ(utf8::substring("a\xC3\xA9z", {1, 1}), "\xC3\xA9");
  EXPECT_EQ(utf8::substring("abc", {2, 10}), "c");
  EXPECT_EQ(utf8::replace("abc", {5, 1}, "d"), "abcd");
}

// The hook function has no context argument, so it collects into a global, which the test clears
// before each step it watches.
std::vector<std::string> gWiped;
void recordWiped(const std::uint8_t* block, std::size_t size) {
  // Copies the bytes by size, since the block need not end in a zero and its contents do not last.
  gWiped.emplace_back(reinterpret_cast<const char*>(block), size);
}
bool wipedStartingWith(const std::string& text) {
  // Matches the start only, because a released block may be longer than the text it held.
  return std::any_of(gWiped.begin(), gWiped.end(), [&](const std::string& b) { return b.rfind(text, 0) == 0; });
}

// What a person types may be a card number: no edit, no setText and no release leaves the old text unwiped.
TEST_F(TextFieldTest, OldTextGoesThroughTheWipeOnEveryChange) {
  setSecretReleaseHookForTesting(recordWiped);
  struct Case {
    const char* what;
    std::function<void(TextField&)> change;
  } cases[] = {
      {"typed key", [](TextField& f) { f.insertText("9"); }},
      {"backspace", [](TextField& f) { f.deleteBackward(); }},
      {"set from code", [](TextField& f) { f.setText("1"); }},
      {"cleared", [](TextField& f) { f.setText(std::nullopt); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto box = std::make_shared<TextField>();
    box->setText("4917 0000 1111 2222");
    // Cleared after the text is set, so only blocks released by the change itself are counted.
    gWiped.clear();
    c.change(*box);
    EXPECT_TRUE(wipedStartingWith("4917 0000 1111 2222"));
  }
  gWiped.clear();
  {
    auto box = std::make_shared<TextField>();
    ASSERT_TRUE(UIDriver::typeText(box, "737"));
  }
  // Typing may already have released "7" and "73", so the full text is looked for. It also shows
  // that having the focus does not keep the field alive.
  EXPECT_TRUE(wipedStartingWith("737"));
  // The hook stays installed until replaced, so it is taken out before other tests run.
  setSecretReleaseHookForTesting(nullptr);
}

}  // namespace
}  // namespace pelora::platform
