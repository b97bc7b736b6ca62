sv_bench(events LIBS sv_core)
