/*
 * Carries one JSON POST from Post() through start() to Send(), which waits for the outcome and
 * ends in Finish() or Error(). Both endings call their handler first and destroy the node after
 * it.
 */
#include "app/catalogue/ServerPost.h"

#include "app/catalogue/request_outcome.h"
#include "engine/core/log.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"

namespace sv::app {

ServerPost* ServerPost::Post(const std::string& url, const std::string& json, ResultHandler rHandler,
                             ErrorHandler eHandler) {
  sv::Scene* scene = catalogue_detail::RequestScene("ServerPost.Post", eHandler);
  if (!scene) return nullptr;
  sv::Node& node = scene->create_node("POST");
  ServerPost& post = node.add_component<ServerPost>();
  post.url = url;
  // The component keeps its own copy because the body is sent only from start(), when the caller's
  // string may be gone.
  post.json = json;
  post.mResult = std::move(rHandler);
  post.mError = std::move(eHandler);
  return &post;
}

void ServerPost::start() { sv::start_routine(*this, Send()); }

sv::Routine ServerPost::Send() {
  sv::log_info(url);
  sv::Async<catalogue_detail::RequestOutcome> done;
  request_ = sv::net::HttpRequest::post_json(url, json, catalogue_detail::CompleteInto(done));
  co_await done;
  // Dropped before Finish() or Error(), whose handler may destroy this component and request_ with
  // it.
  request_ = {};
  if (done.value().ok)
    Finish(done.value().text);
  else
    Error(done.value().text);
}

void ServerPost::Finish(const std::string& result) {
  sv::Ref<sv::Node> node(&this->node());
  if (mResult) mResult(result);
  if (node) sv::destroy_immediate(*node);
}

void ServerPost::Error(const std::string& error) {
  sv::Ref<sv::Node> node(&this->node());
  if (mError) mError(error);
  if (node) sv::destroy_immediate(*node);
}

void ServerPost::reflect(sv::TypeBuilder<ServerPost>&) {
}

}  // namespace sv::app
