# The update check is its own library above the settings stores.
if(TARGET tst_updatecheck)
  target_link_libraries(tst_updatecheck PRIVATE dravoni_update)
endif()
