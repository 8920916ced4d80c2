#!/usr/bin/env python3
"""Reports the longest source files and functions of the library and the
module, and fails when a file is longer than MAX_FILE lines or a function
longer than MAX_FUNCTION lines.

A function is a definition outside any other function: at namespace level
(in `extern "C"` blocks too), in a class body, or a lambda bound to a
variable there.  Its length runs from the first line of its head to the line
of the brace that closes its body (the last handler of a function-try-block).
Braces are matched on the code alone: comments, preprocessor lines and the
contents of string and character literals do not count.

    python tools/check_sizes.py [--top N]
"""
import argparse
import bisect
import pathlib
import re
import sys

MAX_FILE = 1000
MAX_FUNCTION = 200
SOURCES = {".cpp", ".hpp", ".h"}
RAW_PREFIXES = {"R", "LR", "uR", "UR", "u8R"}
# A run of text that neither starts nor ends a comment, literal or line.
PLAIN = re.compile(r"[^\n/\"'#]*")


def _token_before(text, i):
    """The identifier or number that ends right before offset i."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return text[j:i]


def blank(text):
    """`text` with comments, preprocessor lines (with their continuations)
    and the contents of string and character literals (raw ones too) turned
    into blanks.  Newlines stay, so offsets and line numbers are those of
    `text`; the braces and parentheses left are the code's own."""
    out = list(text)
    n, i = len(text), 0
    line_start, directive = True, False

    def clear(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            if directive and text[i - 2:i].rstrip("\r")[-1:] != "\\":
                directive = False
            line_start = True
            i += 1
            continue
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            clear(i, end)
            i = end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            clear(i, end)
            i = end
            continue
        if c == "#" and line_start:
            directive = True
        if c == '"' and _token_before(text, i) in RAW_PREFIXES:
            m = re.compile(r'"([^ ()\\\t\n]{0,16})\(').match(text, i)
            if m:
                close = text.find(")" + m.group(1) + '"', m.end())
                end = n if close < 0 else close + len(m.group(1)) + 1
                clear(i + 1, end)
                i = end + 1
                line_start = False
                continue
        if c == '"' or (c == "'" and not _token_before(text, i)[:1].isdigit()):
            k = i + 1
            while k < n and text[k] != c and text[k] != "\n":
                k += 2 if text[k] == "\\" else 1
            clear(i + 1, min(k, n))
            if directive:
                clear(i, min(k + 1, n))
            # An unclosed literal ends with its line; the newline still counts.
            i = k + 1 if k < n and text[k] == c else k
            line_start = False
            continue
        end = PLAIN.match(text, i + 1).end()
        if directive:
            clear(i, end)
        if text[i:end].strip():
            line_start = False
        i = end
    return "".join(out)


def _close(code, i, opening, closing):
    """The offset of the bracket that closes the one at offset i."""
    depth = 0
    for m in re.compile("[" + re.escape(opening + closing) + "]").finditer(code, i):
        depth += 1 if m.group() == opening else -1
        if depth == 0:
            return m.start()
    return len(code) - 1


def _drop_groups(head, opening="(", closing=")"):
    """`head` with every bracketed group (and what it holds) taken out."""
    out, depth = [], 0
    for c in head:
        if c == opening:
            depth += 1
        elif c == closing and depth:
            depth -= 1
        elif not depth:
            out.append(c)
    return "".join(out)


# What does not tell a definition's kind: a template head, attributes, and
# the spelling of an operator's name (`operator=` holds an `=`).
DECORATION = re.compile(r"\[\[.*?\]\]|\b(?:alignas|__attribute__|__declspec)\s*(?=\()")
OPERATOR = re.compile(r"\boperator\b\s*(?:\(\s*\)|\[\s*\]|[^\w\s(]+|\w+)")
NAME = re.compile(r"([~\w:<>]+)\s*\(")
# A bracket or a mark that ends a statement, or a run of other code.
TOKEN = re.compile(r"[()\[\]{};:]|[^\s()\[\]{};:]+")
MACRO_CALL = re.compile(r"[A-Z][A-Z0-9_]*\s*\(.*\)", re.S)
NOT_A_NAME = {"decltype", "noexcept", "alignas", "__attribute__", "__declspec", "requires", "sizeof"}


def _bare(head):
    """The head of a definition without its template heads and attributes."""
    h = head.strip()
    while True:
        m = re.match(r"template\s*<", h)
        if not m:
            break
        depth, k = 0, m.end() - 1
        for k in range(m.end() - 1, len(h)):
            depth += {"<": 1, ">": -1}.get(h[k], 0)
            if depth == 0:
                break
        h = h[k + 1:].lstrip()
    while True:
        m = DECORATION.search(h)
        if not m:
            break
        end = m.end() if m.group(0).startswith("[[") else _close(h, m.end(), "(", ")") + 1
        h = h[:m.start()] + " " + h[end:]
    return h.strip()


def _plain(head):
    """_bare(head) with an operator's name written `operator_`."""
    return OPERATOR.sub("operator_", _bare(head))


def _kind(head):
    """What a `{` that ends `head` (outside any function) opens: a
    "namespace", a "class", a "function", a "lambda" bound to a name, a
    constructor's member "initializer", or "other" (an enumeration, an
    initializer list)."""
    h = _plain(head)
    if re.fullmatch(r"(?:inline\s+)?namespace\b[\w:\s]*|extern\s*\"\s*\"", h):
        return "namespace"
    if re.match(r"(?:typedef\s+)?(?:struct|class|union)\b", h):
        first_paren, first_colon = h.find("("), re.search(r"(?<!:):(?!:)", h)
        if first_paren < 0 or (first_colon and first_colon.start() < first_paren):
            return "class"
    if re.match(r"(?:typedef\s+)?enum\b", h):
        return "other"
    if re.search(r"=\s*\[", _drop_groups(h)) or re.search(r"=\s*\[", h.split("(")[0]):
        return "lambda"
    paren = h.find("(")
    if paren < 0 or "=" in h[:paren]:
        return "other"
    rest = _drop_groups(h[paren:])
    if re.search(r"(?<!:):(?!:)", rest) and re.search(r"[\w>]$", h):
        return "initializer"
    return "function"


def _name(head, kind):
    h = _plain(head)
    if kind == "lambda":
        m = re.search(r"(\w+)\s*(?:\[[^\]]*\]\s*)?=", h)
        return m.group(1) if m else h[:40]
    h = _bare(head)
    m = re.search(r"((?:\w+::)*\boperator\b\s*(?:\(\s*\)|[^\w\s(]+|\w+))\s*\(", h)
    if m:
        return re.sub(r"\s+", "", m.group(1))
    for m in NAME.finditer(h):
        if m.group(1).split("::")[-1] not in NOT_A_NAME and not m.group(1).startswith("<"):
            return m.group(1)
    return h[:40]


def definitions(text):
    """(name, first line, length in lines) of each function `text` defines
    outside any other function."""
    code = blank(text)
    newlines = [k for k, c in enumerate(code) if c == "\n"]

    def line(offset):
        return bisect.bisect_left(newlines, offset) + 1

    scopes, start, depth, i = [], None, 0, 0
    while True:
        m = TOKEN.search(code, i)
        if not m:
            break
        i, c = m.start(), m.group()
        if start is None:
            start = i
        if c in "([":
            depth += 1
        elif c in ")]":
            depth = max(depth - 1, 0)
            if not depth and MACRO_CALL.fullmatch(code, start, i + 1):
                # A macro's use with no `;` after it (`VZ_STATE_PART(State)`)
                # is a statement of its own when the next one starts a line.
                after = re.compile(r"[ \t]*\n\s*[^\s{;:,]").match(code, i + 1)
                if after:
                    start = None
        elif depth:
            pass
        elif c == ";":
            start = None
        elif c == "}":
            if scopes:
                scopes.pop()
            start = None
        elif c == ":" and scopes[-1:] == ["class"] and \
                code[start:i].strip() in ("public", "protected", "private"):
            start = None
        elif c == "{":
            kind = _kind(code[start:i])
            if kind in ("namespace", "class"):
                scopes.append(kind)
                start = None
            elif kind in ("function", "lambda"):
                end = _close(code, i, "{", "}")
                while True:
                    m = re.compile(r"\s*catch\b[^{]*").match(code, end + 1)
                    if not m or m.end() >= len(code):
                        break
                    end = _close(code, m.end(), "{", "}")
                yield _name(code[start:i], kind), line(start), line(end) - line(start) + 1
                i, start = end + 1, None
                continue
            else:
                i = _close(code, i, "{", "}") + 1
                continue
        i = m.end()


def functions(path):
    """(name, first line, length) of each function defined in `path`."""
    yield from definitions(path.read_text(errors="replace"))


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
