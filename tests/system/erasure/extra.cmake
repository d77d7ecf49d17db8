# mkfs.ntfs draws volume serials from the clock, so NTFS images made in the
# same second by this test and the disk utility's tests would share a UUID;
# they take turns with the other loop-device tests.
if(TEST tst_erase_fs)
  set_tests_properties(tst_erase_fs PROPERTIES RESOURCE_LOCK udisks)
endif()
# The command-line case runs the real program.
if(TEST tst_erase_races)
  add_dependencies(tst_erase_races dravoni-cli)
endif()
if(TEST tst_erase_kill)
  add_dependencies(tst_erase_kill dravoni-cli)
endif()
# The permission cases run the engine as the unprivileged user through this.
if(TEST tst_erase_others)
  add_dependencies(tst_erase_others erase_engine_helper)
endif()
