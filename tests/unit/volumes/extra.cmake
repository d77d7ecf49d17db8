# The single-instance socket belongs to the application shell.
if(TARGET tst_privatefiles)
  target_link_libraries(tst_privatefiles PRIVATE dravoni_app)
endif()
