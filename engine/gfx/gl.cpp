/*
 * Fills the function table by one lookup per list entry, carrying on past misses but reporting
 * only the first.
 */
#include "engine/gfx/gl.h"

namespace sv::gl {

const char* Functions::load(Loader loader) {
  const char* missing = nullptr;
#define SV_GL_LOAD(type, name)                                        \
  name = reinterpret_cast<type>(loader("gl" #name));                  \
  if (!name && !missing) missing = "gl" #name;
  SV_GL_FUNCTIONS(SV_GL_LOAD)
#undef SV_GL_LOAD
  return missing;
}

}  // namespace sv::gl
