sv_bench(captured_room LIBS sv_ar)
