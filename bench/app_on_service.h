// The whole app for a bench: the build's data service on loopback, the app on a fresh data
// folder in the temp directory, through its start screen into the workspace. Empty text from
// start() means ready; otherwise it says what failed.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "apps/shadeview-service/data_service.h"
#include "apps/shadeview/app.h"
#include "apps/shadeview/script.h"

namespace sv::bench {

struct AppOnService {
  std::filesystem::path dir;
  std::unique_ptr<sv::service::DataService> service;
  std::unique_ptr<sv::App> app;

  explicit AppOnService(const std::string& name)
      : dir(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {}

  std::string start() {
    sv::service::Options so;
    so.root = SV_BINARY_DIR "/service";
    so.tls_dir = dir / "tls";
    service = std::make_unique<sv::service::DataService>(so);
    if (auto r = service->start(); !r) return r.error().message;
    sv::AppOptions ao;
    ao.service = service->base_url();
    ao.ca = service->ca_file();
    ao.data = (dir / "data").string();
    std::filesystem::create_directories(ao.data);
    app = std::make_unique<sv::App>(ao);
    if (auto r = app->init(); !r) return r.error().message;
    if (auto r = sv::run_start_screen(*app, false); !r) return r.error().message;
    return {};
  }

  // The app goes before its service; the folder goes last.
  ~AppOnService() {
    app.reset();
    service.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace sv::bench
