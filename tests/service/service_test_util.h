// Helpers for tests that talk to a data service: a temporary folder, a sample service
// folder, and an HTTPS GET through libcurl that validates against a given CA file.
#pragma once
#include <curl/curl.h>
#include "tests/support/temp_dir.h"
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>

namespace sv::test {

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Bytes that are not text: every byte value, NULs included, in a pattern that a shifted
// or repeated chunk would break.
inline std::string binary_bytes(size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  unsigned x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>((x >> 16) ^ i);
  }
  return out;
}

// The v7 layout with one catalogue folder "shop": version answer, manifest and one bundle
// (larger than one streaming chunk). Returns the bundle's bytes.
struct SampleRoot {
  std::string version_json;
  std::string manifest_json;
  std::string bundle;  // v7/data/shop/Android/awning.glb
};

inline SampleRoot make_sample_root(const std::filesystem::path& root, int version = 7) {
  SampleRoot s;
  s.version_json = "{\"version\": " + std::to_string(version) + "}\n";
  s.manifest_json = "{\"bundles\": {\"awning.glb\": {\"hash\": \"sha256-00\", \"dependencies\": []}}}\n";
  s.bundle = binary_bytes(300 * 1024 + 17);
  write_file(root / "v7/index.json", s.version_json);
  write_file(root / "v7/data/shop/Android/Android", s.manifest_json);
  write_file(root / "v7/data/shop/Android/awning.glb", s.bundle);
  return s;
}

struct Fetch {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string content_type;
  long long content_length = -1;
  std::string location;  // a redirect's target, not followed
  std::string error;     // libcurl's message when code != CURLE_OK
  bool ok() const { return code == CURLE_OK; }
};

struct FetchOptions {
  FetchOptions(std::string ca = {}, bool as_is = false) : ca_file(std::move(ca)), path_as_is(as_is) {}
  std::string ca_file;  // empty: the system's trust store
  bool path_as_is;      // send "/../" as written instead of resolving it
};

inline Fetch https_get(const std::string& url, const FetchOptions& options) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Fetch f;
  CURL* curl = curl_easy_init();
  if (!curl) {
    f.code = CURLE_FAILED_INIT;
    return f;
  }
  char errbuf[CURL_ERROR_SIZE] = {0};
  auto sink = +[](char* data, size_t size, size_t n, void* user) -> size_t {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
  };
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  if (options.path_as_is) curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  f.code = curl_easy_perform(curl);
  if (f.code == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) f.content_type = type;
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
      f.content_length = static_cast<long long>(length);
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
      f.location = location;
  } else {
    f.error = errbuf[0] ? errbuf : curl_easy_strerror(f.code);
  }
  curl_easy_cleanup(curl);
  return f;
}

}  // namespace sv::test
