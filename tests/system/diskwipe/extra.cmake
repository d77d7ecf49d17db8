# mkfs.ntfs draws volume serials from the clock, so this test takes turns with
# the other loop-device tests; the command-line runs need the program.
if(TEST tst_freespace_fs)
  set_tests_properties(tst_freespace_fs PROPERTIES RESOURCE_LOCK udisks)
  add_dependencies(tst_freespace_fs dravoni-cli)
endif()
