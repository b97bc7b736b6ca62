/*
 * Loads node trees from JSON into a scene, writes them back out, and checks both directions along
 * with the errors for bad input. One component with many kinds of field is registered next to the
 * journalling Recorder, and a single JSON literal fills it; the load, round-trip and dump tests
 * share that literal. Before each test the fixture builds a scene, a node outside the file for
 * absolute paths, and a resolver that answers resource and template lookups. It then registers the
 * types and empties the journal, so the journal checks see just the hooks that the test's own
 * loads caused.
 */
#include "engine/core/node_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "engine/core/field_json.h"
#include "engine/core/registry.h"
#include "engine/core/scene.h"
#include "tests/core/recorder.h"

namespace sv {
namespace {

using test::Recorder;
using test::take_journal;

// Stored in the file as its integer: "mode": 2 in kFile loads as fast, while 1.5 is refused with
// "expected an integer".
enum class Mode { off = 0, slow = 1, fast = 2 };

// Plain nested data, not a component, so it describes its own members through a static reflect. It
// is used both as a single field and as a list element, which puts a node reference inside nested
// data at both depths.
struct Span {
  float from = 0, to = 0;
  std::string label;
  Ref<Node> node;
  // These strings are the JSON keys of a span object and the tail of error paths such as
  // Root.Everything.spans[0].from, so renaming one means changing kFile and the error table too.
  static void reflect(Fields<Span>& f) {
    f.field("from", &Span::from).field("to", &Span::to).field("label", &Span::label).field("node", &Span::node);
  }
};

// Adds nothing to Resource, because the tests only compare which object a reference resolved to.
struct TestMesh : Resource {};

}  // namespace

// A specialization cannot be declared inside the unnamed namespace when its primary template lives
// outside it, so that namespace is closed above and reopened below.
template <>
struct ResourceKind<TestMesh> {
  // The same word is the key in the file, as in {"mesh": "Box"}, the kind passed to find_resource,
  // and part of the error "unresolved mesh reference".
  static constexpr const char* name = "mesh";
};

namespace {

// A field of every kind.
struct Everything : Component {
  // The defaults from here down differ from the values in kFile, so a field the loader skipped
  // would fail its check instead of passing by luck.
  int count = 0;
  float ratio = 0;
  bool flag = false;
  std::string text;
  Vec2 v2{0};
  Vec3 v3{0};
  Vec4 v4{0};
  Color color;
  // Held as a quaternion but written in the file as three Euler angles in degrees, so [0, 45, 0]
  // is checked through euler_from_quat with a tolerance.
  Quat turn{1, 0, 0, 0};
  Mode mode = Mode::off;
  std::vector<int> ints;
  std::vector<std::string> names;
  std::vector<Vec3> points;
  Span span;
  std::vector<Span> spans;
  // In kFile this path has no leading slash and is found among the loaded nodes, while the one for
  // outer starts with a slash and is found from the top of the scene.
  Ref<Node> node;
  Ref<Node> outer;
  Ref<Recorder> recorder;
  // Same type as recorder, but kFile gives only the node and no "component", so the loader has to
  // pick the component by the field's type.
  Ref<Recorder> any_recorder;
  TemplateRef prefab;
  std::shared_ptr<TestMesh> mesh;
  EventList on_change;

