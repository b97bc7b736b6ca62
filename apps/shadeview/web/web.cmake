# The app for the browser: the desktop's app library without the embedded data service
# (the page's own origin serves the data) and a page entry point instead of the commands.
add_library(sv_app ${CMAKE_CURRENT_SOURCE_DIR}/app.cpp ${CMAKE_CURRENT_SOURCE_DIR}/status.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/script.cpp ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_tour.cpp)
target_link_libraries(sv_app PUBLIC sv_app_setup sv_gfx sv_shade sv_shutters sv_capture sv_widgets sv_colours sv_awnings sv_animation
  sv_workspace sv_common sv_catalogue sv_app_bundles sv_bundles sv_ar sv_ui sv_platform sv_anim sv_render sv_net
  sv_packaged_resources sv_assets sv_time sv_sun sv_core)

# Rooms captured by devices are not packed into the page (megabytes of scans it does not need
# to show a product): --room finds only the rooms in the content.
target_compile_definitions(sv_app PRIVATE SV_CAPTURED_ROOMS_DIR="/rooms")

# The linker writes into link/; site/ is what the service serves (hashed names, the page).
set(SV_LINK_DIR "${CMAKE_BINARY_DIR}/link")
set(SV_SITE_DIR "${CMAKE_BINARY_DIR}/site")
add_executable(shadeview ${CMAKE_CURRENT_SOURCE_DIR}/web/web_main.cpp ${CMAKE_CURRENT_SOURCE_DIR}/web/ar_view.cpp)
target_link_libraries(shadeview PRIVATE sv_app)
set_target_properties(shadeview PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${SV_LINK_DIR}" SUFFIX ".js")
# The interface's faces (the default and its bold), at the paths the desktop reads them from.
set(sv_font_dir /usr/share/fonts/truetype/dejavu)
# The catalogue's pictures are drawn from the models by the desktop build's tool.
set(SV_DESKTOP_BUILD "${CMAKE_SOURCE_DIR}/build/release" CACHE PATH "desktop build tree with the built resources")
set(sv_built "")
if(EXISTS "${SV_DESKTOP_BUILD}/resources")
  set(sv_built "SHELL:--preload-file ${SV_DESKTOP_BUILD}/resources@/resources")
else()
  message(WARNING "no ${SV_DESKTOP_BUILD}/resources: the page's catalogue has no pictures (build the release preset first)")
endif()
if(SV_WEB_THREADS)
  target_link_options(shadeview PRIVATE -sPTHREAD_POOL_SIZE=8 -sDEFAULT_PTHREAD_STACK_SIZE=1MB)
else()
  set_target_properties(shadeview PROPERTIES OUTPUT_NAME shadeview-single)
endif()
target_link_options(shadeview PRIVATE
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=128MB -sMAXIMUM_MEMORY=1GB -sTOTAL_STACK=8MB
  -sFETCH=0 -sEXIT_RUNTIME=0 -sENVIRONMENT=web,worker
  -lidbfs.js -sFORCE_FILESYSTEM=1 "-sEXPORTED_RUNTIME_METHODS=['FS','addRunDependency','removeRunDependency','allocateUTF8']"
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/content"
  "SHELL:--preload-file ${sv_font_dir}/DejaVuSans.ttf@${sv_font_dir}/DejaVuSans.ttf"
  "SHELL:--preload-file ${sv_font_dir}/DejaVuSans-Bold.ttf@${sv_font_dir}/DejaVuSans-Bold.ttf"
  ${sv_built}
  "SHELL:--exclude-file *.blend" "SHELL:--exclude-file *.py")

if(NOT SV_WEB_THREADS)
  return()  # the threaded build stages the site, these files among them
endif()
# The single-threaded module, where its build exists (./run.sh web builds it first).
set(SV_WEB_SINGLE_LINK "${CMAKE_SOURCE_DIR}/build/web-single/link" CACHE PATH "the single-threaded web build's link folder")
set(sv_stage "${CMAKE_SOURCE_DIR}/tools/web/stage-site.sh" "${SV_LINK_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/web"
  "${SV_SITE_DIR}" "${SV_WEB_SINGLE_LINK}")
add_custom_command(TARGET shadeview POST_BUILD COMMAND ${sv_stage} COMMENT "Staging the web app in ${SV_SITE_DIR}")
# The page and the worker are staged again when they change, or the single-threaded module
# does, without a new link.
add_custom_target(shadeview_site ALL COMMAND ${sv_stage}
  DEPENDS shadeview "${CMAKE_CURRENT_SOURCE_DIR}/web/index.html" "${CMAKE_CURRENT_SOURCE_DIR}/web/sw.js")
