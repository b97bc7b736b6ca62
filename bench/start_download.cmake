sv_bench(start_download LIBS sv_app sv_service CURL::libcurl)
