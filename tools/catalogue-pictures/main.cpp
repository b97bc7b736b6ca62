// catalogue-pictures: the catalogue's item and group pictures, drawn from the product models.
//
//   catalogue-pictures --menu content/menu.json --data build/service/v7/data --out build/resources [--stamp F]
#include <fstream>
#include <iostream>
#include <string>

#include "app/setup/register_all.h"
#include "engine/assets/packaged_resources.h"
#include "engine/assets/files.h"
#include "engine/gfx/png.h"
#include "tools/catalogue-pictures/pictures.h"

// Reads the command line, turns the menu into picture jobs and has them drawn into the output
// folder. Types are registered and the picture decoder is set before models are read, and the
// packaged templates are cleared once drawing ends. A bad command line exits with 2, a failed step
// with 1.
int main(int argc, char** argv) {
  std::string menu, data, out, stamp;
  const char* usage = "usage: catalogue-pictures --menu FILE --data DIR --out DIR [--stamp FILE]\n";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument as the flag's value and moves i past it; a flag that comes last
    // yields false and ends in the usage text.
    auto next = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = a == "--menu" ? next(menu) : a == "--data" ? next(data) : a == "--out" ? next(out)
            : a == "--stamp" ? next(stamp) : false;
    if (!ok) {
      std::cerr << usage;
      return 2;
    }
  }
  if (menu.empty() || data.empty() || out.empty()) {
    std::cerr << usage;
    return 2;
  }
  sv::register_all_types();  // so in-app models and bundle components read as the app reads them
  sv::SetPackagedPictureDecoder([](const std::string& path) { return sv::read_png(path); });
  auto text = sv::read_file_text(menu);
  if (!text) {
    std::cerr << "catalogue-pictures: " << text.error().message << "\n";
    return 1;
  }
  auto jobs = sv::pictures::jobs_from_menu(*text);
  if (!jobs) {
    std::cerr << "catalogue-pictures: " << menu << ": " << jobs.error().message << "\n";
    return 1;
  }
  auto drawn = sv::pictures::render_all(*jobs, data, out, &std::cout);
  // Comes before the result check, so a failed drawing run clears them too.
  sv::ClearPackagedTemplates();
  if (!drawn) {
    std::cerr << "catalogue-pictures: " << drawn.error().message << "\n";
    return 1;
  }
  std::cout << "catalogue-pictures: " << *drawn << " pictures\n";
  // Reached only when every job was drawn, so a failed run leaves the stamp untouched.
  if (!stamp.empty()) std::ofstream(stamp) << *drawn << "\n";
  return 0;
}
