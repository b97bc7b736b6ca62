// The module's frame hook and its stop: the pieces live by job in transfer_setup.cpp (TLS,
// limits, redirects, errors), hub.cpp (the network thread), http.cpp (the main-thread
// handles) and download.cpp (the background download client).
#include "engine/net/net.h"

#include "engine/net/hub.h"

namespace sv::net {

void poll_all() { detail::Hub::get().poll_all(); }

void shutdown() {
  detail::shutdown_downloads();
  if (detail::Hub* hub = detail::Hub::existing()) hub->shutdown();
}

namespace {
// Stops the threads at exit, whatever static objects still hold handles.
struct ExitGuard {
  ~ExitGuard() { shutdown(); }
};
const ExitGuard g_exit_guard;
}  // namespace

}  // namespace sv::net