  // Starting at -1 separates two failures: -1 means awake did not run, 0 means it ran before the
  // file's count was set.
  int count_at_awake = -1;  // run-time state
  void awake() override { count_at_awake = count; }
  void SetRatio(float v) { ratio = v; }
  void Poke() { test::mark("Poke"); }
};

// SetUp calls this before each test in the same process, so it relies on the registry accepting a
// name that is already registered. count_at_awake is left out on purpose: a member that is not
// listed is unknown to files.
void register_types() {
  test::register_recorder();
  register_type<Everything>("Everything")
      .field("count", &Everything::count)
      .field("ratio", &Everything::ratio)
      .field("flag", &Everything::flag)
      .field("text", &Everything::text)
      .field("v2", &Everything::v2)
      .field("v3", &Everything::v3)
      .field("v4", &Everything::v4)
      .field("color", &Everything::color)
      .field("turn", &Everything::turn)
      .field("mode", &Everything::mode)
      .field("ints", &Everything::ints)
      .field("names", &Everything::names)
      .field("points", &Everything::points)
      .field("span", &Everything::span)
      .field("spans", &Everything::spans)
      .field("node", &Everything::node)
      .field("outer", &Everything::outer)
      .field("recorder", &Everything::recorder)
      .field("anyRecorder", &Everything::any_recorder)
      .field("prefab", &Everything::prefab)
      .field("mesh", &Everything::mesh)
      .field("onChange", &Everything::on_change)
      .handler("SetRatio", &Everything::SetRatio)
      .handler("Poke", &Everything::Poke);
}

// Answers the lookups that neither the file nor the scene can. The templates live in a scene of
// their own, so a reference to Piece can only be met through find_template, not by a search of the
// scene under test.
class Resolver : public ResourceResolver {
 public:
  // Must stay declared before piece, whose initializer creates a node in it; members are built in
  // declaration order.
  Scene templates;
  Node& piece = templates.create_node("Piece");
  std::shared_ptr<TestMesh> box = std::make_shared<TestMesh>();
  // node_to_json is given no resolver, so the name it writes for a mesh has to come from the
  // resource itself. The round trip needs it to find box again.
  Resolver() { box->name = "Box"; }
  std::shared_ptr<Resource> find_resource(std::string_view kind, std::string_view name) override {
    // Both the kind and the name must match. Null makes the load fail, as the "Nope" mesh in the
    // error table expects.
    return kind == "mesh" && name == "Box" ? box : nullptr;
  }
  Node* find_template(std::string_view name) override { return name == "Piece" ? &piece : nullptr; }
};

// Root's fields name Arm and Hand, which are its own descendants, so references can be resolved
// only once the tree below Root exists. Hand's Recorder is disabled and Hidden is inactive, to
// show which hooks each state holds back. In the second onChange binding the empty node path means
// Root itself.
constexpr const char* kFile = R"({
  "name": "Root", "tag": "product", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": [2, 2, 2],
  "components": [{"type": "Everything", "fields": {
    "count": 7, "ratio": 0.5, "flag": true, "text": "hello",
    "v2": [1, 2], "v3": [1, 2, 3], "v4": [1, 2, 3, 4], "color": [0.1, 0.2, 0.3, 0.5],
    "turn": [0, 45, 0], "mode": 2,
    "ints": [1, 2, 3], "names": ["a", "b"], "points": [[0, 0, 0], [1, 1, 1]],
    "span": {"from": 0.25, "to": 0.75, "label": "s", "node": {"node": "Arm"}},
    "spans": [{"from": 1, "to": 2, "label": "x", "node": {"node": "Arm/Hand"}},
              {"from": 3, "to": 4, "label": "y", "node": null}],
    "node": {"node": "Arm/Hand"},
    "outer": {"node": "/World/Anchor"},
    "recorder": {"node": "Arm", "component": "Recorder"},
    "anyRecorder": {"node": "Arm/Hand"},
    "prefab": {"template": "Piece"},
    "mesh": {"mesh": "Box"},
    "onChange": [{"target": {"node": "Arm", "component": "Recorder"}, "handler": "Fire"},
                 {"target": {"node": "", "component": "Everything"}, "handler": "SetRatio", "argument": 0.75}]
  }}],
  "children": [
    {"name": "Arm", "components": [{"type": "Recorder", "fields": {"value": 3}}],
     "children": [{"name": "Hand", "components": [{"type": "Recorder", "enabled": false}]}]},
    {"name": "Hidden", "active": false, "components": [{"type": "Recorder"}]}
  ]
})";

// Structural equality with a tolerance on numbers (Euler angles pass through quaternions).
::testing::AssertionResult json_near(const Json& a, const Json& b, const std::string& at = "$") {
  // Numbers are compared by value before types are looked at, so an integer 2 matches a float 2.0,
  // and 90 matches 89.9999.
  if (a.is_number() && b.is_number()) {
    if (std::abs(a.get<double>() - b.get<double>()) < 1e-3) return ::testing::AssertionSuccess();
  } else if (a.type() == b.type() && (a.is_object() || a.is_array()) && a.size() == b.size()) {
    if (a.is_object()) {
      for (auto& [k, v] : a.items()) {
        // The sizes are already known to be equal, so finding each key of a in b proves the key
        // sets are the same; b needs no scan for extra keys.
        if (!b.contains(k)) return ::testing::AssertionFailure() << at << "." << k << " missing";
        // The path grows at each level, so a mismatch deep down is reported as, say,
        // $.children[0].name with both values.
        if (auto r = json_near(v, b[k], at + "." + k); !r) return r;
      }
    } else {
      for (std::size_t i = 0; i < a.size(); ++i)
        if (auto r = json_near(a[i], b[i], at + "[" + std::to_string(i) + "]"); !r) return r;
    }
    return ::testing::AssertionSuccess();
  } else if (a == b) {
    return ::testing::AssertionSuccess();
  }
  // Reached by numbers too far apart, containers of different type or size, and unequal strings,
  // booleans or nulls.
  return ::testing::AssertionFailure() << at << ": " << a.dump() << " vs " << b.dump();
}

