# Installs the package built from this tree into the machine, runs it as an
# unprivileged user and removes it again. It builds the package first (cpack),
# so it needs the whole build; it holds the package manager's lock while it runs.
# The package declares our polkit actions, which the polkit tests declare for
# themselves (and skip beside an installed Dravoni): they take turns too.
add_test(NAME tst_package
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package-install.sh ${CMAKE_BINARY_DIR})
set_tests_properties(tst_package PROPERTIES LABELS system TIMEOUT 300 SKIP_RETURN_CODE 77
  RESOURCE_LOCK "dpkg;polkit")
