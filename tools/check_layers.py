#!/usr/bin/env python3
"""Checks that every `#include "folder/..."` of the library and the module
points to the including file's own layer or one below it, in the order of
docs/ARCHITECTURE.md ("Layers").  A file in a subfolder counts as its top
folder's layer.  Prints each breach and exits 1 when there is any.

    python tools/check_layers.py
"""
import pathlib
import re
import sys

# Lowest first.
LAYERS = {
    "libvelrix": ["solverapi", "boundary", "env", "solve", "store", "attr", "genconstr", "files",
                  "optimize", "batch", "iis", "derived", "testing"],
    "vivazade": ["toolkit", "module", "env", "elements", "expr", "containers", "model",
                 "genconstr", "matrix"],
}
# The library's public header folder, open to every folder of the module.
SHARED = {"vivazade": {"solverapi"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/')
SOURCES = {".cpp", ".hpp", ".h", ".def"}


def breaches(root):
    for tree, order in LAYERS.items():
        rank = {folder: i for i, folder in enumerate(order)}
        base = root / "src" / tree
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            rel = path.relative_to(base)
            own = rel.parts[0] if len(rel.parts) > 1 else None
            if own not in rank:
                yield f"{path.relative_to(root)}: folder {own!r} has no layer"
                continue
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m or m.group(1) in SHARED.get(tree, ()):
                    continue
                target = m.group(1)
                if target not in rank:
                    yield f"{path.relative_to(root)}:{n}: includes {target}/, no layer of {tree}"
                elif rank[target] > rank[own]:
                    yield f"{path.relative_to(root)}:{n}: {own}/ includes {target}/, a layer above it"


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    found = list(breaches(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layer order of docs/ARCHITECTURE.md")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
