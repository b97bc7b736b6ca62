if(TARGET sv_bundles)
  sv_fuzz(bundle_reader LIBS sv_bundles)
endif()
