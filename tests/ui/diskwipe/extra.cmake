# The screen records its runs in the history database among the built resources.
if(TARGET tst_wipedisk)
  add_dependencies(tst_wipedisk dravoni_resources)
  target_link_libraries(tst_wipedisk PRIVATE SQLite::SQLite3)
endif()

# The confirmations' keyboard walk under a window manager too, where a shown
# dialog becomes the active window a moment later.
if(TARGET tst_wipedisk)
  add_test(NAME tst_wipedisk_under_wm
    COMMAND ${CMAKE_SOURCE_DIR}/tests/ui/under-window-manager.sh $<TARGET_FILE:tst_wipedisk>)
  set_tests_properties(tst_wipedisk_under_wm PROPERTIES LABELS ui TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
