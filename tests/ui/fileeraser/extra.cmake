# The File Eraser's tests record runs in the history database among the built
# resources, and reach the real SQLite store through the history library.
foreach(t IN ITEMS tst_fileeraser tst_historyview tst_updatedialog)
  if(TARGET ${t})
    add_dependencies(${t} dravoni_resources)
    target_link_libraries(${t} PRIVATE SQLite::SQLite3)
  endif()
endforeach()

# The File Eraser's run, quit question included, under a window manager too.
if(TARGET tst_fileeraser)
  add_test(NAME tst_fileeraser_under_wm
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/under-window-manager.sh $<TARGET_FILE:tst_fileeraser>)
  set_tests_properties(tst_fileeraser_under_wm PROPERTIES LABELS ui TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
