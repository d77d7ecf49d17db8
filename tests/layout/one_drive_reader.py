#!/usr/bin/env python3
"""Fails when a source of src/ or tools/ finds out what a drive is past the
one reader of it (platform/Drives.h).

What a drive is (its kind, bus, make, model, serial, capacity, whether it
spins or discards) and which devices hold a path's bytes come from two
places only: the kernel's block tree, read in platform/linux/Drives.cpp,
DeviceChain.cpp and SysfsBlocks.h, and the desktop's disk service, asked in
platform/linux/UDisksDisks.* and UDisksChangeListener.h. A second reader
names the same drive another way (a "virtual disk" in one report and an
"NVMe" in the next) and escapes the seams the tests use, so any other file
that names the block tree or the service's bus name fails this check. The
kernel's knobs of a file system (/sys/fs/...) are not drive facts.
"""
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
block_tree_readers = {"src/platform/linux/Drives.cpp", "src/platform/linux/DeviceChain.cpp",
                      "src/platform/linux/SysfsBlocks.h", "src/platform/Drives.h"}
service_readers = {"src/platform/linux/UDisksDisks.cpp", "src/platform/linux/UDisksDisks.h",
                   "src/platform/linux/UDisksChangeListener.h"}
block_tree = re.compile(r'"/sys(?!/fs/)|class/block|dev/block|/sys/block|queue/|sysfsRoot\s*\(')
service = re.compile(r"org\.freedesktop\.UDisks2")
comments = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)

findings = []
for tree in ("src", "tools"):
    for d, _, files in os.walk(os.path.join(root, tree)):
        for f in files:
            if not f.endswith((".cpp", ".h")):
                continue
            path = os.path.join(d, f)
            rel = os.path.relpath(path, root)
            with open(path, errors="replace") as fh:
                code = comments.sub(lambda m: "\n" * m.group(0).count("\n"), fh.read())
            for pattern, allowed, what in ((block_tree, block_tree_readers, "the kernel's block tree"),
                                           (service, service_readers, "UDisks2 over the bus")):
                if rel in allowed:
                    continue
                for m in pattern.finditer(code):
                    line = code.count("\n", 0, m.start()) + 1
                    findings.append(f"{rel}:{line}: reads {what} ({m.group(0)!r}); ask platform/Drives.h or platform::Disks")

for f in findings:
    print(f)
print(f"{len(findings)} readers of drive facts outside the drive reader")
sys.exit(1 if findings else 0)
