// The script lines that open the catalogue from the main menu and pick a product: the
// group at `group` of the top level, then the item at `index` of that group, each tap given
// the 0.3 s the browser's page animation takes.
//
//   run(pick_product(2, 0) + "look 0 2.5 2.5\nwait 3\n");   // the first awning, placed
#pragma once
#include <string>

namespace sv::test {

inline std::string pick_product(int group, int index) {
  const std::string level = "tap Canvas/CategoriesMenu/Viewport/CategoriesParent/Categorie[";
  return "tap Canvas/MainMenu/CatalogueButton\nwait 0.3\n" + level + std::to_string(group) + "]\nwait 0.3\n" + level +
         std::to_string(index) + "]\n";
}

}  // namespace sv::test
