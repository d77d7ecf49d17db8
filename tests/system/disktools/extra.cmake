# The Disk tools on real volumes need UDisks2: they take turns with the other
# volume system tests through the fixture of system/volumes.
if(TEST tst_disktools_system)
  target_include_directories(tst_disktools_system PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/system/volumes)
  set_tests_properties(tst_disktools_system PROPERTIES FIXTURES_REQUIRED udisks RESOURCE_LOCK udisks
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DRAVONI_LOOP_STATE=${CMAKE_BINARY_DIR}/volumes-system-state/loops")
endif()
