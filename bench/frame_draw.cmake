if(TARGET sv_gfx)
  sv_bench(frame_draw LIBS sv_gfx)
endif()
