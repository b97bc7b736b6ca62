# The 1280 x 720 frame with the arm awning from its bundle, at its widest, on the showroom wall.
if(TARGET sv_awnings AND TARGET sv_colours AND TARGET sv_app_bundles AND TARGET sv_gfx)
  sv_bench(awnings_frame LIBS sv_awnings sv_colours sv_app_bundles sv_workspace sv_bundles sv_gfx sv_ar)
  if(TARGET service_bundles)
    add_dependencies(bench_awnings_frame service_bundles)
  endif()
endif()
