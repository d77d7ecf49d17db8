# The erase runs through the real program, as a user runs it.
add_dependencies(tst_traces_home dravoni-cli)
# Loop devices are made in turns with the other volume tests.
set_tests_properties(tst_traces_home PROPERTIES RESOURCE_LOCK udisks)
add_dependencies(tst_traces_index dravoni-cli)
