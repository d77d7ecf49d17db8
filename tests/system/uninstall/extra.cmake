# The runs as nobody go through the real command line, or through this helper
# where the test needs to put its own polkit front end in.
add_executable(uninstall_run_helper ${CMAKE_CURRENT_SOURCE_DIR}/system/uninstall/helpers/uninstall_run_helper.cpp)
target_link_libraries(uninstall_run_helper PRIVATE dravoni_uninstall)
if(TARGET tst_uninstall_system)
  add_dependencies(tst_uninstall_system dravoni-cli uninstall_run_helper)
endif()
if(TARGET tst_uninstall_polkit)
  add_dependencies(tst_uninstall_polkit dravoni-cli uninstall_run_helper)
endif()
# Both install and remove real packages, as the package test does: dpkg takes
# one at a time, and a second dpkg meanwhile fails on its lock. Both reach
# polkitd, which the system bus starts on demand: the services fixture of
# system/volumes keeps a bus up until they are done (on a machine without one,
# its clean-up would otherwise end the bus under them).
foreach(t tst_uninstall_system tst_uninstall_polkit)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK dpkg FIXTURES_REQUIRED udisks)
  endif()
endforeach()
# The polkit test declares our actions to polkitd, as the purge's does: they take turns.
if(TEST tst_uninstall_polkit)
  set_tests_properties(tst_uninstall_polkit PROPERTIES RESOURCE_LOCK "dpkg;polkit")
endif()
