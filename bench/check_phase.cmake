sv_bench(check_phase LIBS sv_app sv_service)
