/*
 * Does the JSON side of the field codecs: small accessors over the document, then the codecs for
 * strings, rotations, nodes and templates. The codec templates in the header reach the document
 * through these accessors. References go through the read or write context, which turns objects
 * into JSON and back. A value of the wrong kind is reported to the ReadContext.
 */
#include "engine/core/field_json.h"

namespace sv {

namespace field_json {

bool is_null(const Json& j) { return j.is_null(); }
bool is_array(const Json& j) { return j.is_array(); }
bool is_object(const Json& j) { return j.is_object(); }
std::size_t size(const Json& j) { return j.size(); }
const Json& element(const Json& j, std::size_t i) { return j[i]; }
const Json* find(const Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}
std::string dump(const Json& j) { return j.dump(); }

void set_null(Json& out) { out = nullptr; }
void set_bool(Json& out, bool v) { out = v; }
void set_signed(Json& out, std::int64_t v) { out = v; }
void set_unsigned(Json& out, std::uint64_t v) { out = v; }
void set_double(Json& out, double v) { out = v; }
void set_string(Json& out, std::string_view v) { out = std::string(v); }
void make_array(Json& out) { out = Json::array(); }
// The reference points into the array's storage, so it holds only until the next append; fill each
// element before adding another.
Json& append(Json& array) {
  array.push_back(nullptr);
  return array.back();
}
void make_object(Json& out) { out = Json::object(); }
Json& member(Json& object, std::string_view key) { return object[std::string(key)]; }

bool read_bool(bool& out, const Json& j, ReadContext& ctx) {
  if (j.is_boolean()) out = j.get<bool>();
  else if (j.is_number()) out = j.get<double>() != 0;
  else {
    ctx.error("expected a boolean");
    return false;
  }
  return true;
}

bool read_integer(long long& out, const Json& j, ReadContext& ctx) {
  // Tests how the number is stored, not its value: 2.0 is parsed as floating point and refused,
  // while 2 passes.
  if (!j.is_number_integer()) {
    ctx.error("expected an integer");
    return false;
  }
  out = j.get<long long>();
  return true;
}

bool read_number(double& out, const Json& j, ReadContext& ctx) {
  if (j.is_number()) out = j.get<double>();
  else if (j.is_boolean()) out = j.get<bool>() ? 1.0 : 0.0;
  else {
    ctx.error("expected a number");
    return false;
  }
  return true;
}

void read_floats(float* out, int n, const Json& j, ReadContext& ctx) {
  // The length is checked before anything is written, the elements one by one: [1, 2, "x"] stores
  // 1 and 2, then reports, and the third float keeps its old value.
  if (!j.is_array() || j.size() != static_cast<std::size_t>(n)) {
    ctx.error("expected an array of " + std::to_string(n) + " numbers");
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (!j[i].is_number()) {
      ctx.error("expected numbers");
      return;
    }
    out[i] = j[i].get<float>();
  }
}

void write_floats(Json& out, const float* v, int n) {
  out = Json::array();
  for (int i = 0; i < n; ++i) out.push_back(v[i]);
}

void write_component_ref(Json& out, const Component* c, WriteContext& ctx) { out = ctx.component_ref(c); }

void write_resource_ref(Json& out, std::string_view kind, const Resource* r, WriteContext& ctx) {
  out = ctx.resource_ref(kind, r);
}

std::shared_ptr<Resource> read_resource_ref(std::string_view kind, const Json& j, ReadContext& ctx) {
  return ctx.resolve_resource(kind, j);
}

// Unlike read_integer, reports nothing, so a caller can try one kind after another.
bool get_integer(const Json& j, long long& out) {
  if (!j.is_number_integer()) return false;
  out = j.get<long long>();
  return true;
}

// Points into j, so it is valid only while j lives unchanged.
const std::string* get_string(const Json& j) { return j.is_string() ? &j.get_ref<const std::string&>() : nullptr; }

}  // namespace field_json

void FieldCodec<std::string>::write(const std::string& v, Json& out, WriteContext&) { out = v; }

void FieldCodec<std::string>::read(std::string& v, const Json& j, ReadContext& ctx) {
  if (j.is_string()) v = j.get<std::string>();
  else ctx.error("expected a string");
}

void FieldCodec<Quat>::write(const Quat& q, Json& out, WriteContext&) {
  Vec3 e = euler_from_quat(q);
  out = Json::array({e.x, e.y, e.z});
}

void FieldCodec<Quat>::read(Quat& q, const Json& j, ReadContext& ctx) {
  if (j.is_array() && j.size() == 4) {
    float f[4] = {0, 0, 0, 1};  // stays the identity when the numbers are bad
    field_json::read_floats(f, 4, j, ctx);
    // The file order is x, y, z, w but the constructor takes w first. Normalising lets [0, 0, 0,
    // 2] read as the identity.
    q = glm::normalize(Quat(f[3], f[0], f[1], f[2]));
  } else {
    // Any other shape lands here. On bad input q is still overwritten, with angles left at zero
    // where nothing was read.
    Vec3 e{0};
    field_json::read_floats(&e.x, 3, j, ctx);
    q = quat_from_euler(e);
  }
}

void FieldCodec<Ref<Node>>::write(const Ref<Node>& v, Json& out, WriteContext& ctx) { out = ctx.node_ref(v.get()); }

// An explicit null clears the reference without asking the context to resolve it.
void FieldCodec<Ref<Node>>::read(Ref<Node>& v, const Json& j, ReadContext& ctx) {
  v = j.is_null() ? nullptr : ctx.resolve_node(j);
}

void FieldCodec<TemplateRef>::write(const TemplateRef& v, Json& out, WriteContext& ctx) {
  out = ctx.template_ref(v.get());
}

void FieldCodec<TemplateRef>::read(TemplateRef& v, const Json& j, ReadContext& ctx) {
  v.node = j.is_null() ? nullptr : ctx.resolve_template(j);
}

}  // namespace sv
