/*
 * Runs one GET as the life of a component: Get() only fills the fields, start() launches Send(),
 * and Send() waits for the outcome and passes its text to Finish() or Error(). RequestScene() also
 * serves ServerPost.
 */
#include "app/catalogue/ServerGet.h"

#include "engine/core/log.h"

#include "app/catalogue/request_outcome.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv::app {

namespace catalogue_detail {
// The error handler runs inside this call, so a caller of Get() or Post() can see its handler fire
// before the null comes back.
sv::Scene* RequestScene(const char* who, const std::function<void(const std::string&)>& error) {
  sv::Scene* scene = sv::Scene::active();
  if (!scene) {
    const std::string why = std::string(who) + ": no active scene for the request";
    sv::log_error(why);
    if (error) error(why);
  }
  return scene;
}
}  // namespace catalogue_detail

ServerGet* ServerGet::Get(const std::string& url, ResultHandler rHandler, ErrorHandler eHandler) {
  sv::Scene* scene = catalogue_detail::RequestScene("ServerGet.Get", eHandler);
  if (!scene) return nullptr;
  sv::Node& node = scene->create_node("GET");
  ServerGet& get = node.add_component<ServerGet>();
  get.url = url;
  get.mResult = std::move(rHandler);
  get.mError = std::move(eHandler);
  return &get;
}

void ServerGet::start() { sv::start_routine(*this, Send()); }

sv::Routine ServerGet::Send() {
  sv::Async<catalogue_detail::RequestOutcome> done;
  request_ = sv::net::HttpRequest::get(url, catalogue_detail::CompleteInto(done));
  co_await done;
  request_ = {};  // released before the callbacks, which may end this component
  if (done.value().ok)
    Finish(done.value().text);
  else
    Error(done.value().text);
}

void ServerGet::Finish(const std::string& result) {
  // Taken before the handler runs, since the handler may destroy the node; the reference then
  // tests false and the second destroy is skipped.
  sv::Ref<sv::Node> node(&this->node());
  if (mResult) mResult(result);
  if (node) sv::destroy_immediate(*node);
}

void ServerGet::Error(const std::string& error) {
  sv::Ref<sv::Node> node(&this->node());
  if (mError) mError(error);
  if (node) sv::destroy_immediate(*node);
}

void ServerGet::reflect(sv::TypeBuilder<ServerGet>&) {
}

}  // namespace sv::app
