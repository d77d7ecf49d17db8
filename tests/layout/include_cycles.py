#!/usr/bin/env python3
"""Fails when units of src/ or tools/ include each other in a cycle, or when
two libraries of the build do.

A unit is a .cpp file with the header of the same name beside it. A cycle
between units means neither can be read, built or tested without the other;
it shows a responsibility in the wrong place. A library is what a
dravoni_library() call of a CMakeLists.txt builds from its folders (any other
folder, such as src/app or tools/diskutil, is a program of its own); a library
that includes another which includes it back cannot be linked alone, and
its layers are not layers.
"""
import collections
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
root = os.path.abspath(root)
trees = [os.path.join(root, t) for t in ("src", "tools")]
src = os.path.join(root, "src")
include = re.compile(r'\s*#\s*include\s+"([^"]+)"')

files = [
    os.path.join(d, f) for tree in trees for d, _, fs in os.walk(tree) for f in fs if f.endswith((".cpp", ".h"))
]
by_name = collections.defaultdict(list)
for p in files:
    by_name[os.path.basename(p)].append(p)


def unit(path):
    return os.path.relpath(os.path.splitext(path)[0], root)


def resolve(source, target):
    for c in (os.path.join(os.path.dirname(source), target), os.path.join(src, target)):
        if os.path.exists(c):
            return os.path.normpath(c)
    same = by_name.get(os.path.basename(target), [])
    return same[0] if len(same) == 1 else None


# Which library each folder's sources go into.
library_of_dir = {}
call = re.compile(r"dravoni_library\(\s*(\S+)(.*?)\)", re.S)
for tree in trees:
    for d, _, fs in os.walk(tree):
        if "CMakeLists.txt" not in fs:
            continue
        with open(os.path.join(d, "CMakeLists.txt"), errors="replace") as f:
            text = re.sub(r"#.*", "", f.read())
        for name, body in call.findall(text):
            m = re.search(r"\bDIRS\b(.*?)(\bLINK\b|$)", body, re.S)
            for folder in (m.group(1).split() if m else []):
                library_of_dir[os.path.normpath(os.path.join(root, folder))] = name


def library(path):
    d = os.path.dirname(path)
    if d in library_of_dir:
        return library_of_dir[d]
    # A program: its top folder under src/ or tools/.
    return "/".join(os.path.relpath(d, root).split(os.sep)[:2])


unit_edges = collections.defaultdict(set)
library_edges = collections.defaultdict(set)
for p in files:
    with open(p, errors="replace") as f:
        for line in f:
            m = include.match(line)
            if not m:
                continue
            t = resolve(p, m.group(1))
            if not t:
                continue
            if unit(t) != unit(p):
                unit_edges[unit(p)].add(unit(t))
            if library(t) != library(p):
                library_edges[library(p)].add(library(t))


def cycles_of(edges):
    """Tarjan's strongly connected components, iteratively."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in list(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            v, it = work[-1]
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter
                    counter += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges[w]))))
                    break
                if w in on_stack:
                    low[v] = min(low[v], index[w])
            else:
                work.pop()
                if work:
                    low[work[-1][0]] = min(low[work[-1][0]], low[v])
                if low[v] == index[v]:
                    comp = []
                    while True:
                        w = stack.pop()
                        on_stack.discard(w)
                        comp.append(w)
                        if w == v:
                            break
                    if len(comp) > 1:
                        found.append(sorted(comp))
    return found


unit_cycles = cycles_of(unit_edges)
library_cycles = cycles_of(library_edges)
for c in unit_cycles:
    print("units that include each other: " + ", ".join(c))
for c in library_cycles:
    # Which includes tie them, so the mend can be found.
    ties = sorted(f"{a} -> {b}" for a in c for b in library_edges[a] if b in c)
    print("libraries that include each other: " + ", ".join(c) + " (" + "; ".join(ties) + ")")
print(
    f"{len(files)} files, {len(unit_edges)} units with includes, {len(unit_cycles)} unit cycles; "
    f"{len(library_edges)} libraries and programs, {len(library_cycles)} library cycles"
)
sys.exit(1 if unit_cycles or library_cycles else 0)
