#!/usr/bin/env python3
"""Checks that every `#include "folder/..."` of the library and the module
points to the including file's own layer or one below it, in the order of
docs/ARCHITECTURE.md ("Layers").  A file in a subfolder counts as its top
folder's layer, except in the folders of SUBLAYERS, whose subfolders are
layers of their own among themselves: there a file includes its own
subfolder's headers and those of the subfolders below it only; in the
folders of ORDERED only some subfolders are ordered, and a file of one of
them includes none of the ordered ones above it.  Also checks
that every repository file and folder docs/ARCHITECTURE.md names (paths in
its prose, the folders of its Layout block, the names of its layer orders)
exists.  Prints each breach and exits 1 when
there is any.

    python tools/check_layers.py
"""
import os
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
# Folders whose subfolders are ordered among themselves, lowest first; every
# file of such a folder sits in one of them.
SUBLAYERS = {
    ("vivazade", "matrix"): ["core", "mvar", "mconstr", "mlinexpr", "mquadexpr", "mixed", "modelling"],
}
# Folders of a layer some of whose subfolders are ordered among themselves,
# lowest first: a file of one of them includes those below it and not those
# above (the layer's other subfolders are not ordered).
ORDERED = {
    ("libvelrix", "solve"): ["qrows", "interior", "quadratic"],
}
# The library's public header folder, open to every folder of the module.
SHARED = {"vivazade": {"solverapi"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/(?:([^"/]+)/)?')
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
            order = SUBLAYERS.get((tree, own))
            if order is not None and (len(rel.parts) < 3 or rel.parts[1] not in order):
                yield f"{path.relative_to(root)}: not in a sublayer of {own}/ ({', '.join(order)})"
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
                elif target == own and (tree, own) in SUBLAYERS:
                    yield from sub_breach(path, root, tree, own, rel, n, m.group(2))
                elif target == own and (tree, own) in ORDERED:
                    yield from ordered_breach(path, root, tree, own, rel, n, m.group(2))


def sub_breach(path, root, tree, top, rel, n, target):
    """The breach, if any, of include line n of `path` (in folder `top` of
    SUBLAYERS) that names `top/target/`."""
    order = SUBLAYERS[(tree, top)]
    own = rel.parts[1]
    where = f"{path.relative_to(root)}:{n}"
    if target not in order:
        yield f"{where}: includes {top}/{target or ''}, no sublayer of {top}/"
    elif order.index(target) > order.index(own):
        yield f"{where}: {top}/{own}/ includes {top}/{target}/, a sublayer above it"


def ordered_breach(path, root, tree, top, rel, n, target):
    """The breach, if any, of include line n of `path` (in folder `top` of
    ORDERED) that names `top/target/`: from an ordered subfolder to one
    above it."""
    order = ORDERED[(tree, top)]
    own = rel.parts[1] if len(rel.parts) > 2 else None
    if own in order and target in order and order.index(target) > order.index(own):
        yield f"{path.relative_to(root)}:{n}: {top}/{own}/ includes {top}/{target}/, a folder above it"


# Names in docs/ARCHITECTURE.md that are not files of the repository: what
# the job store writes at run time, and HiGHS's own header.
NOT_IN_REPO = {"solution.json", "interfaces/highs_c_api.h"}
DOC_FILE = re.compile(r"(?<![\w/.*<>-])((?:[\w.-]+/)*[\w-]+(?:\.[\w-]+)*"
                      r"\.(?:cpp|hpp|h|c|def|py|pyi|sh|md|map|toml|txt|supp))(?![\w/])")
# A path with no extension, in backquotes or not: `matrix/core/`, model/life,
# solve/ (a folder, or a file such as .ci/run).
DOC_PATH = re.compile(r"(?<![\w/.:<>*$-])((?:[\w-]+/)+(?:[\w-]+(?![\w.]))?)(?![\w/.*<>(-])")
# Our folders are named in lower case; `optimize/computeIIS` names methods.
FOLDER_LIKE = re.compile(r"[a-z0-9_-]+")
# A layer order: names in backquotes or with a slash, joined by `<`.
ORDER_ITEM = r"(?:`[\w-]+/?`|\b[\w-]+/)"
DOC_ORDER = re.compile(ORDER_ITEM + r"(?:\s*<\s*" + ORDER_ITEM + ")+")
# An entry of the Layout block: a folder at the start of its line, then its
# description after two blanks or more; deeper entries sit in the one above.
LAYOUT_ENTRY = re.compile(r"^( +)([\w.-]+(?:/[\w.-]+)*/)(?: {2,}|$)")


def walk(root):
    """The repository's files and folders, as paths from `root`."""
    tracked, folders = [], set()
    for top, dirs, names in os.walk(root):
        rel = pathlib.Path(top).relative_to(root).as_posix()
        # build/ at the top holds the build trees, no sources.
        dirs[:] = [d for d in dirs if not d.startswith(".") and d != "__pycache__"
                   and not (rel == "." and d == "build")]
        base = "" if rel == "." else rel + "/"
        folders.update(base + d for d in dirs)
        tracked.extend(base + f for f in names)
    return tracked, folders


def stale_doc_paths(root):
    """The paths and folder names docs/ARCHITECTURE.md gives that the tree
    does not hold.  A path may be written from any folder down
    (`solve/check/confirm.cpp`, `confirm.cpp`), so it holds when some
    tracked file or folder ends with it.  Also checked: the folders the
    Layout block lists, each inside the entry above it, and the names of
    every layer order (`core` < `mvar` < ..., core/ < mvar/ < ...), which
    must be source folders in an order this check keeps."""
    tracked, folders = walk(root)
    # A path is one of ours when it starts at a folder of the tree (the
    # store's run-time folders do not).
    ours = {pathlib.PurePosixPath(p).name for p in folders}
    sources = {pathlib.PurePosixPath(p).name for p in folders if p.startswith("src/")}
    orders = list(LAYERS.values()) + list(SUBLAYERS.values()) + list(ORDERED.values())

    def held(name, among):
        return any(p == name or p.endswith("/" + name) for p in among)

    doc = root / "docs" / "ARCHITECTURE.md"
    text = doc.read_text()
    where = "docs/ARCHITECTURE.md"
    for n, line in enumerate(text.splitlines(), 1):
        for name in DOC_FILE.findall(line):
            name = name.removeprefix("../")
            if name not in NOT_IN_REPO and not held(name, tracked):
                yield f"{where}:{n}: names {name}, which the tree does not hold"
        for name in DOC_PATH.findall(line):
            parts = name.rstrip("/").split("/")
            if parts[0] not in ours or not all(FOLDER_LIKE.fullmatch(p) for p in parts):
                continue
            bare = name.rstrip("/")
            if name.endswith("/") and not held(bare, folders):
                yield f"{where}:{n}: names folder {name}, which the tree does not hold"
            elif not name.endswith("/") and not held(bare, folders) and not held(bare, tracked):
                yield f"{where}:{n}: names {name}, which the tree does not hold"
    yield from stale_layout(text, where, folders)
    for m in DOC_ORDER.finditer(text):
        n = text.count("\n", 0, m.start()) + 1
        names = [item.strip("`/") for item in re.findall(ORDER_ITEM, m.group())]
        missing = [name for name in names if name not in sources]
        for name in missing:
            yield f"{where}:{n}: names folder {name}/ in a layer order, which the tree does not hold"
        if not missing and names not in orders:
            yield f"{where}:{n}: gives the layer order {' < '.join(names)}, which this check does not"


def stale_layout(text, where, folders):
    """The folders of the Layout block (the indented block after `## Layout`)
    that the tree does not hold."""
    inside, stack = False, []
    for n, line in enumerate(text.splitlines(), 1):
        if line.startswith("## "):
            inside = line.strip() == "## Layout"
            continue
        m = LAYOUT_ENTRY.match(line) if inside and line.startswith("    ") else None
        if not m:
            continue
        indent, name = len(m.group(1)), m.group(2).rstrip("/")
        while stack and stack[-1][0] >= indent:
            stack.pop()
        path = f"{stack[-1][1]}/{name}" if stack else name
        stack.append((indent, path))
        if path not in folders:
            yield f"{where}:{n}: lists folder {path}/, which the tree does not hold"


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    found = list(breaches(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layer order of docs/ARCHITECTURE.md")
    stale = list(stale_doc_paths(root))
    for line in stale:
        print(line)
    if stale:
        print(f"{len(stale)} path(s) in docs/ARCHITECTURE.md that the tree does not hold")
    return 1 if found or stale else 0


if __name__ == "__main__":
    sys.exit(main())
