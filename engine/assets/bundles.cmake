# Model bundles: the glTF reader (simdjson, tinygltf's model and parse where the fast one
# is not sure; its parts in gltf/) and the bundle manager
# (downloads through engine/net into the versioned cache).
find_package(meshoptimizer REQUIRED)
if(NOT TARGET simdjson::simdjson)  # the web build brings its own (tools/web/build-deps.sh)
  find_package(simdjson REQUIRED)
endif()
add_library(sv_bundles
  ${CMAKE_CURRENT_LIST_DIR}/bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/access_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/build_materials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/build_meshes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/build_animations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/json_depth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/fast_parse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle_loading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle_download.cpp
)
target_link_libraries(sv_bundles
  PUBLIC sv_assets sv_render sv_anim sv_net sv_time
  PRIVATE TinyGLTF::TinyGLTF meshoptimizer::meshoptimizer simdjson::simdjson)
# Bytes a reader refused are remembered beside the cache until the reader changes: the
# build's commit says which reader that was.
execute_process(COMMAND git rev-parse --short=12 HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE SV_BUILD_ID OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE sv_build_id_rc)
if(NOT sv_build_id_rc EQUAL 0 OR SV_BUILD_ID STREQUAL "")
  set(SV_BUILD_ID "unknown")
endif()
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bundle_manager.cpp PROPERTIES
  COMPILE_DEFINITIONS "SV_BUILD_ID=\"${SV_BUILD_ID}\"")
