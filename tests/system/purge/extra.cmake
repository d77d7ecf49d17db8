# The LUKS test makes loop devices like the volume tests: they take turns.
# dravoni-cli is what it runs.
if(TEST tst_purge_luks)
  set_tests_properties(tst_purge_luks PROPERTIES RESOURCE_LOCK udisks)
  add_dependencies(tst_purge_luks dravoni-cli)
endif()
