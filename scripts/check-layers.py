#!/usr/bin/env python3
"""Checks the `#include "..."` lines of src/ against the layer table of the README's Layout section.

The table lists the folders of src/ as layers, lowest first (folders on one line share a layer).
A folder includes only itself and folders of lower layers. A folder that is not a screen folder
(screen folders: widgets, app and every ui/ folder) includes no screen folder. A source file's
folder is the first folder of its path under src/, or that folder plus "/ui" when it lies in a
ui/ folder further down (printing/report/ui counts as printing/ui). Every folder of src/ must
have its line in the table.

Prints one line per violation and per loop between folders; exits 1 when there is any.
Usage: check-layers.py [--src DIR] [--readme FILE]"""

import argparse
import os
import re
import sys

TABLE_START = "<!-- layers: read by scripts/check-layers.py -->"
TABLE_END = "<!-- end of layers -->"
INCLUDE = re.compile(r'\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The folder a path under src/ belongs to ("reports/ui/X.cpp" -> "reports/ui")."""
    parts = path.split("/")[:-1]
    if not parts:
        return None
    return parts[0] + "/ui" if "ui" in parts[1:] else parts[0]


def is_screen_folder(folder):
    return folder in ("widgets", "app") or folder.endswith("/ui")


def read_layers(readme):
    """{folder: layer number} from the table between the markers of the README."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    if TABLE_START not in text or TABLE_END not in text:
        sys.exit(f"{readme}: no layer table (between '{TABLE_START}' and '{TABLE_END}')")
    body = text.split(TABLE_START, 1)[1].split(TABLE_END, 1)[0]
    layers = {}
    level = 0
    for line in body.splitlines():
        names = line.split("#", 1)[0].split()
        if not names:
            continue
        for name in names:
            name = name.strip("`").rstrip("/")
            if name in layers:
                sys.exit(f"{readme}: {name} is listed twice in the layer table")
            layers[name] = level
        level += 1
    return layers


def read_includes(src):
    """The folders of src/ and [(file, line number, including folder, included path, included folder)]
    for the includes of src/ that name a file of src/ in another folder."""
    folders = set()
    found = []
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/")
            here = folder_of(path)
            if here:
                folders.add(here)
            with open(os.path.join(root, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or "/" not in m.group(1):
                        continue
                    target = m.group(1)
                    if not os.path.isfile(os.path.join(src, target)):
                        continue
                    there = folder_of(target)
                    if here and there and here != there:
                        found.append((path, number, here, target, there))
    return folders, found


def loops(edges):
    """The folder loops: each strongly connected group of two or more folders (Tarjan)."""
    nodes = sorted({n for e in edges for n in e})
    succ = {n: sorted({b for a, b in edges if a == n}) for n in nodes}
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in succ[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for n in nodes:
        if n not in index:
            visit(n)
    return groups


def shortest_cycle(start, group, edges):
    """[start, ..., start]: the shortest way round from start within the group."""
    back = {start: None}
    queue = [start]
    while queue:
        a = queue.pop(0)
        for b in sorted(b for (x, b) in edges if x == a and b in group):
            if b == start:
                path = [a]
                while back[path[-1]] is not None:
                    path.append(back[path[-1]])
                return path[::-1] + [start]
            if b not in back:
                back[b] = a
                queue.append(b)
    return [start]


def check(src, readme):
    layers = read_layers(readme)
    folders, includes = read_includes(src)
    problems = [f"src/{f}/: not in the layer table of {readme}" for f in sorted(folders - layers.keys())]
    edges = {}
    for path, number, here, target, there in includes:
        edges.setdefault((here, there), []).append(f"src/{path}:{number}")
        if here not in layers or there not in layers:
            continue
        where = f"src/{path}:{number}: {here} includes {target}"
        if is_screen_folder(there) and not is_screen_folder(here):
            problems.append(f"{where}: a folder outside the screens includes no screen folder")
        elif layers[there] >= layers[here]:
            side = "on the same layer as" if layers[there] == layers[here] else "above"
            problems.append(f"{where}: {there} lies {side} {here}")
    for group in loops(edges):
        cycle = shortest_cycle(group[0], group, edges)
        arrows = [f"{a} -> {b} ({edges[(a, b)][0]})" for a, b in zip(cycle, cycle[1:])]
        problems.append(f"loop between {', '.join(group)}: " + ", ".join(arrows))
    return problems


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", default=os.path.join(top, "src"))
    parser.add_argument("--readme", default=os.path.join(top, "README.md"))
    args = parser.parse_args()
    problems = check(args.src, args.readme)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s) with the layers of the README's Layout section", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
