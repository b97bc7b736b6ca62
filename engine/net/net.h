// Settings and the frame hook shared by the HTTP clients (http.h) and the download client
// (download.h).
//
// TLS is always validated (peer and host name); the only knob is which CAs are trusted.
// The frame loop calls poll_all() once per frame on the main thread: that is where every
// HttpStream / HttpRequest callback runs. FileDownload is the exception, it reports on its
// own thread.
#pragma once
#include <cstdint>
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

// The limits of every transfer whose options do not set their own. Outside-facing, so each
// is a setting (the app's service settings file names them); the defaults are what a user
// waiting in front of the screen accepts. A value of 0 means "no limit".
struct Limits {
  // Name lookup, TCP connect and the TLS handshake together.
  double connect_timeout_seconds = 10;
  // Ends a transfer that receives nothing for this long.
  double idle_timeout_seconds = 20;
  // The whole transfer, from start to the last byte: what ends a server that trickles.
  double request_timeout_seconds = 60;
  // Answers kept in memory (version queries, manifests, requests).
  std::int64_t max_body_bytes = 16 << 20;
  // Answers written to a file (downloads, bundles) whose caller names no bound of its own.
  std::int64_t max_file_bytes = std::int64_t{1} << 30;
};
void set_limits(const Limits& limits);
Limits limits();

struct HttpOptions {
  // PEM file of the CAs to trust for this transfer; empty: the global setting below.
  std::string ca_bundle;
  // Each limit: negative takes the process-wide one (Limits above), 0 is none.
  double timeout_seconds = -1;          // the whole transfer
  double connect_timeout_seconds = -1;  // connecting, TLS handshake included
  double stall_timeout_seconds = -1;    // nothing received for this long
  // Bytes of body accepted; a longer answer (announced or not) fails (kind invalid, "larger
  // than N bytes") as soon as it passes the bound, before the excess is kept anywhere.
  std::int64_t max_body_bytes = -1;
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
