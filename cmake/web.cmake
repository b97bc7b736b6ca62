# The web build (preset `web`): Emscripten with threads, WebGL 2, the libraries of
# tools/web/build-deps.sh, and the page's files in build/web/site.
set(SV_WEB_DEPS "${CMAKE_BINARY_DIR}/deps")
execute_process(COMMAND "${CMAKE_SOURCE_DIR}/tools/web/build-deps.sh" "${SV_WEB_DEPS}" RESULT_VARIABLE sv_deps_rc)
if(NOT sv_deps_rc EQUAL 0)
  message(FATAL_ERROR "tools/web/build-deps.sh failed")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH "${SV_WEB_DEPS}")
list(PREPEND CMAKE_PREFIX_PATH "${SV_WEB_DEPS}")

# Threads everywhere: every object shares the one memory the workers see.
# Coroutines hand over by tail calls (symmetric transfer), which wasm needs enabled.
add_compile_options(-pthread -fexceptions -mtail-call -Wno-deprecated-experimental-coroutine
  "SHELL:-include ${CMAKE_SOURCE_DIR}/engine/core/web_compat.h")
add_link_options(-pthread -fexceptions -mtail-call)
add_compile_options(-Wall -Wextra -Wpedantic)
include_directories(SYSTEM "${SV_WEB_DEPS}/include")

set(SV_CONTENT_DIR "/content")
set(SV_SERVICE_DIR "/service")
set(SV_BUILT_RESOURCES_DIR "/resources")

find_package(nlohmann_json REQUIRED)
find_package(meshoptimizer REQUIRED)
set(ZLIB_ROOT "${SV_WEB_DEPS}")
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
set_property(TARGET Freetype::Freetype APPEND PROPERTY INTERFACE_LINK_LIBRARIES PNG::PNG ZLIB::ZLIB)
add_library(glm::glm INTERFACE IMPORTED)
add_library(TinyGLTF::TinyGLTF STATIC IMPORTED)
set_target_properties(TinyGLTF::TinyGLTF PROPERTIES IMPORTED_LOCATION "${SV_WEB_DEPS}/lib/libtinygltf.a"
  INTERFACE_LINK_LIBRARIES "${SV_WEB_DEPS}/lib/libstb.a")
add_library(Threads::Threads INTERFACE IMPORTED)

function(sv_add_dirs parent)
  foreach(dir ${ARGN})
    if(EXISTS "${CMAKE_SOURCE_DIR}/${parent}/${dir}/CMakeLists.txt")
      add_subdirectory(${parent}/${dir})
    endif()
  endforeach()
endfunction()

sv_add_dirs(engine core time render anim assets net platform ui ar gfx sun)
sv_add_dirs(app common catalogue bundles workspace animation colours shutters awnings capture widgets shade)
add_subdirectory(apps/shadeview)
