# The web build (preset `web`): Emscripten with threads, WebGL 2, the libraries of
# tools/web/build-deps.sh, and the page's files in build/web/site.
# SV_WEB_THREADS OFF (preset web-single): the same app without threads, for a page that is
# not cross-origin isolated; the threaded build's page picks it up from build/web-single.
option(SV_WEB_THREADS "Build the web app with threads (shared memory)" ON)
set(SV_WEB_DEPS "${CMAKE_BINARY_DIR}/deps")
if(SV_WEB_THREADS)
  set(sv_mode threads)
else()
  set(sv_mode single)
endif()
execute_process(COMMAND "${CMAKE_SOURCE_DIR}/tools/web/build-deps.sh" "${SV_WEB_DEPS}" ${sv_mode} RESULT_VARIABLE sv_deps_rc)
if(NOT sv_deps_rc EQUAL 0)
  message(FATAL_ERROR "tools/web/build-deps.sh failed")
endif()
list(PREPEND CMAKE_FIND_ROOT_PATH "${SV_WEB_DEPS}")
list(PREPEND CMAKE_PREFIX_PATH "${SV_WEB_DEPS}")

# Coroutines hand over by tail calls (symmetric transfer), which wasm needs enabled.
add_compile_options(-fexceptions -mtail-call -Wno-deprecated-experimental-coroutine
  "SHELL:-include ${CMAKE_SOURCE_DIR}/engine/core/web_compat.h")
add_link_options(-fexceptions -mtail-call)
# With threads, every object shares the one memory the workers see. Without, starting a
# thread fails as when a system has none left, and the engine does the work where it is.
if(SV_WEB_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()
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
add_library(simdjson::simdjson STATIC IMPORTED)
set_target_properties(simdjson::simdjson PROPERTIES IMPORTED_LOCATION "${SV_WEB_DEPS}/lib/libsimdjson.a")
add_library(Threads::Threads INTERFACE IMPORTED)

function(sv_add_dirs parent)
  foreach(dir ${ARGN})
    if(EXISTS "${CMAKE_SOURCE_DIR}/${parent}/${dir}/CMakeLists.txt")
      add_subdirectory(${parent}/${dir})
    endif()
  endforeach()
endfunction()

sv_add_dirs(engine core time render anim assets net platform ui ar gfx sun)
sv_add_dirs(app common sizing catalogue bundles workspace animation colours shutters awnings capture widgets shade canopies setup)
add_subdirectory(apps/shadeview)
