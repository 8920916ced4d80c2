import collections
import os

import pytest

import diffcheck

_COUNTS = {}


@pytest.fixture(scope="session")
def workers():
    with diffcheck.Workers(min(8, os.cpu_count() or 1)) as w:
        yield w


@pytest.fixture
def record():
    """Keeps a class's verdict counts for the summary at the end."""
    def keep(cls, results):
        _COUNTS[cls] = collections.Counter(r.verdict for r in results)
    return keep


def pytest_terminal_summary(terminalreporter):
    if not _COUNTS:
        return
    tr = terminalreporter
    tr.write_sep("-", f"differential test against SCIP, seed {diffcheck.SEED} "
                      "(VIVAZADE_DIFF_SEED)")
    for cls, c in _COUNTS.items():
        tr.write_line(f"{cls:<9} {sum(c.values()):>5} models: " + ", ".join(
            f"{c[v]} {v}" for v in ("agree", "disagree", "scip_error", "undecided")))
