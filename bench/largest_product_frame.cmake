# The app with its data service: the desktop's frame of the largest product.
if(TARGET sv_app AND TARGET sv_service)
  sv_bench(largest_product_frame LIBS sv_app sv_service)
endif()
