# Compiled-in resources, as the program has them: a profiles.ini must not be
# able to name Qt's resource tree (":") as a profile.
target_sources(tst_browser_rules PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/unit/browser/resources.qrc)
