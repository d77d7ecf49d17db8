# The runs as nobody go through the real command line.
if(TARGET tst_uninstall_system)
  add_dependencies(tst_uninstall_system dravoni-cli)
endif()