struct NodeFile : ::testing::Test {
  Scene scene;
  // World is created as the argument and so exists before Anchor is placed under it. Neither is in
  // a loaded file, which makes "/World/Anchor" a reference that leaves the loaded tree.
  Node& anchor = scene.create_node("Anchor", &scene.create_node("World"));
  Resolver resolver;
  void SetUp() override {
    register_types();
    // The result is dropped; the call is here to empty the journal.
    take_journal();
  }
};

TEST_F(NodeFile, FieldsOfEveryKindLoad) {
  auto loaded = load_nodes(scene, std::string_view(kFile), nullptr, &resolver);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  ASSERT_EQ(loaded->size(), 1u);
  Node& root = *loaded->front();
  Node* arm = root.find("Arm");
  Node* hand = root.find("Arm/Hand");
  ASSERT_TRUE(arm && hand);
  auto* e = root.get_component<Everything>();
  ASSERT_TRUE(e);

  EXPECT_EQ(root.tag(), "product");
  EXPECT_EQ(root.transform().local_position(), Vec3(1, 2, 3));
  EXPECT_NEAR(root.transform().local_euler_angles().y, 90, 1e-3);
  EXPECT_EQ(root.transform().local_scale(), Vec3(2, 2, 2));
  EXPECT_EQ(e->count, 7);
  EXPECT_EQ(e->count_at_awake, 7);  // fields are in place before awake
  EXPECT_FLOAT_EQ(e->ratio, 0.5f);
  EXPECT_TRUE(e->flag);
  EXPECT_EQ(e->text, "hello");
  EXPECT_EQ(e->v2, Vec2(1, 2));
  EXPECT_EQ(e->v3, Vec3(1, 2, 3));
  EXPECT_EQ(e->v4, Vec4(1, 2, 3, 4));
  EXPECT_EQ(e->color, (Color{0.1f, 0.2f, 0.3f, 0.5f}));
  EXPECT_NEAR(euler_from_quat(e->turn).y, 45, 1e-3);
  EXPECT_EQ(e->mode, Mode::fast);
  EXPECT_EQ(e->ints, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(e->names, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(e->points.size(), 2u);
  EXPECT_EQ(e->points[1], Vec3(1, 1, 1));
  EXPECT_EQ(e->span.label, "s");
  EXPECT_FLOAT_EQ(e->span.to, 0.75f);
  // Compared by address: it has to be this very node, not another of the same name.
  EXPECT_EQ(e->span.node.get(), arm);
  ASSERT_EQ(e->spans.size(), 2u);
  EXPECT_EQ(e->spans[0].node.get(), hand);
  EXPECT_EQ(e->spans[1].label, "y");
  // A JSON null leaves the reference unset and is not an error.
  EXPECT_FALSE(e->spans[1].node);
  EXPECT_EQ(e->node.get(), hand);
  EXPECT_EQ(e->outer.get(), &anchor);
  EXPECT_EQ(e->recorder.get(), arm->get_component<Recorder>());
  EXPECT_EQ(e->any_recorder.get(), hand->get_component<Recorder>());
  EXPECT_EQ(e->prefab.get(), &resolver.piece);
  EXPECT_EQ(e->mesh, resolver.box);
  EXPECT_EQ(arm->get_component<Recorder>()->value, 3);
  EXPECT_FALSE(hand->get_component<Recorder>()->enabled());
  EXPECT_FALSE(root.find("Hidden")->active_self());
  // Arm comes before its child Hand. Hand is active but its Recorder is disabled, so it gets awake
  // without on_enable; Hidden is inactive, so its Recorder gets neither. No start line appears
  // because nothing here runs the scene.
  EXPECT_EQ(take_journal(), (std::vector<std::string>{"Arm.awake", "Arm.on_enable", "Hand.awake"}));

  // The bindings: the argument-less one passes the widget value, the other its argument.
  e->on_change.invoke(0.25f);
  EXPECT_EQ(take_journal(), std::vector<std::string>{"Arm.Fire"});
  // The file set 0.5. A result of 0.25 would mean the widget value had won over the binding's own
  // argument.
  EXPECT_FLOAT_EQ(e->ratio, 0.75f);
}

// Compares the first writing with a writing of the copy, not with kFile, so the test does not
// depend on which defaults the writer spells out.
TEST_F(NodeFile, RoundTripsThroughJson) {
  auto first = load_nodes(scene, std::string_view(kFile), nullptr, &resolver);
  ASSERT_TRUE(first.ok()) << first.error().message;
  Json written = node_to_json(*first->front());
  // The first tree stays alive beside the copy. A reference that wrongly resolved into the
  // original would still be set, so the checks below compare addresses.
  Node& holder = scene.create_node("Holder");
  auto second = load_nodes(scene, written, &holder, &resolver);
  ASSERT_TRUE(second.ok()) << second.error().message << "\n" << written.dump(2);
  Node& again = *second->front();
  EXPECT_EQ(again.parent(), &holder);
  EXPECT_TRUE(json_near(written, node_to_json(again)));
  // References in the copy point into the copy, or still outside.
  auto* e = again.get_component<Everything>();
  EXPECT_EQ(e->node.get(), again.find("Arm/Hand"));
  EXPECT_EQ(e->spans[0].node.get(), again.find("Arm/Hand"));
  EXPECT_EQ(e->recorder.get(), again.find("Arm")->get_component<Recorder>());
  // Binding 1 targets the component that holds it, so the copy's binding must point at the copy.
  EXPECT_EQ(e->on_change.bindings[1].target.get(), e);
  EXPECT_EQ(e->outer.get(), &anchor);
  EXPECT_EQ(e->mesh, resolver.box);
  EXPECT_EQ(e->prefab.get(), &resolver.piece);
  EXPECT_FALSE(again.find("Hidden")->active_self());
  EXPECT_FALSE(again.find("Arm/Hand")->get_component<Recorder>()->enabled());
}

// A top-level "nodes" list gives several roots, returned in file order. A path may begin with
// another root's name, as "B/Kid" does from A, and "#kid" finds a node by its "id".
TEST_F(NodeFile, SeveralRootsAndIdReferences) {
  auto loaded = load_nodes(scene, std::string_view(R"({"nodes": [
    {"name": "A", "components": [{"type": "Everything", "fields": {
       "node": {"node": "B/Kid"}, "recorder": {"node": "#kid", "component": "Recorder"}}}]},
    {"name": "B", "active": false, "children": [{"name": "Kid", "id": "kid", "components": [{"type": "Recorder"}]}]}
  ]})"));
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  ASSERT_EQ(loaded->size(), 2u);
  // find starts below the node it is called on, so the path is "Kid" here but "B/Kid" in the file.
  Node* kid = (*loaded)[1]->find("Kid");
  auto* e = (*loaded)[0]->get_component<Everything>();
  EXPECT_EQ(e->node.get(), kid);
  EXPECT_EQ(e->recorder.get(), kid->get_component<Recorder>());
  EXPECT_FALSE((*loaded)[1]->active_self());
  EXPECT_TRUE(take_journal().empty());  // Kid sits under an inactive root
}

// Wraps field JSON in a small file. The text is pasted in unchanged, so it must be the inside of
// an object, such as "count": 1. Arm with its Recorder gives cases a valid target, so that a bad
// handler name, for example, is the only thing wrong.
std::string with_fields(const std::string& fields) {
  return R"({"name": "Root", "components": [{"type": "Everything", "fields": {)" + fields +
         R"(}}], "children": [{"name": "Arm", "components": [{"type": "Recorder"}]}]})";
}

TEST_F(NodeFile, BadInputIsAnErrorNamingItAndLeavesNothing) {
  struct Case {
    std::string text;
    // Matched as a substring, so a case may give just the telling part of the message.
    std::string error;
  };
  const Case cases[] = {
      {R"({"name": "Root", "components": [{"type": "Nope"}]})", R"(unknown component type "Nope")"},
      {with_fields(R"("nope": 1)"), R"(Root.Everything: unknown field "nope")"},
      {with_fields(R"("node": {"node": "Missing"})"), R"(Root.Everything.node: no node at "Missing")"},
      {with_fields(R"("outer": {"node": "/World/Missing"})"), R"(no node at "/World/Missing")"},
      {with_fields(R"("node": 5)"), "Root.Everything.node: a node reference must be a path string"},
      {with_fields(R"("recorder": {"node": ""})"), "Root.Everything.recorder: no component of the field's type on Parent/Root"},
      {with_fields(R"("recorder": {"node": "Arm", "component": "Ghost"})"), "unknown component type Ghost"},
      {with_fields(R"("recorder": {"node": "", "component": "Everything"})"), "recorder: component of the wrong type"},
      {with_fields(R"("prefab": {"template": "Nope"})"), R"(Root.Everything.prefab: no template "Nope")"},
      {with_fields(R"("mesh": {"mesh": "Nope"})"), "Root.Everything.mesh: unresolved mesh reference"},
      {with_fields(R"("count": "seven")"), "Root.Everything.count: expected a number"},
      {with_fields(R"("flag": "yes")"), "Root.Everything.flag: expected a boolean"},
      {with_fields(R"("mode": 1.5)"), "Root.Everything.mode: expected an integer"},
      {with_fields(R"("v3": [1, 2])"), "Root.Everything.v3: expected an array of 3 numbers"},
      {with_fields(R"("ints": 3)"), "Root.Everything.ints: expected a list"},
      {with_fields(R"("spans": [{"from": "x"}])"), "Root.Everything.spans[0].from: expected a number"},
      {with_fields(R"("span": 1)"), "Root.Everything.span: expected an object"},
      {with_fields(R"("onChange": [{"target": {"node": "Arm", "component": "Recorder"}, "handler": "Nope"}])"),
       "Root.Everything.onChange: no handler Nope on the target"},
      {with_fields(R"("onChange": [{"handler": "Fire"}])"), "a binding needs a target and a handler"},
      {R"({"name": "Root", "components": [{"type": "Everything", "fields": []}]})", "fields must be an object"},
      {R"({"name": "Root", "components": {}})", "components must be a list"},
      {R"({"name": "Root", "children": [5]})", "a node must be an object"},
      {R"({"name": "Root", "children": {}})", "children must be a list"},
      {R"({"nodes": 3})", R"("nodes" must be a list)"},
      {R"({"name": "Root", "rotation": [0, 90]})", "Root: expected an array of 3 numbers"},
      // Node keys of the wrong kind.
      {R"({"name": 5})", R"("name" must be a string)"},
      {R"({"name": "Root", "tag": 5})", R"(Root: "tag" must be a string)"},
      {R"({"name": "Root", "children": [{"name": "Kid", "active": "yes"}]})", R"(Root/Kid: "active" must be a boolean)"},
      {R"({"name": "Root", "components": [{"type": 5}]})", R"("type" must be a string)"},
      {R"({"name": "Root", "components": [{"type": "Recorder", "enabled": "no"}]})",
       R"(Root: "enabled" must be a boolean)"},
      {R"({"name": "Root", "components": [5]})", "a component must be an object"},
      {R"({"name": "Root", "children": [)", "node file is not valid JSON"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    Node& parent = scene.create_node("Parent");
    // Taken after Parent is created, so any difference later comes from the load.
    auto roots_before = scene.roots();
    auto result = load_nodes(scene, std::string_view(c.text), &parent, &resolver);
    // The checks below read error(), which needs a failed result. A load that succeeds ends the
    // whole test here, not just this case.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::parse);
    EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
    EXPECT_EQ(parent.child_count(), 0u);
    EXPECT_EQ(scene.roots(), roots_before);
    EXPECT_TRUE(take_journal().empty());  // no hook ran on the half-built nodes
    // At the scene's root level too.
    auto size_before = scene.roots().size();
    // The message is not compared again: one case expects Parent/Root, which fits only the load
    // under a parent.
    EXPECT_FALSE(load_nodes(scene, std::string_view(c.text), nullptr, &resolver).ok());
    EXPECT_EQ(scene.roots().size(), size_before);
    destroy_immediate(parent);
  }
  // World and Anchor hold no components, so anything still counted would be left over from a
  // failed load.
  EXPECT_EQ(scene.component_count(), 0u);
}

TEST_F(NodeFile, DumpPrintsTheSubtree) {
  auto loaded = load_nodes(scene, std::string_view(kFile), nullptr, &resolver);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  Node* arm = loaded->front()->find("Arm");
  std::string text = dump(*arm);
  // The space in "value": 3 comes from indented output; compact JSON would have none and fail
  // here.
  for (const char* want : {"\"Arm\"", "\"Hand\"", "\"Recorder\"", "\"value\": 3", "\"enabled\": false"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
  // Root and its Everything lie above Arm and Hidden is a sibling, so none of them belongs in
  // Arm's dump.
  for (const char* not_there : {"Root", "Everything", "Hidden"})
    EXPECT_EQ(text.find(not_there), std::string::npos) << not_there << " in\n" << text;
  // Exact equality works here, unlike in the round trip, because both sides are written from the
  // same node with no reload between.
  EXPECT_EQ(Json::parse(text), node_to_json(*arm));
}

}  // namespace
}  // namespace sv
