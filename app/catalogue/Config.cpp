/*
 * Keeps the service address, certificate bundle path and start deadline in one process-wide state,
 * and passes network and bundle limits on to the modules that hold them. An address set at run
 * time goes through normalised_base, whether it comes from SetBaseAddress or from a settings file,
 * so it ends in a slash and wsUrl, dlUrl and FolderUrl can simply append to it. LoadSettingsFile
 * checks the whole file before it changes anything. Reset returns the state and both sets of
 * limits to their defaults.
 */
#include "app/catalogue/Config.h"

#include <optional>
#include <tuple>

#include "engine/assets/bundle_manager.h"
#include "engine/assets/json_records.h"
#include "engine/assets/safe_name.h"
#include "engine/net/net.h"
#include "engine/net/url.h"

namespace sv::app {

namespace {

struct ConfigState {
  std::string base{Config::kDefaultBaseAddress};
  std::string ca;
  double startDeadline = Config::kDefaultStartDeadline;
};

ConfigState& state() {
  static ConfigState s;
  return s;
}

// Each value is optional so that a key left out of the file keeps the setting in force, which a
// plain 0 could not express because 0 lifts a limit.
struct ServiceSettings {
  std::optional<std::string> baseAddress;
  std::optional<std::string> caBundle;
  // The limits of what the service may cost the app (seconds, bytes, counts; 0 = none).
  std::optional<double> connectTimeout, idleTimeout, requestTimeout, startDeadline;
  std::optional<std::int64_t> maxAnswerBytes, maxFileBytes, maxManifestBytes, maxBundleBytes;
  std::optional<std::int64_t> maxNodes, maxComponents, maxMeshInstances, maxModelBytes;
  std::optional<int> maxDependencyDepth, maxDependencyCount, maxJsonDepth;
  static constexpr auto record_fields() {
    return std::tuple{sv::field("baseAddress", &ServiceSettings::baseAddress),
                      sv::field("caBundle", &ServiceSettings::caBundle),
                      sv::field("connectTimeout", &ServiceSettings::connectTimeout),
                      sv::field("idleTimeout", &ServiceSettings::idleTimeout),
                      sv::field("requestTimeout", &ServiceSettings::requestTimeout),
                      sv::field("startDeadline", &ServiceSettings::startDeadline),
                      sv::field("maxAnswerBytes", &ServiceSettings::maxAnswerBytes),
                      sv::field("maxFileBytes", &ServiceSettings::maxFileBytes),
                      sv::field("maxManifestBytes", &ServiceSettings::maxManifestBytes),
                      sv::field("maxBundleBytes", &ServiceSettings::maxBundleBytes),
                      sv::field("maxDependencyDepth", &ServiceSettings::maxDependencyDepth),
                      sv::field("maxDependencyCount", &ServiceSettings::maxDependencyCount),
                      sv::field("maxJsonDepth", &ServiceSettings::maxJsonDepth),
                      sv::field("maxNodes", &ServiceSettings::maxNodes),
                      sv::field("maxComponents", &ServiceSettings::maxComponents),
                      sv::field("maxMeshInstances", &ServiceSettings::maxMeshInstances),
                      sv::field("maxModelBytes", &ServiceSettings::maxModelBytes)};
  }
};

// Every limit given, or the name of the first one that is negative.
std::optional<std::string> negative_limit(const ServiceSettings& s) {
  // An absent value and 0 both pass. maxJsonDepth is not tested in this function because
  // LoadSettingsFile holds it to a range of its own.
  auto bad = [](const auto& v) { return v && *v < 0; };
  if (bad(s.connectTimeout)) return "connectTimeout";
  if (bad(s.idleTimeout)) return "idleTimeout";
  if (bad(s.requestTimeout)) return "requestTimeout";
  if (bad(s.startDeadline)) return "startDeadline";
  if (bad(s.maxAnswerBytes)) return "maxAnswerBytes";
  if (bad(s.maxFileBytes)) return "maxFileBytes";
  if (bad(s.maxManifestBytes)) return "maxManifestBytes";
  if (bad(s.maxBundleBytes)) return "maxBundleBytes";
  if (bad(s.maxDependencyDepth)) return "maxDependencyDepth";
  if (bad(s.maxDependencyCount)) return "maxDependencyCount";
  if (bad(s.maxNodes)) return "maxNodes";
  if (bad(s.maxComponents)) return "maxComponents";
  if (bad(s.maxMeshInstances)) return "maxMeshInstances";
  if (bad(s.maxModelBytes)) return "maxModelBytes";
  return std::nullopt;
}

// Compares exact text, so another spelling or another 127.x address does not count as loopback.
// The caller must strip the port and keep the brackets of an IPv6 literal.
bool is_loopback_host(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

sv::Error refused(std::string_view url, std::string_view why) {
  return sv::make_error(sv::ErrorKind::invalid, "service address \"" + std::string(url) + "\" refused: " + std::string(why));
}

// Accepts https for any host and http for a loopback host only, and returns the address with a
// closing slash. The checks run in order, and the first one that fails names the reason.
sv::Result<std::string> normalised_base(std::string_view url) {
  // Without the unsigned cast, bytes above 0x7f would be negative where char is signed and would
  // be refused as blanks.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return refused(url, "contains blanks or control characters");
  std::string_view rest;
  bool https = false;
  // The scheme is matched in lower case only; "HTTPS" in capitals ends in the refusal below.
  if (url.starts_with("https://")) {
    https = true;
    rest = url.substr(8);
  } else if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else {
    return refused(url, "not an http(s) address");
  }
  // Paths are appended to the base later, and after a "?" or "#" they would no longer be part of
  // the path.
  if (url.find_first_of("?#") != std::string_view::npos) return refused(url, "has a query or fragment");
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.empty()) return refused(url, "no host");
  // Must come before the host is cut out: with a user part, the text before its colon would be
  // taken for the host and could pass the loopback test.
  if (authority.find('@') != std::string_view::npos) return refused(url, "carries credentials");
  // The host is the authority without a port (an IPv6 literal keeps its brackets).
  std::string_view host = authority;
  if (host.front() == '[') {
    // "[::1]:8080" gives "[::1]". Without a closing bracket find returns npos, npos + 1 wraps to
    // 0, and the empty host is refused below.
    host = host.substr(0, host.find(']') + 1);
  } else if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    // "localhost:8080" gives "localhost"; a lone ":8080" leaves an empty host, which is refused
    // next.
    host = host.substr(0, colon);
  }
  if (host.empty()) return refused(url, "no host");
  if (!https && !is_loopback_host(host)) return refused(url, "plain http is only for a loopback host");
  std::string out(url);
  if (out.back() != '/') out.push_back('/');
  return out;
}

}  // namespace

