"""Every Python block of docs/guide.md runs as written, each in a fresh
interpreter (its asserts hold the hand-worked answers)."""
import pathlib
import re
import subprocess
import sys

import pytest

GUIDE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "guide.md"


def python_blocks():
    text = GUIDE.read_text()
    blocks = []
    for m in re.finditer(r"^```python\n(.*?)^```", text, re.S | re.M):
        line = text.count("\n", 0, m.start()) + 1
        blocks.append(pytest.param(m.group(1), id=f"line{line}"))
    return blocks


def test_the_guide_has_its_sections():
    heads = re.findall(r"^## (.*)$", GUIDE.read_text(), re.M)
    for word in ("Install", "first model", "tupledict", "results", "Parameters and logs",
                 "Callbacks", "Files", "IIS"):
        assert any(word in h for h in heads), word


@pytest.mark.parametrize("code", python_blocks())
def test_guide_block_runs(code, tmp_path):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          cwd=tmp_path, timeout=300)
    assert done.returncode == 0, done.stderr
