sv_bench(ar_raycast LIBS sv_ar)
