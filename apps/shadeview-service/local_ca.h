// A certificate authority of this machine, made on first use, so the data service can speak
// HTTPS on loopback and the app can validate it by trusting one file (its CA setting).
#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/result.h"

namespace sv::service {

// The files of one TLS folder. Keys are written with mode 0600, certificates 0644.
struct TlsFiles {
  std::filesystem::path dir;
  std::filesystem::path ca_cert;      // "ca.pem": the file clients trust
  std::filesystem::path ca_key;       // "ca.key"
  std::filesystem::path server_cert;  // "server.pem": for 127.0.0.1, ::1, localhost and the hosts asked for
  std::filesystem::path server_key;   // "server.key"
};

// The file names inside `dir`; touches nothing.
TlsFiles tls_files_in(const std::filesystem::path& dir);

// $XDG_DATA_HOME/shadeview/tls, else ~/.local/share/shadeview/tls.
std::filesystem::path default_tls_dir();

// Makes the folder ready: reuses a CA and server certificate that are readable, match their
// keys and are valid at `now`; otherwise makes what is missing. A new or replaced CA always
// brings a new server certificate. `hosts` (addresses or names the service is reached by
// besides loopback: a phone on the same network asks for the machine's LAN address) are
// named in the server certificate; one that does not name them all is issued anew. Safe
// against concurrent callers on the same folder.
Result<TlsFiles> ensure_local_ca(const std::filesystem::path& dir,
                                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now(),
                                 const std::vector<std::string>& hosts = {});

}  // namespace sv::service
