# The screen records its runs in the history database among the built resources.
if(TARGET tst_wipedisk)
  add_dependencies(tst_wipedisk dravoni_resources)
  target_link_libraries(tst_wipedisk PRIVATE SQLite::SQLite3)
endif()
