// Typing into a field: the focus a tap gives and a tap elsewhere takes, what a number field
// lets through, and what the end of an edit reports.
#include "tests/ui/ui_fixture.h"

namespace sv::ui::testing {
namespace {

// A decimal field holding "47.5", with a second box beside it to tap on. Every number the field
// reports at the end of an edit is collected in `reported`.
class InputFieldTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Node& canvas = make_canvas("Canvas");
    field_node = &make_box(canvas, "Latitude", {100, 100, 200, 40});
    Node& label = make_box(*field_node, "Text", {0, 0, 200, 40}, false);
    shown = &label.add_component<Text>();
    // The label covers the whole field. Out of the hit test, it lets a tap land on the field's own
    // box.
    shown->raycast_target = false;
    field = &field_node->add_component<InputField>();
    field->text_component = shown;
    field->content_type = ContentType::decimal_number;
    // Set without notifying, so the value the tests start from is not taken for an edit.
    field->set_text_without_notify("47.5");
    other = &make_box(canvas, "Elsewhere", {400, 100, 100, 40});
    field->on_end_edit.add_listener(this, [this](const Value& v) { reported.push_back(value_as_float(v)); });
  }
  void TearDown() override {
    // The focus is global and would otherwise go on pointing to a field whose scene is about to
    // go.
    set_keyboard_focus(nullptr);
    UiTest::TearDown();
  }
  // Injected input is only queued. The frame that follows delivers it to whichever field has the
  // focus.
  void type(const std::string& s) {
    in.inject_text(s);
    frame();
  }
  void key(Key k) {
    in.inject_key(k);
    frame();
  }
  Node* field_node = nullptr;
  Node* other = nullptr;
  Text* shown = nullptr;
  InputField* field = nullptr;
  std::vector<float> reported;
};

TEST_F(InputFieldTest, ATapGivesTheKeyboardAndEnterReportsTheNumberTyped) {
  type("9");  // nobody has the focus: dropped
  EXPECT_EQ(field->text(), "47.5");
  tap(*field_node);
  EXPECT_TRUE(field->is_focused());
  EXPECT_EQ(keyboard_focus(), field);
  // The caret is added to the label's text only while the field has the focus. `text()` returns
  // the content without it.
  EXPECT_EQ(shown->text, "47.5|");
  // Four presses for the four characters of "47.5". The extra one below must do nothing to an
  // empty text.
  for (int i = 0; i < 4; ++i) key(Key::backspace);
  key(Key::backspace);  // nothing left to delete
  type("-33,9");        // a comma is the decimal point
  EXPECT_EQ(shown->text, "-33.9|");
  key(Key::enter);
  EXPECT_FALSE(field->is_focused());
  EXPECT_EQ(keyboard_focus(), nullptr);
  EXPECT_EQ(shown->text, "-33.9");
  EXPECT_EQ(reported, (std::vector<float>{-33.9f}));
}

TEST_F(InputFieldTest, ANumberFieldTakesOnlyWhatCanMakeANumber) {
  // Characters are judged one by one and the unsuitable ones dropped, so the rest still gets in. A
  // second point goes ("1.2.3" becomes 1.23), a minus counts only at the front ("4-5" becomes 45),
  // and there is no exponent ("1e5" becomes 15).
  struct Case {
    const char* typed;
    const char* kept;
  } cases[] = {
      {"12a3", "123"}, {"1.2.3", "1.23"}, {"4-5", "45"}, {"--7", "-7"}, {"1e5", "15"}, {" 8 ", "8"}, {"19°", "19"},
  };
  for (const Case& c : cases) {
    tap(*field_node);
    // Eight is more than the longest text here, and surplus presses have no effect. All of them
    // are handled in the one frame below.
    for (int i = 0; i < 8; ++i) in.inject_key(Key::backspace);
    frame();
    type(c.typed);
    EXPECT_EQ(field->text(), c.kept) << c.typed;
    key(Key::enter);
  }
}

