# The File Eraser's tests record runs in the history database among the built
# resources, and reach the real SQLite store through the history library.
foreach(t IN ITEMS tst_fileeraser tst_historyview tst_updatedialog)
  if(TARGET ${t})
    add_dependencies(${t} dravoni_resources)
    target_link_libraries(${t} PRIVATE SQLite::SQLite3)
  endif()
endforeach()
