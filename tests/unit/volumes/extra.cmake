# The disk utility's mapping tables are tested without UDisks2: the test links
# its file-system classes and description code directly.
if(TEST tst_diskutil_mapping)
  file(GLOB diskutil_mapping_srcs CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/tools/diskutil/fs/*.cpp
    ${CMAKE_SOURCE_DIR}/tools/diskutil/DiskDescription.cpp
    ${CMAKE_SOURCE_DIR}/tools/diskutil/DeviceLookup.cpp
    ${CMAKE_SOURCE_DIR}/tools/diskutil/UDisks.cpp)
  target_sources(tst_diskutil_mapping PRIVATE ${diskutil_mapping_srcs})
  target_include_directories(tst_diskutil_mapping PRIVATE ${CMAKE_SOURCE_DIR}/tools/diskutil)
  target_link_libraries(tst_diskutil_mapping PRIVATE Qt6::DBus)
endif()
# The single-instance socket belongs to the application shell.
if(TARGET tst_privatefiles)
  target_link_libraries(tst_privatefiles PRIVATE dravoni_app)
endif()
