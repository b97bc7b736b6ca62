// The data service's addresses. One setting, the base address, decides both:
//
//   Config::wsUrl()  base + "v7/"        the version query (a plain GET of this address)
//   Config::dlUrl()  base + "v7/data/"   model bundle folders: dlUrl() + directory + "/"
//
// The base address and the CA bundle that TLS trusts are the only service settings. They
// come from SetBaseAddress / SetCaBundle (the app's command line, a test) or from a settings
// file, {"baseAddress": "https://host/", "caBundle": "ca.pem"}. Main thread only.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace sv::app {

class Config {
 public:
  // Production's address, used until something else is set.
  static constexpr std::string_view kDefaultBaseAddress = "https://data.example.com/";

  static std::string wsUrl();
  static std::string dlUrl();

  // A catalogue item's bundle folder: dlUrl() + `directory` + "/", each segment of the
  // directory percent-encoded ("Arm awning" -> "Arm%20awning"). Empty and "." segments are
  // dropped ("samples/" is "samples"); anything that would leave dlUrl is refused.
  static sv::Result<std::string> FolderUrl(std::string_view directory);

  static const std::string& BaseAddress();
  // An absolute https address (http only for a loopback host), without query or fragment; a
  // missing trailing '/' is added. Refused addresses leave the setting unchanged.
  static sv::Result<void> SetBaseAddress(std::string_view url);

  // PEM file of the CAs to trust; empty: the system's store. Handed to the HTTP clients.
  static const std::string& CaBundle();
  static void SetCaBundle(std::string path);

  // Applies a settings file; keys it does not name keep their values. A relative
  // "caBundle" is taken relative to the file's folder. Nothing changes on an error.
  // Besides the address and the CAs it sets the limits of what the service may cost:
  // "connectTimeout", "idleTimeout", "requestTimeout", "startDeadline" (seconds), "maxAnswerBytes" (answers
  // kept in memory), "maxFileBytes" (downloads), "maxManifestBytes", "maxBundleBytes" (a
  // bundle whose manifest gives no size), "maxDependencyDepth", "maxDependencyCount", and
  // what one placed model may cost: "maxNodes", "maxComponents", "maxMeshInstances",
  // "maxModelBytes" (an estimate of its meshes' memory once placed);
  // 0 lifts a limit. "maxJsonDepth" (a bundle's JSON nesting, 1 to 256) cannot be lifted. The app reads "service.json" in its data folder at start when there is
  // one.
  static sv::Result<void> LoadSettingsFile(const std::filesystem::path& file);

  // How long the start screen may take from the version query on, seconds: past it the
  // workspace opens with what the device holds ("startDeadline" in the settings file; 0
  // waits for as long as the service takes, as the request limits allow).
  static constexpr double kDefaultStartDeadline = 30;
  static double StartDeadline();
  static void SetStartDeadline(double seconds);

  // Back to the default address, the system's CAs, the start's deadline and the default limits.
  static void Reset();
};

}  // namespace sv::app
