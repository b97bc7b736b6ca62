#include "engine/ui/input_field.h"

#include <cmath>
#include <cstdlib>

#include "engine/core/registry.h"
#include "engine/platform/input.h"

namespace sv::ui {
namespace {

// Characters, not bytes: a limit of 8 keeps 8 letters whatever their UTF-8 length.
std::size_t characters(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

void drop_last_character(std::string& s) {
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

bool parse_number(const std::string& s, bool integer, float& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
  if (integer && v != std::floor(v)) return false;
  out = static_cast<float>(v);
  return true;
}

}  // namespace

void InputField::set_text_without_notify(std::string t) {
  text_ = std::move(t);
  show();
}

void InputField::set_text(std::string t) {
  accepts(t, {});
  before_ = text_;  // what stays when `t` is no number
  text_ = std::move(t);
  submit();
  show();
}

void InputField::activate() {
  if (!is_interactable() || is_focused()) return;
  before_ = text_;
  set_keyboard_focus(this);
  show();
}

void InputField::deactivate() {
  if (is_focused()) set_keyboard_focus(nullptr);  // ends the edit through on_focus_lost
}

void InputField::on_pointer_click(PointerEvent&) { activate(); }

void InputField::accepts(std::string& t, const std::string& before) const {
  if (content_type == ContentType::standard) {
    std::string kept;
    for (unsigned char c : t)
      if (c >= 0x20 && c != 0x7F) kept += static_cast<char>(c);  // no control characters
    t = kept;
  } else {
    // The number so far and what comes after it must still read as the start of a number.
    std::string kept;
    bool point = before.find('.') != std::string::npos;
    for (char c : t) {
      if (c == ',') c = '.';
      const bool first = kept.empty() && before.empty();
      if (c >= '0' && c <= '9') kept += c;
      else if (c == '-' && first) kept += c;
      else if (c == '.' && content_type == ContentType::decimal_number && !point) kept += c, point = true;
    }
    t = kept;
  }
}

void InputField::on_keystroke(const Keystroke& k) {
  switch (k.key) {
    case Key::text: {
      std::string add = k.text;
      accepts(add, text_);
      for (std::size_t i = 0; i < add.size();) {
        // One whole character at a time, while the limit allows.
        std::size_t len = 1;
        while (i + len < add.size() && (static_cast<unsigned char>(add[i + len]) & 0xC0) == 0x80) ++len;
        if (character_limit > 0 && characters(text_) >= static_cast<std::size_t>(character_limit)) break;
        text_.append(add, i, len);
        i += len;
      }
      break;
    }
    case Key::backspace:
      drop_last_character(text_);
      break;
    case Key::enter:
    case Key::tab:
      deactivate();
      return;
    case Key::back:  // the event system keeps it for the app's Back
      return;
    case Key::escape:
      text_ = before_;
      release_keyboard_focus(this);
      break;
  }
  show();
}

void InputField::on_focus_lost() {
  submit();
  show();
}

void InputField::submit() {
  if (content_type == ContentType::standard) {
    before_ = text_;
    on_end_edit.invoke(Value(text_));
    return;
  }
  float v = 0;
  if (!parse_number(text_, content_type == ContentType::integer_number, v)) {
    text_ = before_;  // not a number: the field keeps what it had
    return;
  }
  before_ = text_;
  on_end_edit.invoke(Value(v));
}

void InputField::on_disable() {
  Selectable::on_disable();
  if (is_focused()) {
    // Going away mid-edit (its panel closed by code): the edit is dropped, not reported.
    text_ = before_;
    release_keyboard_focus(this);
  }
}

void InputField::on_destroy() { release_keyboard_focus(this); }

void InputField::show() {
  if (Text* t = text_component.get()) t->set_text(is_focused() ? text_ + "|" : text_);
}

void register_input_field_type() {
  register_type<InputField>("InputField")
      .field("interactable", &InputField::interactable)
      .field("textComponent", &InputField::text_component)
      .field("contentType", &InputField::content_type)
      .field("characterLimit", &InputField::character_limit)
      .field("text", &InputField::text_)
      .field("onEndEdit", &InputField::on_end_edit)
      .handler("SetText", &InputField::set_text)
      .handler("SetTextWithoutNotify", &InputField::set_text_without_notify)
      .handler("Activate", &InputField::activate)
      .handler("SetInteractable", &InputField::set_interactable);
}

}  // namespace sv::ui
