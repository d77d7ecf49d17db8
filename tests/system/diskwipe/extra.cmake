# mkfs.ntfs draws volume serials from the clock, so this test takes turns with
# the other loop-device tests; the command-line runs need the program.
if(TEST tst_freespace_fs)
  set_tests_properties(tst_freespace_fs PROPERTIES RESOURCE_LOCK udisks)
  add_dependencies(tst_freespace_fs dravoni-cli)
endif()
# The whole-volume wipe reformats through dravoni-diskutil on the real UDisks2.
if(TEST tst_wipevolume_fs)
  set_tests_properties(tst_wipevolume_fs PROPERTIES FIXTURES_REQUIRED udisks RESOURCE_LOCK udisks
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DRAVONI_LOOP_STATE=${CMAKE_BINARY_DIR}/volumes-system-state/loops")
  add_dependencies(tst_wipevolume_fs dravoni-cli dravoni-diskutil)
endif()
# The Wipe Disk screen over real loop volumes: UDisks2 lists them, the screen runs offscreen.
if(TEST tst_wipedisk_unplug)
  set_tests_properties(tst_wipedisk_unplug PROPERTIES FIXTURES_REQUIRED udisks RESOURCE_LOCK udisks
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DRAVONI_LOOP_STATE=${CMAKE_BINARY_DIR}/volumes-system-state/loops")
  add_dependencies(tst_wipedisk_unplug dravoni-diskutil)
endif()
