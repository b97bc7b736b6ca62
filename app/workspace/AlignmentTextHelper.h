// AlignmentTextHelper: when enabled, tells the user which surface to look for: the wall
// text for a "vertical" item, the floor text for any other.
#pragma once
#include <string>

#include "engine/core/component.h"
#include "engine/ui/fwd.h"

namespace sv::ui {
}

namespace sv::app {

class AlignmentTextHelper : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<AlignmentTextHelper>& t);
  // Authored.
  sv::Ref<sv::ui::Text> text;
  std::string verticalString;
  std::string horizontalString;

  void on_enable() override;
};

}  // namespace sv::app
