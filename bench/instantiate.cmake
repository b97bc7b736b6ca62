sv_bench(instantiate LIBS sv_core)
