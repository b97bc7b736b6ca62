# Model bundles: the glTF reader (tinygltf; its parts in gltf/) and the bundle manager
# (downloads through engine/net into the versioned cache).
find_package(meshoptimizer REQUIRED)
add_library(sv_bundles
  ${CMAKE_CURRENT_LIST_DIR}/bundle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/images.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/builder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/build_materials.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/build_meshes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/build_animations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gltf/json_depth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle_manager.cpp
)
target_link_libraries(sv_bundles
  PUBLIC sv_assets sv_render sv_anim sv_net sv_time
  PRIVATE TinyGLTF::TinyGLTF meshoptimizer::meshoptimizer)
