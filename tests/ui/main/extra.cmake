# The application shell's tests drive the program's own start-up code, and
# start the built program itself.
if(TARGET tst_appshell)
  target_link_libraries(tst_appshell PRIVATE dravoni_app)
  add_dependencies(tst_appshell dravoni)
endif()

# The pages are drawn and checked at scale 1 and again at scale 2.
if(TARGET tst_pages)
  add_dependencies(tst_pages dravoni_resources)
  add_test(NAME tst_pages_scale2 COMMAND tst_pages)
  set_tests_properties(tst_pages_scale2 PROPERTIES LABELS ui TIMEOUT 900
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=2")
endif()

# The same programs under a window manager on an X server.
foreach(t IN ITEMS tst_mainwindow tst_pages)
  if(TARGET ${t})
    add_test(NAME ${t}_under_wm
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/under-window-manager.sh $<TARGET_FILE:${t}>)
    set_tests_properties(${t}_under_wm PROPERTIES LABELS ui TIMEOUT 900 SKIP_RETURN_CODE 77)
  endif()
endforeach()
if(TARGET tst_pages)
  add_test(NAME tst_pages_scale2_under_wm
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/ui/under-window-manager.sh $<TARGET_FILE:tst_pages>)
  set_tests_properties(tst_pages_scale2_under_wm PROPERTIES LABELS ui TIMEOUT 900 SKIP_RETURN_CODE 77
    ENVIRONMENT "QT_SCALE_FACTOR=2")
endif()

# Closing the window drives the program's own start-up code too.
if(TARGET tst_windowclose)
  target_link_libraries(tst_windowclose PRIVATE dravoni_app)
endif()
