// The data service the app starts for itself when no service is named (`demo`, `window`,
// `run`): a served folder (the build's by default) on 127.0.0.1, its local CA kept in the
// data folder.
//
// The download cache is keyed by address, port included, so a new port every run would
// make every model look new. The port is therefore remembered in the data folder
// ("embedded-service.json") and asked for again by the next run; only when it is taken does
// the service take any free port, which it then remembers instead.
#pragma once
#include <filesystem>
#include <memory>

#include "engine/core/result.h"

namespace sv {

struct AppOptions;
namespace service {
class DataService;
}

// Starts a service over `root` for the data folder `data` (created if missing).
Result<std::unique_ptr<service::DataService>> start_embedded_service(const std::filesystem::path& data,
                                                                     const std::filesystem::path& root);

// When `options` names no service: sets the data folder, starts the build's service folder
// for it and points `options` at it (address and CA). The service is returned to be kept
// alive for the run; null when a service was named.
Result<std::unique_ptr<service::DataService>> serve_embedded_if_none(AppOptions& options);

}  // namespace sv
