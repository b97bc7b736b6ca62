# The venetian blind's height event and close-motion frame at its largest size.
if(TARGET sv_awnings)
  sv_bench(zsaluzia LIBS sv_awnings sv_workspace)
endif()
