// The one place that knows nlohmann/json: parsing with positions, and the cursors that the
// record templates walk.
#include "engine/assets/json_records.h"

#include <cctype>
#include <charconv>
#include <cfloat>
#include <cmath>

#include "engine/assets/files.h"
#include "engine/assets/json.h"

namespace sv {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

// Turns JSON text into a document and lets the record functions walk it through cursors, one kind
// for reading and one for writing. Reading goes from file to text to parsed document, and then a
// ReadFn gets a root cursor. The cursors derived from that root share one ReadState, where a
// failed read leaves its message for read_document to return. Writing runs the other way: a
// WriteFn fills an ordered document, which is dumped as text or converted to a plain one. Cursors
// own nothing, so the document and the state must outlive them.
struct ReadState {
  std::string_view source;
  std::optional<Error> error;
};

// Forwards to nlohmann's DOM builder, but keeps the error position (which its exceptions
// drop for some faults) and refuses documents nested too deeply.
class PositionedSax {
 public:
  explicit PositionedSax(json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) { return dom_.number_float(v, s); }
  bool string(json::string_t& s) { return dom_.string(s); }
  bool binary(json::binary_t& b) { return dom_.binary(b); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  // Not forwarded to dom_. The message is copied here because the exception belongs to the parser,
  // and returning false ends the parse.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    failed = true;
    error_position = position;
    error_text = ex.what();
    return false;
  }

  bool failed = false;
  bool too_deep = false;
  std::size_t error_position = 0;  // characters read, the offending one included
  std::string error_text;

 private:
  // Counts the level before dom_ hears of it, so the outermost bracket is level 1 and exactly
  // kJsonMaxDepth levels pass. A refusal stops the parse without a parse_error call, so failed
  // stays false and parse_json has to look at too_deep as well.
  bool enter() {
    if (++depth_ > kJsonMaxDepth) {
      too_deep = true;
      return false;
    }
    return true;
  }
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int depth_ = 0;
};

// "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ..." ->
// "syntax error ..."; we print our own position.
std::string reason_of(std::string text) {
  if (text.rfind("[json.exception.", 0) == 0) {
    std::size_t close = text.find("] ");
    if (close != std::string::npos) text.erase(0, close + 2);
  }
  // Only syntax errors carry this second prefix. A number overflow,
  // "[json.exception.out_of_range.406] number overflow parsing '1e999'", is finished after the
  // first cut.
  if (text.rfind("parse error", 0) == 0) {
    std::size_t colon = text.find(": ");
    if (colon != std::string::npos) text.erase(0, colon + 2);
  }
  // "last read: '...'" quotes the whole token, which for a long string is the whole file.
  constexpr std::size_t kMax = 160;
  if (text.size() > kMax) text = text.substr(0, kMax) + "...";
  return text;
}

// Offset of the bracket that opens level kJsonMaxDepth + 1.
std::size_t too_deep_offset(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kJsonMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1) + " (byte " +
         std::to_string(offset) + ")";
}

// Shows the value only where it is short. Strings, arrays and objects appear as their type name,
// so a message cannot grow with the input.
std::string describe(const json& j) {
  if (j.is_number() || j.is_boolean()) return j.dump();
  return j.type_name();
}

bool is_plain_key(std::string_view key) {
  if (key.empty()) return false;
  // The unsigned char matters: std::isalnum is undefined for negative values, which the bytes of
  // UTF-8 text can be where char is signed.
  for (unsigned char c : key)
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

// The root cursor has a null parent, and that is where path() stops climbing.
struct JsonInAccess {
  static JsonIn root(const json& doc, ReadState& state) { return JsonIn(&doc, nullptr, {}, 0, false, &state); }
};

struct JsonOutAccess {
  static JsonOut root(ojson& doc) { return JsonOut(&doc); }
};

// ---- parsing ----

Result<json> parse_json(std::string_view text, std::string_view source) {
  json doc;
  PositionedSax sax(doc);
  bool ok = json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (ok && !sax.failed && !sax.too_deep) return doc;
  std::string msg(source);
  // Tested before the syntax error texts, since a depth refusal leaves error_position at 0 and
  // error_text empty.
  if (sax.too_deep) {
    msg += ": JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels at " +
           position_text(text, too_deep_offset(text));
    return make_error(ErrorKind::parse, std::move(msg));
  }
  // error_position counts the offending character; past the end means the text stopped early.
  bool truncated = sax.error_position > text.size();
  // From a count to an offset: "[1 x]" fails with 4 characters read, so offset 3, the x. "[1,"
  // fails at 4 with a size of 3, so it is truncated and reported at offset 3, just past the end.
  std::size_t offset = sax.error_position == 0 ? 0 : sax.error_position - 1;
  if (offset > text.size()) offset = text.size();
  msg += truncated ? ": truncated JSON at " : ": malformed JSON at ";
  msg += position_text(text, offset);
  msg += ": ";
  msg += reason_of(sax.error_text.empty() ? std::string("syntax error") : sax.error_text);
  return make_error(ErrorKind::parse, std::move(msg));
}

// ---- reading cursor ----

namespace {
// Cursors hold their node as an untyped pointer. The cast holds because reading cursors are built
// here from json addresses; an ojson is a different type and must not come this way.
const json& node(const void* p) { return *static_cast<const json*>(p); }
}  // namespace

// Climbs from this cursor to the root, then prints the steps in reverse, leaving out the root
// itself. Key "meshes", index 2, key "my key" gives meshes[2]["my key"].
std::string JsonIn::path() const {
  std::vector<const JsonIn*> chain;
  for (const JsonIn* p = this; p->parent_; p = p->parent_) chain.push_back(p);
  if (chain.empty()) return "top level";
  std::string out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const JsonIn& seg = **it;
    if (seg.is_index_) {
      out += '[' + std::to_string(seg.index_) + ']';
    } else if (is_plain_key(seg.key_)) {
      if (!out.empty()) out += '.';
      out += seg.key_;
    } else {
      // Dumping the key as a JSON string quotes and escapes it. The replace handler keeps invalid
      // UTF-8 in a key from throwing while an error is being reported.
      out += '[' + json(std::string(seg.key_)).dump(-1, ' ', false, json::error_handler_t::replace) + ']';
    }
  }
  return out;
}

