// A test double of the bundle loader, installed behind the workers' seam (BundleWorkers) by
// fake_loader(): the node life of AssetLoader (a top-level node named after the folder
// address, work at start, one callback, node gone at the next update). A loaded model is a fresh top-level node named after the id, put away
// from the origin so that placing it shows.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace sv::app {

namespace wstest {

struct FakeLoader {
  std::set<std::string> failing;   // bundle names that fail to load
  std::vector<std::string> calls;  // "<url>|<bundle>|<asset>|<id>|<downloadOnly>"

  void reset() { *this = FakeLoader{}; }
};

FakeLoader& fake_loader();

}  // namespace wstest

}  // namespace sv::app
