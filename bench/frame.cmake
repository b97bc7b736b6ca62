sv_bench(frame LIBS sv_time)