// The first failure wins: later ones, raised while callers unwind, do not overwrite it. It returns
// false so that a reader can report and leave in one statement.
bool JsonIn::fail(const std::string& message) const {
  auto* state = static_cast<ReadState*>(state_);
  if (!state->error) {
    state->error = make_error(ErrorKind::parse, std::string(state->source) + ": " + path() + ": " + message);
  }
  return false;
}

bool JsonIn::is_null() const { return node(node_).is_null(); }

bool JsonIn::read_bool(bool& out) const {
  const json& j = node(node_);
  if (!j.is_boolean()) return fail("expected a boolean, got " + describe(j));
  out = j.get<bool>();
  return true;
}

bool JsonIn::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max) const {
  const json& j = node(node_);
  auto range = [&](const std::string& v) {
    return fail("integer " + v + " out of range " + std::to_string(min) + ".." + std::to_string(max));
  };
  // Must come before the is_number_integer test, which is true for unsigned numbers too. The
  // comparison is made unsigned because a value such as 2^63 would turn negative if cast first.
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(max)) return range(std::to_string(u));
    out = static_cast<std::int64_t>(u);
    return true;
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < min || v > max) return range(std::to_string(v));
    out = v;
    return true;
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    // A whole number written as a float is accepted: 3.0 and 1e3 read as 3 and 1000, while 3.5 is
    // refused.
    if (d != std::floor(d)) return fail("expected a whole number, got " + j.dump());
    // The upper bound is "below max + 1" because the largest int64 rounds up to 2^63 as a double.
    // A "d <= max" test would let 2^63 through, and casting it is undefined. For max 127 the test
    // is d < 128, the same as d <= 127 for whole numbers.
    if (!(d >= static_cast<double>(min) && d < static_cast<double>(max) + 1.0)) return range(j.dump());
    out = static_cast<std::int64_t>(d);
    return true;
  }
  return fail("expected an integer, got " + describe(j));
}

bool JsonIn::read_unsigned(std::uint64_t& out, std::uint64_t max) const {
  const json& j = node(node_);
  auto range = [&](const std::string& v) { return fail("integer " + v + " out of range 0.." + std::to_string(max)); };
  if (j.is_number_unsigned()) {
    auto u = j.get<std::uint64_t>();
    if (u > max) return range(std::to_string(u));
    out = u;
    return true;
  }
  if (j.is_number_integer()) return range(j.dump());  // negative: non-negatives parse as unsigned
  if (j.is_number_float()) {
    double d = j.get<double>();
    if (d != std::floor(d)) return fail("expected a whole number, got " + j.dump());
    // Same bound as in read_signed: the largest uint64 becomes 2^64 as a double, which must itself
    // be refused before the cast.
    if (!(d >= 0 && d < static_cast<double>(max) + 1.0)) return range(j.dump());
    out = static_cast<std::uint64_t>(d);
    return true;
  }
  return fail("expected an integer, got " + describe(j));
}

// Integers are accepted as well. With as_float the value stays a double but must fit a float, so
// 1e39 is refused here instead of being narrowed out of range later.
bool JsonIn::read_floating(double& out, bool as_float) const {
  const json& j = node(node_);
  if (!j.is_number()) return fail("expected a number, got " + describe(j));
  double d = j.get<double>();
  if (as_float && std::fabs(d) > FLT_MAX) return fail("number " + j.dump() + " out of range for float");
  out = d;
  return true;
}

bool JsonIn::read_string(std::string& out) const {
  const json& j = node(node_);
  if (!j.is_string()) return fail("expected a string, got " + describe(j));
  out = j.get_ref<const std::string&>();
  return true;
}

