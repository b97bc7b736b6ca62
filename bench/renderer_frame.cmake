# The renderer at its heaviest (the widest arm awning, shadows, 4x multisampling) and the
# environment's prefiltering at start.
if(TARGET sv_awnings AND TARGET sv_colours AND TARGET sv_app_bundles AND TARGET sv_gfx)
  sv_bench(renderer_frame LIBS sv_awnings sv_colours sv_app_bundles sv_workspace sv_bundles sv_gfx sv_ar)
  if(TARGET service_bundles)
    add_dependencies(bench_renderer_frame service_bundles)
  endif()
endif()
