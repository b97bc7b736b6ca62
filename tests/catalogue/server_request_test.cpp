/*
 * Runs GET and POST requests as scene components against a loopback server and checks which
 * handler is called, how often, and what the server received. A request creates its own node,
 * starts when frames run, reports to one of its two handlers and then destroys the node. The tests
 * therefore advance the world until an answer is counted, and watch the node through a Ref that
 * turns false once it is gone.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app/catalogue/Config.h"
#include "app/catalogue/ServerGet.h"
#include "app/catalogue/ServerManager.h"
#include "app/catalogue/ServerPost.h"
#include "app/catalogue/records.h"
#include "tests/catalogue/catalogue_test_util.h"
#include "tests/catalogue/loopback_server.h"
#include "tests/net/test_server.h"

namespace sv::app {

namespace {

// Collects what the handlers report. The handlers keep a pointer to this object, so it must stay
// in place until the request has answered or its node is gone.
struct Answers {
  std::vector<std::string> results;
  std::vector<std::string> errors;
  ServerGet::ResultHandler result() {
    return [this](const std::string& r) { results.push_back(r); };
  }
  ServerGet::ErrorHandler error() {
    return [this](const std::string& e) { errors.push_back(e); };
  }
  std::size_t count() const { return results.size() + errors.size(); }
};

class ServerRequestTest : public ::testing::Test {
 protected:
  cattest::LoopbackServer server;
  cattest::World world;
  Answers answers;
};

TEST_F(ServerRequestTest, WithoutAnActiveSceneRequestsSayWhyAndSendNothing) {
  { sv::Scene gone; gone.make_active(); }  // the active scene goes away, leaving none
  ASSERT_EQ(sv::Scene::active(), nullptr);
  Answers get, post;
  EXPECT_EQ(ServerGet::Get(server.base() + "echo", get.result(), get.error()), nullptr);
  EXPECT_EQ(ServerPost::Post(server.base() + "echo", "{}", post.result(), post.error()), nullptr);
  EXPECT_EQ(ServerManager::Instance().GetVersion(nullptr, nullptr), nullptr);
  // Frames run again with a scene in place, so a second error call or a request sent late would
  // show in the counts below.
  world.scene.make_active();
  world.run_until([] { return false; }, 0.02f, 10);
  ASSERT_EQ(get.errors.size(), 1u);
  EXPECT_EQ(get.errors[0], "ServerGet.Get: no active scene for the request");
  ASSERT_EQ(post.errors.size(), 1u);
  EXPECT_EQ(post.errors[0], "ServerPost.Post: no active scene for the request");
  EXPECT_TRUE(get.results.empty());
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(ServerRequestTest, GetNotFoundCallsOnlyTheErrorHandlerAndRemovesItsNode) {
  ServerGet& get = *ServerGet::Get(server.base() + "status/404", answers.result(), answers.error());
  sv::Ref<sv::Node> node(&get.node());
  EXPECT_EQ(node->name(), "GET");
  EXPECT_EQ(node->parent(), nullptr);
  EXPECT_TRUE(server.seen().empty()) << "the request starts with the component";
  ASSERT_TRUE(world.run_until([&] { return answers.count() > 0; }));
  EXPECT_FALSE(node) << "destroyed at once after the answer";
  EXPECT_TRUE(answers.results.empty());
  ASSERT_EQ(answers.errors.size(), 1u);
  EXPECT_NE(answers.errors[0].find("404"), std::string::npos) << answers.errors[0];
  EXPECT_NE(answers.errors[0].find("status/404"), std::string::npos) << answers.errors[0];
  // Twenty more frames give a second call of a handler the chance to show itself.
  world.run_until([] { return false; }, 0.02f, 20);
  EXPECT_EQ(answers.count(), 1u);
}

// Both outcomes are run with empty handlers, since calling an empty std::function would throw.
TEST_F(ServerRequestTest, GetWithoutHandlersStillRunsAndRemovesItsNode) {
  sv::Ref<sv::Node> ok(&ServerGet::Get(server.base() + "echo", {}, {})->node());
  sv::Ref<sv::Node> failed(&ServerGet::Get(server.base() + "status/500", {}, {})->node());
  ASSERT_TRUE(world.run_until([&] { return !ok && !failed; }));
  EXPECT_EQ(server.seen().size(), 2u);
}

TEST_F(ServerRequestTest, GetOfAnUnreachableServiceReportsTheNetworkError) {
  ServerGet::Get("http://127.0.0.1:" + std::to_string(svtest::unused_port()) + "/x", answers.result(),
                 answers.error());
  ASSERT_TRUE(world.run_until([&] { return answers.count() > 0; }));
  EXPECT_TRUE(answers.results.empty());
  ASSERT_EQ(answers.errors.size(), 1u);
  EXPECT_FALSE(answers.errors[0].empty());
}

// The server accepts the request but gives no answer, so the request is certainly still open when
// its node is destroyed. Handlers often point into objects that go away with the scene, hence
// neither may be called afterwards.
TEST_F(ServerRequestTest, NodeDestroyedBeforeTheAnswerCallsNeitherHandler) {
  svtest::SilentServer silent;
  ServerGet& get = *ServerGet::Get("http://127.0.0.1:" + std::to_string(silent.port()) + "/x", answers.result(),
                                  answers.error());
  sv::Ref<sv::Node> node(&get.node());
  world.run_until([] { return false; }, 0.02f, 5);  // started and in flight
  ASSERT_TRUE(node);
  sv::destroy(*node);
  world.run_until([] { return false; }, 0.02f, 50);
  EXPECT_FALSE(node);
  EXPECT_EQ(answers.count(), 0u);
}

// The manager takes the address from Config, so the base has to be set before the call; the server
// then sees the path /v7/.
TEST_F(ServerRequestTest, ManagerAsksForTheVersionAtTheVersionAddress) {
  ASSERT_TRUE(Config::SetBaseAddress(server.base()));
  server.answer_version(200, R"({"version": 4})");
  ServerManager::Instance().GetVersion(answers.result(), answers.error());
  ASSERT_TRUE(world.run_until([&] { return answers.count() > 0; }));
  ASSERT_EQ(answers.results.size(), 1u);
  auto v = Version::Parse(answers.results[0]);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->version, 4);
  EXPECT_EQ(server.seen().at(0).path, "/v7/");
  EXPECT_EQ(&ServerManager::Instance(), &ServerManager::Instance());
}

TEST_F(ServerRequestTest, PostSendsTheJsonAsUtf8WithTheJsonContentType) {
  struct Case {
    std::string json;
  };
  // The empty text must still go out as a POST with a Content-Length of 0. In the other one the
  // length counts bytes, not characters: the name has 9 letters, three of them accented, and takes
  // 12 bytes in UTF-8.
  for (const Case& c : {Case{""}, Case{R"({"name":"Árnyékoló","n":[1,2]})"}}) {
    sv::LogCapture log;
    Answers a;
    ServerPost& post = *ServerPost::Post(server.base() + "echo", c.json, a.result(), a.error());
    sv::Ref<sv::Node> node(&post.node());
    EXPECT_EQ(node->name(), "POST");
    ASSERT_TRUE(world.run_until([&] { return a.count() > 0; }));
    EXPECT_FALSE(node);
    ASSERT_EQ(a.results, std::vector<std::string>{c.json});
    EXPECT_TRUE(a.errors.empty());
    const cattest::SeenRequest seen = server.seen().back();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.content_type, "application/json");
    EXPECT_EQ(seen.content_length, std::to_string(c.json.size()));
    EXPECT_EQ(seen.body, c.json);
    EXPECT_TRUE(log.contains(server.base() + "echo"));
  }
}

// The server has no route for this path and answers 404, which must count as an error although an
// answer did arrive.
TEST_F(ServerRequestTest, PostErrorStatusCallsOnlyTheErrorHandler) {
  ServerPost::Post(server.base() + "nowhere", "{}", answers.result(), answers.error());
  ASSERT_TRUE(world.run_until([&] { return answers.count() > 0; }));
  EXPECT_TRUE(answers.results.empty());
  ASSERT_EQ(answers.errors.size(), 1u);
  EXPECT_NE(answers.errors[0].find("404"), std::string::npos) << answers.errors[0];
}

}  // namespace

}  // namespace sv::app
