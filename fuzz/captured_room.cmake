sv_fuzz(captured_room LIBS sv_ar)
