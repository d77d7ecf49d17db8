# The application shell's tests drive the program's own start-up code, and
# start the built program itself.
if(TARGET tst_appshell)
  target_link_libraries(tst_appshell PRIVATE dravoni_app)
  add_dependencies(tst_appshell dravoni)
endif()
