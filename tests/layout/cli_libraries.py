#!/usr/bin/env python3
"""dravoni-cli starts without QtGui: the libraries the dynamic loader maps at
its start (readelf's NEEDED entries, and theirs, as ldd resolves them) hold
no QtGui and no window-system library. Only a PDF export loads them, through
the typesetter module, and that module must be where the program looks.

usage: cli_libraries.py BUILD_DIR MODULE_RELATIVE_PATH
"""
import os
import subprocess
import sys

build, module = sys.argv[1], sys.argv[2]
cli = os.path.join(build, "bin", "dravoni-cli")
out = subprocess.run(["ldd", cli], check=True, capture_output=True, text=True).stdout
loaded = [line.split()[0] for line in out.splitlines() if line.strip()]
unwanted = [lib for lib in loaded if lib.startswith(("libQt6Gui", "libQt6Widgets", "libX11", "libxcb", "libEGL",
                                                      "libGL", "libfontconfig", "libfreetype", "libharfbuzz"))]
failed = False
if unwanted:
    print(f"dravoni-cli maps at its start: {', '.join(unwanted)}")
    failed = True
path = os.path.normpath(os.path.join(build, "bin", "..", module))
if not os.path.isfile(path):
    print(f"the PDF module is not where dravoni-cli looks for it: {path}")
    failed = True
sys.exit(1 if failed else 0)