TEST_F(InputFieldTest, ATextThatIsNoNumberReportsNothingAndTheOldValueStays) {
  // Each of these passes the character filter as the start of a number but is not one itself. It
  // is refused only when the edit ends.
  for (const char* typed : {"", "-", ".", "-."}) {
    tap(*field_node);
    for (int i = 0; i < 8; ++i) in.inject_key(Key::backspace);
    frame();
    type(typed);
    key(Key::enter);
    EXPECT_EQ(field->text(), "47.5") << '"' << typed << '"';
  }
  EXPECT_TRUE(reported.empty());
  // From code as well.
  field->set_text("north");
  EXPECT_EQ(field->text(), "47.5");
  EXPECT_TRUE(reported.empty());
  field->set_text("12");
  // `set_text` reports at once, without focus or Enter, but only a text that is a number.
  EXPECT_EQ(reported, (std::vector<float>{12}));
}

TEST_F(InputFieldTest, ATapElsewhereEndsTheEditBeforeThatTapIsHandledAndEscapeGivesTheOldTextBack) {
  std::vector<std::string> log;
  auto& rec = other->add_component<Recorder>();
  rec.log = &log;
  // Registered under its own key, so it can be removed without touching the fixture's listener.
  field->on_end_edit.add_listener(&log, [&](const Value&) { log.push_back("end edit"); });
  tap(*field_node);
  type("1");
  tap(*other);
  EXPECT_FALSE(field->is_focused());
  // The edit ends before the tap's own events, so a button that reads the field when pressed sees
  // the finished value.
  EXPECT_EQ(log, (std::vector<std::string>{"end edit", "Elsewhere:down", "Elsewhere:up", "Elsewhere:click"}));
  // Typing goes on at the end of the existing text: "47.5" and "1" make 47.51.
  EXPECT_EQ(reported, (std::vector<float>{47.51f}));

  tap(*field_node);
  type("99");
  key(Key::escape);
  EXPECT_FALSE(field->is_focused());
  EXPECT_EQ(shown->text, "47.51");
  // Escape reports nothing. The single entry is still the one from the edit before.
  EXPECT_EQ(reported.size(), 1u);

  // Escape with no field in focus, and the system's back even while one has it, are Back.
  int backs = 0;
  events.on_back = [&] { ++backs; };
  key(Key::escape);
  tap(*field_node);
  key(Key::back);
  EXPECT_EQ(backs, 2);
  EXPECT_TRUE(field->is_focused());
  key(Key::escape);  // the field's
  EXPECT_EQ(backs, 2);

  // A tap on the field itself keeps the focus.
  tap(*field_node);
  tap(*field_node);
  EXPECT_TRUE(field->is_focused());
  // The field is still focused and outlives this function, while the listener writes to the local
  // `log`. Left in place, it could be called during `TearDown` with that vector gone.
  field->on_end_edit.remove_listeners(&log);
}

TEST_F(InputFieldTest, ALimitCountsCharactersAndADisabledFieldDropsItsEdit) {
  field->content_type = ContentType::standard;
  // Counts characters, not bytes: "Züri" is four characters in five bytes and fits.
  field->character_limit = 4;
  field->set_text_without_notify("");
  tap(*field_node);
  type("Zürich");  // ü is two bytes, one character
  EXPECT_EQ(field->text(), "Züri");
  key(Key::backspace);
  EXPECT_EQ(field->text(), "Zür");
  field_node->set_active(false);
  EXPECT_FALSE(field->is_focused());
  EXPECT_EQ(keyboard_focus(), nullptr);
  // An edit cut off by deactivation is dropped, not ended: the text goes back to what it was when
  // the focus came, which was empty.
  EXPECT_EQ(field->text(), "");
  field_node->set_active(true);
  // The node is active again by now, so only the interactable flag can be what keeps the tap from
  // giving the focus.
  field->set_interactable(false);
  tap(*field_node);
  EXPECT_FALSE(field->is_focused());
}

}  // namespace
}  // namespace sv::ui::testing
