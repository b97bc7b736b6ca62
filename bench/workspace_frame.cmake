# Needs the workspace with its real bundle loader (the frame never loads a model, but the
# controller links against it).
if(TARGET sv_workspace_base AND TARGET sv_app_bundles)
  sv_bench(workspace_frame LIBS sv_workspace)
endif()
