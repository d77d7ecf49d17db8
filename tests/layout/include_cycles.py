#!/usr/bin/env python3
"""Fails when units of src/ include each other in a cycle.

A unit is a .cpp file with the header of the same name beside it. A cycle
between units means neither can be read, built or tested without the other;
it shows a responsibility in the wrong place.
"""
import collections
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
src = os.path.join(root, "src")
include = re.compile(r'\s*#\s*include\s+"([^"]+)"')

files = [os.path.join(d, f) for d, _, fs in os.walk(src) for f in fs if f.endswith((".cpp", ".h"))]
by_name = collections.defaultdict(list)
for p in files:
    by_name[os.path.basename(p)].append(p)


def unit(path):
    return os.path.relpath(os.path.splitext(path)[0], src)


def resolve(source, target):
    for c in (os.path.join(os.path.dirname(source), target), os.path.join(src, target)):
        if os.path.exists(c):
            return os.path.normpath(c)
    same = by_name.get(os.path.basename(target), [])
    return same[0] if len(same) == 1 else None


edges = collections.defaultdict(set)
for p in files:
    with open(p, errors="replace") as f:
        for line in f:
            m = include.match(line)
            if m:
                t = resolve(p, m.group(1))
                if t and unit(t) != unit(p):
                    edges[unit(p)].add(unit(t))

# Tarjan's strongly connected components, iteratively.
index, low, on_stack, stack, cycles = {}, {}, set(), [], []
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
                    cycles.append(sorted(comp))

for c in cycles:
    print("units that include each other: " + ", ".join(c))
print(f"{len(files)} files, {len(edges)} units with includes, {len(cycles)} cycles")
sys.exit(1 if cycles else 0)
