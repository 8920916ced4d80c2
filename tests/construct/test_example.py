import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "quickstart.py"


def test_quickstart_prints_its_optimum():
    # max 3a + 2b, a + b <= 4, a + 3b <= 6, a <= 3, integer: b <= (6 - a) / 3, so
    # a = 3 allows b = 1 (11), a = 2 b = 1 (8), a = 1 b = 1 (5), a = 0 b = 2 (4).
    out = subprocess.run([sys.executable, str(EXAMPLE)], capture_output=True, text=True,
                         check=True).stdout.split("\n")
    assert out[:3] == ["optimal profit: 11", "  make a: 3", "  make b: 1"]
