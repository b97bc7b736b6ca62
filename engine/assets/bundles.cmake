# Model bundles: the glTF reader / writer (tinygltf, zlib for the PNGs it writes) and the
# bundle manager (downloads through engine/net into the versioned cache).
find_package(ZLIB REQUIRED)
add_library(sv_bundles
  ${CMAKE_CURRENT_LIST_DIR}/bundle_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bundle_manager.cpp
)
target_link_libraries(sv_bundles
  PUBLIC sv_assets sv_render sv_net sv_time
  PRIVATE TinyGLTF::TinyGLTF ZLIB::ZLIB)
