if(TARGET sv_bundles)
  sv_fuzz(bundle_reader LIBS sv_bundles sv_glb_writer)
endif()
