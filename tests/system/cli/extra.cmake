# The command line as scripts use it: every command's --json against the
# schema, the exit statuses, and the Ansible collection's decommission
# playbook, with Debian's python3 (python3-jsonschema, ansible-core) on loop
# volumes that take turns with the other loop-device tests.
add_executable(lying_disk_cli ${CMAKE_CURRENT_SOURCE_DIR}/system/cli/helpers/lying_disk_cli.cpp)
target_link_libraries(lying_disk_cli PRIVATE dravoni_cli_commands)
foreach(t cli_json ansible_decommission)
  # A target of the test's name builds what it runs, as the sanitizer stage
  # of ./dravoni.sh test asks for each test by its name.
  add_custom_target(${t})
  add_dependencies(${t} dravoni-cli dravoni-diskutil lying_disk_cli dravoni_resources)
  add_test(NAME ${t} COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/system/cli/${t}.py)
  set_tests_properties(${t} PROPERTIES LABELS system TIMEOUT 600 RESOURCE_LOCK udisks FIXTURES_REQUIRED udisks
    ENVIRONMENT "DRAVONI_SOURCE_DIR=${CMAKE_SOURCE_DIR};DRAVONI_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()
