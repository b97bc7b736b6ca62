if(TARGET sv_bundles)
  sv_fuzz(fast_parse LIBS sv_bundles TinyGLTF::TinyGLTF)
endif()
