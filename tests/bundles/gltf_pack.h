// A .gltf with its files beside it, packed into one .glb as it is (no other change), so the
// reader, which takes self-contained bundles only, can read samples from other tools.
#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/bundles/glb_util.h"

namespace sv::app::bundletest {

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline Json gltf_json(const std::filesystem::path& p) {
  if (p.extension() == ".glb") {
    auto b = file_bytes(p);
    const std::uint32_t len = b[12] | b[13] << 8 | b[14] << 16 | static_cast<std::uint32_t>(b[15]) << 24;
    return Json::parse(b.begin() + 20, b.begin() + 20 + len);
  }
  std::ifstream in(p);
  return Json::parse(in);
}

inline std::vector<std::uint8_t> pack_as_glb(const std::filesystem::path& p) {
  if (p.extension() == ".glb") return file_bytes(p);
  Json j = gltf_json(p);
  const auto dir = p.parent_path();
  std::vector<std::uint8_t> bin;
  auto append = [&](const std::vector<std::uint8_t>& data) {
    while (bin.size() % 4) bin.push_back(0);
    const std::size_t at = bin.size();
    bin.insert(bin.end(), data.begin(), data.end());
    return at;
  };
  // Every external buffer moves into the BIN chunk; data URIs stay as they are.
  std::vector<long long> offset(j["buffers"].size(), -1);
  Json buffers = Json::array({Json::object()});
  std::vector<long long> new_index(j["buffers"].size(), -1);
  for (std::size_t i = 0; i < j["buffers"].size(); ++i) {
    Json& b = j["buffers"][i];
    const std::string uri = b.value("uri", "");
    if (!uri.empty() && uri.rfind("data:", 0) != 0) {
      offset[i] = static_cast<long long>(append(file_bytes(dir / uri)));
      new_index[i] = 0;
    } else {
      buffers.push_back(b);
      new_index[i] = static_cast<long long>(buffers.size() - 1);
    }
  }
  for (Json& v : j["bufferViews"]) {
    const std::size_t b = v["buffer"].get<std::size_t>();
    v["buffer"] = new_index[b];
    if (offset[b] >= 0) v["byteOffset"] = v.value("byteOffset", 0LL) + offset[b];
  }
  if (j.contains("images"))
    for (Json& im : j["images"]) {
      const std::string uri = im.value("uri", "");
      if (uri.empty() || uri.rfind("data:", 0) == 0) continue;
      auto data = file_bytes(dir / uri);
      const std::size_t at = append(data);
      j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", data.size()}});
      im.erase("uri");
      im["bufferView"] = j["bufferViews"].size() - 1;
      im["mimeType"] = uri.size() > 4 && uri.substr(uri.size() - 4) == ".png" ? "image/png" : "image/jpeg";
    }
  buffers[0]["byteLength"] = bin.size();
  if (bin.empty()) {  // nothing was external: no BIN chunk, and no buffer for it
    buffers.erase(buffers.begin());
    for (Json& v : j["bufferViews"]) v["buffer"] = v["buffer"].get<int>() - 1;
  }
  j["buffers"] = buffers;
  return make_glb(j.dump(), bin);
}

}  // namespace sv::app::bundletest