// Built anew on each call, so a changed base address takes effect with the next request address
// but not in texts already handed out.
std::string Config::wsUrl() { return state().base + "v7/"; }
std::string Config::dlUrl() { return state().base + "v7/data/"; }

sv::Result<std::string> Config::FolderUrl(std::string_view directory) {
  auto folder = sv::normalise_relative_path(directory, "catalogue folder");
  if (!folder) return folder.error();
  // A directory that normalises to nothing would otherwise yield the address of the data folder
  // itself.
  if (folder->empty())
    return sv::make_error(sv::ErrorKind::refused_name,
                          "catalogue folder \"" + std::string(directory) + "\" refused: names no folder");
  return dlUrl() + sv::net::encode_path(*folder) + "/";
}

// The reference is to the live state, so its text changes with a later SetBaseAddress,
// LoadSettingsFile or Reset; copy it to keep it.
const std::string& Config::BaseAddress() { return state().base; }

sv::Result<void> Config::SetBaseAddress(std::string_view url) {
  // A refused address returns before the assignment, so the earlier one stays in force.
  auto base = normalised_base(url);
  if (!base) return base.error();
  state().base = std::move(base.value());
  return {};
}

const std::string& Config::CaBundle() { return state().ca; }

void Config::SetCaBundle(std::string path) {
  // Copied here because the next line moves path away; CaBundle() and the network layer must hold
  // the same path.
  state().ca = path;
  sv::net::set_ca_bundle(std::move(path));
}

