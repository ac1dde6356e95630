#!/usr/bin/env python3
"""Checks the floors of the source tree from its includes.

Every quoted include names its folder from the top of the tree. A folder may include only from the
folders below it (the engine knows nothing of the checker or the window; the checker and the window
never include each other), and no chain of includes comes back to where it started: a file never
depends, through others, on a file that depends on it. The same holds for the product's parts, a
header and its source together (ui/results_memo.h and .cpp): if the log's code includes the
accessibility layer, the accessibility layer's code may not include the log.

Usage: include_layers.py SOURCE_ROOT. Prints each fault and exits 1 when there is one.
"""
import os
import re
import sys

# What each product folder may include, besides itself. A folder not named here (tests, bench,
# tools) may include anything.
ALLOWED = {
    "engine": set(),
    "drives": set(),
    "checker/verify": {"engine", "drives"},
    "checker/rescue": {"engine", "drives", "checker/verify"},
    "checker": {"engine", "drives", "checker/verify", "checker/rescue"},
    "ui": {"engine", "drives"},
    "app": {"engine", "drives", "ui"},
    "packaging": {"ui"},
}
PRODUCT = sorted(ALLOWED, key=len, reverse=True)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".cpp", ".c")


def folder_of(path):
    for folder in PRODUCT:
        if path.startswith(folder + "/"):
            return folder
    return None


def main(root):
    graph = {}
    faults = []
    for top in ("engine", "drives", "checker", "ui", "app", "packaging", "tests", "bench", "tools"):
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(directory, name), root)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    included = INCLUDE.findall(f.read())
                graph[path] = []
                for target in included:
                    if target.endswith(".moc"):
                        continue
                    if not os.path.exists(os.path.join(root, target)):
                        faults.append(f"{path}: \"{target}\" does not name its folder from the top")
                        continue
                    graph[path].append(target)
                    mine, theirs = folder_of(path), folder_of(target)
                    if mine and theirs and theirs != mine and theirs not in ALLOWED[mine]:
                        faults.append(f"{path}: includes {target}, from a floor above {mine}/")
    # A cycle among the includes, found by depth-first search with colours.
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in graph.get(node, []):
            if state.get(nxt) == 1:
                loop = trail[trail.index(nxt):] + [nxt]
                faults.append("includes go round: " + " -> ".join(loop))
            elif nxt not in state:
                visit(nxt, trail + [nxt])
        state[node] = 2

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    # The same search over parts: "ui/results_memo" stands for its header and its source.
    parts = {}
    for path, targets in graph.items():
        if folder_of(path) is None:
            continue
        part = os.path.splitext(path)[0]
        for target in targets:
            other = os.path.splitext(target)[0]
            if other != part and folder_of(target) is not None:
                parts.setdefault(part, set()).add(other)
    part_state = {}

    def visit_part(node, trail):
        part_state[node] = 1
        for nxt in sorted(parts.get(node, ())):
            if part_state.get(nxt) == 1:
                loop = trail[trail.index(nxt):] + [nxt]
                faults.append("parts depend on each other: " + " -> ".join(loop))
            elif nxt not in part_state:
                visit_part(nxt, trail + [nxt])
        part_state[node] = 2

    for node in sorted(parts):
        if node not in part_state:
            visit_part(node, [node])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
