# Both run browsers or the command line as the user nobody, and the
# command line refuses to clean while a browser of that user runs: they
# take turns. Both run the real program.
foreach(t tst_browser_profiles tst_browser_safety)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES RESOURCE_LOCK browsers-as-nobody)
    add_dependencies(${t} dravoni-cli)
  endif()
endforeach()
