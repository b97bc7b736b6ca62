sv_fuzz(manifest LIBS sv_assets)
