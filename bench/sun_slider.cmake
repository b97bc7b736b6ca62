# Moving the shade study's time slider with the widest arm awning on the wall.
if(TARGET sv_awnings AND TARGET sv_colours AND TARGET sv_app_bundles AND TARGET sv_shade AND TARGET sv_gfx)
  sv_bench(sun_slider LIBS sv_shade sv_awnings sv_colours sv_app_bundles sv_workspace sv_bundles sv_gfx sv_ar)
  if(TARGET service_bundles)
    add_dependencies(bench_sun_slider service_bundles)
  endif()
endif()
