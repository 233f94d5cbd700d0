#!/usr/bin/env python3
"""Prints the include graph between the folders under src/: one line per
pair of folders with the number of includes, then every cycle between
folders and every include that goes from the core up into the widget layer.
Exits non-zero when there is a cycle or a wrong-way include.

Usage: scripts/include_graph.py [SRC_DIR] [--depth N]

--depth 1 shows the layers (core, gui), --depth 2 their features
(core/list, gui/mail, ...). Folders below the depth count as their parent:
core/mail/imap is part of core/mail at depth 2."""
import os
import re
import sys

args = sys.argv[1:]
depth = 1
if '--depth' in args:
    at = args.index('--depth')
    depth = int(args[at + 1])
    del args[at:at + 2]
src = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), '..', 'src'))
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder(rel):
    parts = rel.split('/')[:-1]
    return '/'.join(parts[:depth]) if parts else '.'


files = {}
for root, _, names in os.walk(src):
    for n in names:
        if n.endswith(('.h', '.cpp', '.hpp')):
            p = os.path.join(root, n)
            files[os.path.relpath(p, src)] = p

edges = {}
upward = []  # core files that include a widget-layer file
for rel, path in sorted(files.items()):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    for target in include.findall(text):
        cand = os.path.normpath(os.path.join(os.path.dirname(rel), target))
        if cand not in files:
            cand = os.path.normpath(target)
        if cand not in files:
            continue
        if rel.startswith('core/') and cand.startswith('gui/'):
            upward.append(f'{rel} includes {cand}')
        a, b = folder(rel), folder(cand)
        if a != b:
            edges[(a, b)] = edges.get((a, b), 0) + 1

width = max([len(x) for e in edges for x in e] + [12])
for (a, b), n in sorted(edges.items()):
    back = edges.get((b, a), 0)
    print(f'{a:{width}} -> {b:{width}} {n:4}' + ('   (both ways)' if back else ''))

# Cycles: strongly connected components with more than one folder.
nodes = sorted({x for e in edges for x in e})
successors = {v: sorted(b for (a, b) in edges if a == v) for v in nodes}
index, low, stack, on_stack, cycles = {}, {}, [], set(), []


def strong(v):
    index[v] = low[v] = len(index)
    stack.append(v)
    on_stack.add(v)
    for w in successors[v]:
        if w not in index:
            strong(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        component = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            component.append(w)
            if w == v:
                break
        if len(component) > 1:
            cycles.append(sorted(component))


for v in nodes:
    if v not in index:
        strong(v)

print()
for c in cycles:
    print('cycle:', ' <-> '.join(c))
for u in upward:
    print('core includes the widget layer:', u)
if cycles or upward:
    sys.exit(1)
print('no cycle between folders')
