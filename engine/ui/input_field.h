// A field the user types into: a tap gives it the keyboard, the typed characters show in its
// Text with a caret, Enter (or a tap elsewhere, or Tab) ends the edit and reports the text,
// Escape gives the text before the edit back.
//
// For number fields, only what can make a number is taken (digits, one decimal point, a
// comma read as the point, a minus sign first), and the end of the edit reports a float; a
// text that is no number (empty, "-", ".") reports nothing and the field shows what it had.
// The owner may write the field's text at any time (set_text_without_notify) to show the
// value it kept after clamping.
#pragma once
#include <string>

#include "engine/core/event_list.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/widgets.h"

namespace sv::ui {

enum class ContentType { standard, decimal_number, integer_number };

class InputField : public Selectable, public PointerClickHandler, public KeyboardReceiver {
 public:
  Ref<Text> text_component;  // shows the text (and the caret while editing)
  ContentType content_type = ContentType::standard;
  int character_limit = 0;   // 0: no limit
  EventList on_end_edit;     // the text (a float for number fields) when an edit ends

  const std::string& text() const { return text_; }
  void set_text(std::string t);                  // as if typed and submitted
  void set_text_without_notify(std::string t);   // shows it; reports nothing
  bool is_focused() const { return keyboard_focus() == this; }
  void activate();    // takes the keyboard (does nothing unless interactable)
  void deactivate();  // ends the edit as Enter does

  void on_pointer_click(PointerEvent& e) override;
  Node& keyboard_node() override { return node(); }
  void on_keystroke(const Keystroke& k) override;
  void on_focus_lost() override;
  void start() override { show(); }
  void on_disable() override;
  void on_destroy() override;

 private:
  friend void register_input_field_type();
  // Filters typed characters in place, for a text that reads `before` so far.
  void accepts(std::string& text, const std::string& before) const;
  void submit();
  void show();
  std::string text_;
  std::string before_;  // the text when the edit began, for Escape
};

void register_input_field_type();

}  // namespace sv::ui

namespace sv {
SV_UI_ENUM_CODEC(ui::ContentType, {ui::ContentType::standard, "Standard"},
                 {ui::ContentType::decimal_number, "DecimalNumber"}, {ui::ContentType::integer_number, "IntegerNumber"})
}  // namespace sv
