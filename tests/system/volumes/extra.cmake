# The volume system tests need the system bus, udev and UDisks2. The set-up
# starts whichever is not running and the clean-up stops only those, and also
# detaches any loop device a test program left behind.
set(volumes_state ${CMAKE_BINARY_DIR}/volumes-system-state)
add_test(NAME volumes_services_start
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/volumes/udisks-services.sh start ${volumes_state})
add_test(NAME volumes_services_stop
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/system/volumes/udisks-services.sh stop ${volumes_state})
set_tests_properties(volumes_services_start PROPERTIES FIXTURES_SETUP udisks LABELS system)
set_tests_properties(volumes_services_stop PROPERTIES FIXTURES_CLEANUP udisks LABELS system)
foreach(t tst_diskutil tst_volumelists)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES FIXTURES_REQUIRED udisks RESOURCE_LOCK udisks
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DRAVONI_LOOP_STATE=${volumes_state}/loops")
  endif()
endforeach()