// Works in two stages. Reading, the limit checks and the address check can fail and come first;
// the assignments after them have no error exit, so a refused file leaves every setting as it was.
sv::Result<void> Config::LoadSettingsFile(const std::filesystem::path& file) {
  auto read = sv::read_json_file<ServiceSettings>(file);
  if (!read) return read.error();
  if (auto bad = negative_limit(*read))
    return sv::make_error(sv::ErrorKind::invalid, file.string() + ": \"" + *bad + "\" must not be negative");
  // The one limit that cannot be lifted: without it a deep bundle overflows the stack.
  if (read->maxJsonDepth && (*read->maxJsonDepth < 1 || *read->maxJsonDepth > sv::kMaxBundleJsonDepth))
    return sv::make_error(sv::ErrorKind::invalid, file.string() + ": \"maxJsonDepth\" must be 1 to " +
                                                      std::to_string(sv::kMaxBundleJsonDepth));
  std::optional<std::string> base;
  if (read->baseAddress) {
    // Kept in a local until all checks are through, and the error is given the file name so the
    // message tells where the address came from.
    auto b = normalised_base(*read->baseAddress);
    if (!b) return sv::make_error(b.error().kind, file.string() + ": " + b.error().message);
    base = std::move(b.value());
  }
  if (base) state().base = std::move(*base);
  if (read->startDeadline) state().startDeadline = *read->startDeadline;
  if (read->caBundle) {
    std::filesystem::path ca(*read->caBundle);
    // A relative path is taken from the settings file's folder, not the working directory:
    // "ca.pem" in "conf/service.json" becomes "conf/ca.pem". An empty one stays empty instead of
    // turning into the folder.
    if (!ca.empty() && ca.is_relative()) ca = file.parent_path() / ca;
    SetCaBundle(ca.string());
  }
  // Starts from the limits in force and replaces only those given, so two files loaded in turn add
  // up, the later one winning where both name a limit.
  sv::net::Limits net = sv::net::limits();
  if (read->connectTimeout) net.connect_timeout_seconds = *read->connectTimeout;
  if (read->idleTimeout) net.idle_timeout_seconds = *read->idleTimeout;
  if (read->requestTimeout) net.request_timeout_seconds = *read->requestTimeout;
  if (read->maxAnswerBytes) net.max_body_bytes = *read->maxAnswerBytes;
  if (read->maxFileBytes) net.max_file_bytes = *read->maxFileBytes;
  sv::net::set_limits(net);
  // Same pattern for the bundle limits: copy, overwrite what was given, hand the whole set back.
  sv::BundleLimits bundles = sv::BundleManager::instance().limits();
  if (read->maxManifestBytes) bundles.max_manifest_bytes = *read->maxManifestBytes;
  if (read->maxBundleBytes) bundles.max_bundle_bytes = *read->maxBundleBytes;
  if (read->maxDependencyDepth) bundles.max_dependency_depth = *read->maxDependencyDepth;
  if (read->maxDependencyCount) bundles.max_dependency_count = *read->maxDependencyCount;
  if (read->maxJsonDepth) bundles.max_json_depth = *read->maxJsonDepth;
  if (read->maxNodes) bundles.max_nodes = *read->maxNodes;
  if (read->maxComponents) bundles.max_components = *read->maxComponents;
  if (read->maxMeshInstances) bundles.max_mesh_instances = *read->maxMeshInstances;
  if (read->maxModelBytes) bundles.max_model_bytes = *read->maxModelBytes;
  sv::BundleManager::instance().set_limits(bundles);
  return {};
}

double Config::StartDeadline() { return state().startDeadline; }
// A negative time becomes 0 here, whereas LoadSettingsFile refuses a file that has one.
void Config::SetStartDeadline(double seconds) { state().startDeadline = seconds < 0 ? 0 : seconds; }

void Config::Reset() {
  state().base = std::string(kDefaultBaseAddress);
  state().startDeadline = kDefaultStartDeadline;
  // Goes through the setter so that the network layer drops its bundle path too, not just this
  // state.
  SetCaBundle({});
  sv::net::set_limits({});
  sv::BundleManager::instance().set_limits({});
}

}  // namespace sv::app
