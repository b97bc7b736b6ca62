# Packaged templates, pictures and materials by name, and the resolver screen files use.
add_library(sv_packaged_resources ${CMAKE_CURRENT_LIST_DIR}/packaged_resources.cpp)
target_link_libraries(sv_packaged_resources PUBLIC sv_assets sv_render)
