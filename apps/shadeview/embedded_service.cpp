/*
 * Brings up a data service for the app to use and writes its address and CA file into the app's
 * options. serve_embedded_if_none settles the data folder first and passes it to
 * start_embedded_service, which reads the remembered port, starts the server and stores the port
 * it really got. Start-up errors go back to the caller, while a port that cannot be stored is only
 * logged.
 */
#include "apps/shadeview/embedded_service.h"

#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/app.h"
#include "engine/assets/data_folder.h"
#include "engine/assets/files.h"
#include "engine/assets/settings.h"
#include "engine/core/log.h"

namespace sv {
namespace {

constexpr const char* kPortFile = "embedded-service.json";
constexpr const char* kPortKey = "PORT";

}  // namespace

Result<std::unique_ptr<service::DataService>> start_embedded_service(const std::filesystem::path& data,
                                                                     const std::filesystem::path& root) {
  if (auto ok = ensure_directory(data); !ok) return ok.error();
  SettingsStore remembered(data / kPortFile);
  const int wanted = remembered.get_int(kPortKey, 0);

  service::Options o;
  o.root = root;
  o.tls_dir = data / "tls";
  // A stored value outside 1 to 65535 becomes 0, meaning any free port: with 70000 stored, the
  // port obtained differs from it and replaces it below.
  o.port = wanted > 0 && wanted <= 65535 ? wanted : 0;
  auto server = std::make_unique<service::DataService>(o);
  auto started = server->start();
  if (!started && started.error().kind == ErrorKind::network && o.port != 0) {
    // Taken by someone else: any free port, so this run still works; the cache keyed by
    // the old address is pruned once the start screen has seen what the catalogue needs.
    log_warning("data service: port " + std::to_string(o.port) + " is in use; taking another one");
    o.port = 0;
    server = std::make_unique<service::DataService>(o);
    started = server->start();
  }
  if (!started) return started.error();
  // Compared with the stored value, not o.port, which the retry has reset to 0.
  if (server->port() != wanted)
    if (auto saved = remembered.set_int(kPortKey, server->port()); !saved)
      log_warning("data service: cannot remember port " + std::to_string(server->port()) + ": " +
                  saved.error().message);
  return server;
}

Result<std::unique_ptr<service::DataService>> serve_embedded_if_none(AppOptions& options) {
  if (!options.service.empty()) return std::unique_ptr<service::DataService>();
  // Must come before data_folder() is read on the next line.
  if (!options.data.empty()) set_data_folder(options.data);
  auto server = start_embedded_service(data_folder(), SV_SERVICE_DIR);
  if (!server) return server.error();
  options.service = (*server)->base_url();
  options.ca = (*server)->ca_file();
  return server;
}

}  // namespace sv
