// Private to engine/gfx: the text of every shader program, written once for both dialects it
// must compile in: OpenGL 3.3 core on the desktop and OpenGL ES 3.00 (WebGL 2) in a browser.
// A body has no #version line; with_dialect() puts the dialect's first lines before it.
#pragma once
#include <string>
#include <vector>

namespace sv::gfx_detail {

enum class GlslDialect { desktop_330, es_300 };

struct ShaderSource {
  const char* name;  // "scene", "backdrop", ...
  std::string vertex, fragment;
};

// The programs the backend builds, in their dialect-free form.
const std::vector<ShaderSource>& shader_sources();
const ShaderSource& shader_source(const char* name);

// `body` preceded by the dialect's version line and the precisions ES needs.
std::string with_dialect(const std::string& body, GlslDialect dialect);

}  // namespace sv::gfx_detail
