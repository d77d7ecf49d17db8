# The command-line cases run the real program.
if(TEST tst_confirm_storage)
  add_dependencies(tst_confirm_storage dravoni-cli)
endif()
