sv_fuzz(ar_room LIBS sv_ar)
