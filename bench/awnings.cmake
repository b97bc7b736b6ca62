# The arm awning's raw width event and the pergola's height event at its largest size.
if(TARGET sv_awnings)
  sv_bench(awnings LIBS sv_awnings sv_workspace)
endif()
