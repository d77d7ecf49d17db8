# The workflow records its runs in the history database among the built resources.
if(TARGET tst_wipeworkflow)
  add_dependencies(tst_wipeworkflow dravoni_resources)
  target_link_libraries(tst_wipeworkflow PRIVATE SQLite::SQLite3)
endif()
