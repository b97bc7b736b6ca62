// A test double of the bundle workers, installed behind their seam (BundleWorkers) by
// fake_bundles(): the node life of the real ones (a top-level node named after the folder
// address, work at start, exactly one callback, node gone at the next update), answering
// from a table instead of a cache.
#pragma once
#include <set>
#include <string>
#include <vector>

namespace sv::app {

namespace cattest {

struct FakeBundles {
  std::set<std::string> cached;        // bundle names the cache holds
  std::set<std::string> failing;       // bundle names whose download fails
  std::set<std::string> checkFailing;  // bundle names whose check itself fails
  std::set<std::string> silent;        // bundle names whose check never answers; name + "_load":
                                       // whose download never answers
  std::vector<std::string> calls;      // "check <url>|<bundle>|<asset>|<id>", "load ...|<downloadOnly>"
  int live = 0;                        // requests made and not yet answered
  int maxLive = 0;                     // most of them at once
  int liveLoads = 0, maxLiveLoads = 0;  // the same for downloads alone

  void reset() { *this = FakeBundles{}; }
};

FakeBundles& fake_bundles();

}  // namespace cattest

}  // namespace sv::app
