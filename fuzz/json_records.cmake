sv_fuzz(json_records LIBS sv_assets)
