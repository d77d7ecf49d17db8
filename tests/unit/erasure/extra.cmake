# The command-line erase is tested through the real program.
add_dependencies(tst_erase_cli dravoni-cli)
add_dependencies(tst_cli_hostile dravoni-cli)
# The engine's permission tests run it as the unprivileged user through this.
add_executable(erase_engine_helper ${CMAKE_CURRENT_SOURCE_DIR}/unit/erasure/helpers/erase_engine_helper.cpp)
target_link_libraries(erase_engine_helper PRIVATE dravoni_erasure)
add_dependencies(tst_engine erase_engine_helper)
# The workflow runs with fake platform services.
target_link_libraries(tst_workflow PRIVATE dravoni_platform_fakes)