bool JsonIn::array_size(std::size_t& n) const {
  const json& j = node(node_);
  if (!j.is_array()) return fail("expected an array, got " + describe(j));
  n = j.size();
  return true;
}

// Does no checking: the node must be an array and i below the size array_size gave, since indexing
// a const json past its end is undefined. The child points back to this cursor for path(), so this
// one must outlive it.
JsonIn JsonIn::element(std::size_t i) const {
  return JsonIn(&node(node_)[i], this, {}, i, true, state_);
}

bool JsonIn::expect_object() const {
  const json& j = node(node_);
  if (!j.is_object()) return fail("expected an object, got " + describe(j));
  return true;
}

// On a node that is not an object find gives end(), so the result looks like a missing key and no
// error is set. Call expect_object first where the two must differ.
std::optional<JsonIn> JsonIn::member(std::string_view key) const {
  const json& j = node(node_);
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  return JsonIn(&*it, this, key, 0, false, state_);
}

// Visits members in sorted key order, not file order, as json keeps objects in a std::map. The
// first false from fn stops the walk and adds no message, so fn is expected to have called fail.
// Each child lives for one call only.
bool JsonIn::for_each_member_impl(bool (*fn)(void*, std::string_view, const JsonIn&), void* ctx) const {
  if (!expect_object()) return false;
  for (const auto& [key, value] : node(node_).items()) {
    JsonIn child(&value, this, key, 0, false, state_);
    if (!fn(ctx, key, child)) return false;
  }
  return true;
}

// ---- writing cursor ----

namespace {
ojson& onode(void* p) { return *static_cast<ojson*>(p); }
}  // namespace

void JsonOut::set_null() { onode(node_) = nullptr; }
void JsonOut::set_bool(bool v) { onode(node_) = v; }
void JsonOut::set_signed(std::int64_t v) { onode(node_) = v; }
void JsonOut::set_unsigned(std::uint64_t v) { onode(node_) = v; }
void JsonOut::set_double(double v) { onode(node_) = v; }

void JsonOut::set_float(float v) {
  // 0.1f widened is 0.10000000149011612; going through the float's own shortest text
  // writes "0.1", which still reads back as exactly 0.1f.
  char buf[64];
  // Formats v as a float, which gives the shortest digits that identify the float; widened first,
  // it would give those of the double.
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  double d = static_cast<double>(v);
  if (res.ec == std::errc{}) std::from_chars(buf, res.ptr, d);
  onode(node_) = d;
}

void JsonOut::set_string(std::string_view v) { onode(node_) = std::string(v); }
void JsonOut::make_array() { onode(node_) = ojson::array(); }

// ordered_json and its arrays store children in vectors, so a later append to the same array may
// move the earlier ones. Finish writing through the returned cursor before asking for the next.
JsonOut JsonOut::append() {
  ojson& a = onode(node_);
  a.push_back(nullptr);
  return JsonOut(&a.back());
}

void JsonOut::make_object() { onode(node_) = ojson::object(); }
// Adds the key at the end, or returns the existing member if it is already there. As with append,
// adding another key can leave cursors to earlier members dangling.
JsonOut JsonOut::member(std::string_view key) { return JsonOut(&onode(node_)[std::string(key)]); }

// ---- entry points ----

namespace json_detail {

Result<void> read_document(const json& doc, std::string_view source, ReadFn fn, void* out) {
  ReadState state{source, std::nullopt};
  if (fn(JsonInAccess::root(doc, state), out)) return {};
  if (state.error) return *state.error;
  // Reached when fn returned false without any cursor having called fail.
  return make_error(ErrorKind::parse, std::string(source) + ": unreadable JSON");
}

// Text that does not parse returns before fn runs, so out is then untouched.
Result<void> read_text(std::string_view text, std::string_view source, ReadFn fn, void* out) {
  auto doc = parse_json(text, source);
  if (!doc) return doc.error();
  return read_document(*doc, source, fn, out);
}

Result<void> read_file(const std::filesystem::path& file, ReadFn fn, void* out) {
  auto text = read_file_text(file);
  if (!text) return text.error();
  std::string source = file.string();
  return read_text(*text, source, fn, out);
}

// A negative indent gives one line, 0 gives line breaks without indentation. Members keep the
// order in which fn wrote them.
std::string write_text(WriteFn fn, const void* in, int indent) {
  ojson doc;
  fn(JsonOutAccess::root(doc), in);
  // Replace, not throw, on invalid UTF-8 that code put into a string member.
  return doc.dump(indent < 0 ? -1 : indent, ' ', false, ojson::error_handler_t::replace);
}

json write_document(WriteFn fn, const void* in) {
  ojson doc;
  fn(JsonOutAccess::root(doc), in);
  // The conversion to plain json sorts members by key, so the writing order that write_text keeps
  // is lost here.
  return json(doc);
}

Result<void> write_file(const std::filesystem::path& file, WriteFn fn, const void* in, int indent) {
  std::string text = write_text(fn, in, indent);
  text.push_back('\n');
  return write_file_atomic(file, text);
}

}  // namespace json_detail
}  // namespace sv
