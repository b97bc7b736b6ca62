if(TARGET sv_render)
  sv_bench(blend_shapes LIBS sv_render)
endif()
