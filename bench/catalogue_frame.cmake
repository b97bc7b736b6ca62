# Every catalogue product at its largest size in the showroom: draws and product / empty room.
if(TARGET sv_app AND TARGET sv_service)
  sv_bench(catalogue_frame LIBS sv_app sv_service)
  if(TARGET service_bundles)
    add_dependencies(bench_catalogue_frame service_bundles)
  endif()
endif()
