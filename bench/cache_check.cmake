sv_bench(cache_check LIBS sv_assets)
