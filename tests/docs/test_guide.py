"""Every Python block of the user guide (docs/guide.md and docs/guide/*.md)
runs as written, each in a fresh interpreter in an empty folder, and prints
exactly the ```text block that follows it; a block that no text block follows
prints nothing.  The printed numbers and the blocks' asserts are the
hand-worked answers.

A block that reaches the PostgreSQL job service names the placeholder URI
`PG_PLACEHOLDER`; it runs with a new database of the test server's in its
place."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs"
GUIDES = [DOCS / "guide.md", *sorted((DOCS / "guide").glob("*.md"))]
PG_PLACEHOLDER = "postgresql://solver@db.example.org/jobs"

# A python block, then optionally (after blank lines only) the text block of
# what it prints.
BLOCK = re.compile(r"^```python\n(.*?)^```\n(?:\s*^```text\n(.*?)^```)?", re.S | re.M)


def blocks(postgres):
    found = []
    for guide in GUIDES:
        text = guide.read_text()
        for m in BLOCK.finditer(text):
            code, printed = m.group(1), m.group(2) or ""
            if (PG_PLACEHOLDER in code) != postgres:
                continue
            line = text.count("\n", 0, m.start()) + 1
            found.append(pytest.param(code, printed, id=f"{guide.stem}:{line}"))
    return found


def run_block(code, tmp_path):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          cwd=tmp_path, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_the_guide_has_its_sections():
    heads = [h for g in GUIDES for h in re.findall(r"^#+ (.*)$", g.read_text(), re.M)]
    for word in ("Install", "first model", "tupledict", "results", "Parameters and logs",
                 "Callbacks", "Lazy constraints", "Files", "IIS", "Matrix", "Quadratic",
                 "cone", "General constraints", "SOS", "Piecewise-linear objectives",
                 "Multiple objectives", "Batch jobs", "PostgreSQL"):
        assert any(word in h for h in heads), word


def test_the_index_names_every_page():
    index = (DOCS / "guide.md").read_text()
    for page in GUIDES[1:]:
        assert f"(guide/{page.name})" in index, page.name


def test_every_text_block_follows_a_python_block():
    """A text block that no python block precedes would be checked by
    nothing (a typo in a fence, a block moved away from its example)."""
    for guide in GUIDES:
        text = guide.read_text()
        checked = sum(1 for m in BLOCK.finditer(text) if m.group(2) is not None)
        assert text.count("```text\n") == checked, guide.name


@pytest.mark.parametrize("code, printed", blocks(postgres=False))
def test_guide_block_prints_its_output(code, printed, tmp_path):
    assert run_block(code, tmp_path) == printed


@pytest.mark.parametrize("code, printed", blocks(postgres=True))
def test_guide_postgresql_block_prints_its_output(code, printed, tmp_path, pg_server):
    uri = pg_server.socket_uri(pg_server.new_database())
    assert run_block(code.replace(PG_PLACEHOLDER, uri), tmp_path) == printed


def test_the_guide_code_passes_strict_type_checking(tmp_path):
    """The guide's blocks as a user's type checker reads them, against the
    installed stubs."""
    mypy_api = pytest.importorskip("mypy.api")
    files = []
    for i, block in enumerate(blocks(False) + blocks(True)):
        path = tmp_path / f"block_{i}.py"
        path.write_text(block.values[0])
        files.append(str(path))
    config = DOCS.parent / "pyproject.toml"
    # No cache: the suites of several interpreters run side by side here.
    out, err, status = mypy_api.run(["--strict", "--cache-dir", os.devnull,
                                     "--config-file", str(config), *files])
    assert status == 0, out + err
