# The thumbnails' text chunks are made with zlib, as PNG writers make them.
target_link_libraries(tst_trace_files PRIVATE ZLIB::ZLIB)
target_link_libraries(tst_desktop_traces PRIVATE ZLIB::ZLIB)
