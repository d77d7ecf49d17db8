# The thumbnails' text chunks are made with zlib, as PNG writers make them.
target_link_libraries(tst_trace_files PRIVATE ZLIB::ZLIB)
