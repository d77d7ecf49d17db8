# Certificates are exported and checked through the real program.
add_dependencies(tst_certificate dravoni-cli)
