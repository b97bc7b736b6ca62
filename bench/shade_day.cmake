# The shade study's day chart for the widest arm awning from its bundle.
if(TARGET sv_awnings AND TARGET sv_colours AND TARGET sv_app_bundles AND TARGET sv_shade)
  sv_bench(shade_day LIBS sv_shade sv_awnings sv_colours sv_app_bundles sv_workspace sv_bundles)
  if(TARGET service_bundles)
    add_dependencies(bench_shade_day service_bundles)
  endif()
endif()
