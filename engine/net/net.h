// Settings and the frame hook shared by the HTTP clients (http.h) and the download client
// (download.h).
//
// TLS is always validated (peer and host name); the only knob is which CAs are trusted.
// The frame loop calls poll_all() once per frame on the main thread: that is where every
// HttpStream / HttpRequest callback runs. FileDownload is the exception, it reports on its
// own thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace sv::net {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// First header called `name` (ASCII case-insensitive), or null.
const std::string* find_header(const Headers& headers, std::string_view name);

struct HttpOptions {
  // PEM file of the CAs to trust for this transfer; empty: the global setting below.
  std::string ca_bundle;
  // Limit for the whole transfer; 0: none.
  double timeout_seconds = 0;
  // Limit for connecting, TLS handshake included; 0: curl's default.
  double connect_timeout_seconds = 30;
  // Fails a transfer that receives nothing for this long; 0: never.
  double stall_timeout_seconds = 60;
};

// The PEM file of trusted CAs for every transfer without its own. When set, only these CAs
// are trusted; empty (the initial value) means the system's store. Thread-safe; a transfer
// reads it when it starts.
void set_ca_bundle(std::string path);
std::string ca_bundle();

// Runs the pending progress, data and completion callbacks of every HttpStream and
// HttpRequest on the calling thread. A single atomic load when nothing has arrived.
void poll_all();

// Cancels every transfer in flight, silently (no callback of any client runs after this),
// waits for the download threads (their partial files are removed) and stops the network
// thread. For quitting; later transfers start the machinery again. Also runs at exit.
void shutdown();

}  // namespace sv::net
