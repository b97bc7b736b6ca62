// bundle-build: publishes the Blender exports of the product models as the data service's
// bundle folders and manifests.
//
//   bundle-build --exports build/models --out build/service/v7/data [--models content/models] [--stamp FILE]
//
// With --models, exports whose script is gone are dropped (see build_all).
#include <fstream>
#include <iostream>
#include <string>

#include "tools/bundle-build/bundle_folder.h"

int main(int argc, char** argv) {
  std::string exports, out, stamp, models;
  const char* usage = "usage: bundle-build --exports DIR --out DIR [--models DIR] [--stamp FILE]\n";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    bool ok = true;
    if (a == "--exports") ok = next(exports);
    else if (a == "--out") ok = next(out);
    else if (a == "--stamp") ok = next(stamp);
    else if (a == "--models") ok = next(models);
    else ok = false;
    if (!ok) {
      std::cerr << usage;
      return 2;
    }
  }
  if (exports.empty() || out.empty()) {
    std::cerr << usage;
    return 2;
  }
  auto built = sv::bundle_build::build_all(exports, out, &std::cout, models);
  if (!built) {
    std::cerr << "bundle-build: " << built.error().message << "\n";
    return 1;
  }
  std::size_t count = 0;
  for (const auto& f : *built) count += f.bundles.size();
  std::cout << "bundle-build: " << count << " bundles in " << built->size() << " folders\n";
  if (!stamp.empty()) std::ofstream(stamp) << count << "\n";
  return 0;
}
