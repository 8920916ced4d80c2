#!/usr/bin/env python3
"""Reports the longest source files and functions of the library and the
module, and fails when a file is longer than MAX_FILE lines or a function
longer than MAX_FUNCTION lines.

A function is a definition at namespace level: a line starting in the first
column whose text up to a final `{` holds a parameter list, up to the next
line that is a lone `}` (the code's own layout, which clang-format keeps).

    python tools/check_sizes.py [--top N]
"""
import argparse
import pathlib
import re
import sys

MAX_FILE = 1000
MAX_FUNCTION = 200
SOURCES = {".cpp", ".hpp", ".h"}
# A definition's first line: no indentation, no keyword that opens a block
# of another kind, a parameter list, and the body's brace at its end (the
# head may run over several lines, gathered below).
NOT_A_FUNCTION = re.compile(r"^(namespace|struct|class|union|enum|extern|template\s*<[^>]*>\s*(struct|class))\b")


def functions(path):
    """(name, first line, length) of each function defined at namespace
    level in `path`."""
    lines = path.read_text(errors="replace").splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line or line[0] in " \t#/}" or NOT_A_FUNCTION.match(line):
            i += 1
            continue
        head, j = line, i
        while not head.rstrip().endswith(("{", ";", "}")) and j + 1 < len(lines) and j - i < 8:
            j += 1
            head += " " + lines[j].strip()
        if not head.rstrip().endswith("{") or "(" not in head or "=" in head.split("(")[0]:
            i = j + 1
            continue
        end = j + 1
        while end < len(lines) and lines[end] != "}":
            end += 1
        name = re.search(r"([~\w:<>]+)\s*\(", head)
        yield (name.group(1) if name else head[:40]), i + 1, end - i + 1
        i = end + 1


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--top", type=int, default=5)
    args = ap.parse_args()
    root = pathlib.Path(__file__).resolve().parent.parent
    files, funcs = [], []
    for tree in ("src/libvelrix", "src/vivazade", "src/batchworker"):
        for path in sorted((root / tree).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            files.append((len(path.read_text(errors="replace").splitlines()), rel))
            funcs.extend((n, f"{rel}:{first}", name) for name, first, n in functions(path))
    files.sort(reverse=True)
    funcs.sort(reverse=True)
    print("longest files:")
    for n, rel in files[:args.top]:
        print(f"  {n:5d}  {rel}")
    print("longest functions:")
    for n, where, name in funcs[:args.top]:
        print(f"  {n:5d}  {name}  ({where})")
    over = [f"{rel}: {n} lines, more than {MAX_FILE}" for n, rel in files if n > MAX_FILE]
    over += [f"{where}: {name} is {n} lines, more than {MAX_FUNCTION}"
             for n, where, name in funcs if n > MAX_FUNCTION]
    for line in over:
        print(line)
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
