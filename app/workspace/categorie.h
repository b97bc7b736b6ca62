// categorie: one picture button of the catalogue browser's grid, made from the packaged
// template "Categorie". It opens a sub-group (mGroup) or selects a product (mItem); exactly
// one of the two is set. Click() is the button's tap binding.
#pragma once
#include <memory>
#include <string>

#include "app/catalogue/records.h"
#include "engine/core/component.h"
#include "engine/render/fwd.h"
#include "engine/ui/fwd.h"

namespace sv::app {

class categorie : public sv::Component {
 public:
  static void reflect(sv::TypeBuilder<categorie>& t);
  // Authored in the template.
  sv::Ref<sv::ui::Text> title;
  sv::Ref<sv::ui::Image> img;

  // Set by the browser; both point into the controller's catalogue tree.
  group* mGroup = nullptr;
  item* mItem = nullptr;

  void SetTitle(std::string text);
  void SetImage(std::shared_ptr<sv::Sprite> image);
  void SetGroup(group* gr);
  void SetItem(item* it);
  void Click();

  // Keeps the tree that mGroup / mItem point into alive as long as the button.
  std::shared_ptr<group> catalogue;

  // What a tap on the built-in product selects, whatever its catalogue entry says.
  static item BuiltInProduct();
};

}  // namespace sv::app
