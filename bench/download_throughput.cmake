if(TARGET sv_bundles AND TARGET sv_service)
  sv_bench(download_throughput LIBS sv_bundles sv_glb_writer sv_service CURL::libcurl)
endif()
