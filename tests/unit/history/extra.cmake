# The JSON export is tested through the real program.
add_dependencies(tst_report dravoni-cli)
