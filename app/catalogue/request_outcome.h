// Shared by ServerGet and ServerPost: a request's outcome as the routine awaits it.
#pragma once
#include <functional>
#include <string>

#include "engine/core/result.h"
#include "engine/net/http.h"
#include "engine/time/routine.h"

namespace sv::app {

namespace catalogue_detail {

struct RequestOutcome {
  bool ok = false;
  std::string text;  // the body, or the error description
};

inline sv::net::CompletionFn CompleteInto(sv::Async<RequestOutcome> done) {
  return [done](sv::Result<sv::net::Response> r) mutable {
    if (r)
      done.complete({true, std::move(r->body)});
    else
      done.complete({false, r.error().message});
  };
}

// Where a request node goes: the current screen. Null, with the reason logged and handed to
// `error`, when no screen is active.
sv::Scene* RequestScene(const char* who, const std::function<void(const std::string&)>& error);

}  // namespace catalogue_detail

}  // namespace sv::app
