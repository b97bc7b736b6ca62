# The colour sheet of the real workspace screen, as the app loads it.
if(TARGET sv_app AND TARGET sv_colours)
  sv_bench(colour_rows LIBS sv_app sv_colours)
endif()
