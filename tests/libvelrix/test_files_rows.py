"""Rows read from files: long rows and many rows across the reader's blocks,
and repeated entries summed (zero sums dropped) as the store keeps them."""
import pytest

from filelib import dump, read_model, round_trip
from storelib import add_row, add_vars, geti, lib, new_model, row
from solve_fixtures import env  # noqa: F401  (fixtures)


def wide_model(env):
    """A row longer than a block of the reader (2^16 terms), three rows of
    30000 that do not share one block, and an empty row between them."""
    n = 70000
    m = new_model(env)
    add_vars(m, n, lb=-1.0, ub=1.0, names=[f"x{j}" for j in range(n)])
    assert add_row(m, [(j, float(j % 7) + 0.5) for j in range(n)], b"<", 3.0, b"all") == 0
    for k in range(3):
        terms = [(j, -1.0 - k) for j in range(k * 20000, k * 20000 + 30000)]
        assert add_row(m, terms, b">", -k, f"part{k}".encode()) == 0
        if k == 1:
            assert add_row(m, [], b"<", 1.0, b"empty") == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


@pytest.mark.parametrize("kind", ["mps", "lp"])
def test_long_and_many_rows_read_back_exactly(env, tmp_path, kind):
    m = wide_model(env)
    path = tmp_path / f"w.{kind}"
    back = round_trip(env, m, path)
    assert geti(back, "NumNZs") == geti(m, "NumNZs") == 70000 + 3 * 30000
    assert dump(back)["rows"] == dump(m)["rows"]
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def test_repeated_mps_entries_are_summed(env, tmp_path):
    """Row s gets x twice (1 + 2); the long row r (20 columns, beyond the
    short-row path) gets c0 twice with a zero sum, so c0 leaves it."""
    lines = ["NAME rep", "ROWS", " N obj", " L s", " L r", "COLUMNS", " x s 1", " x s 2"]
    lines += [f" c{j} r {j + 1}" for j in range(20)]
    lines += [" c0 r -1", "RHS", " rhs s 4 r 5", "ENDATA"]
    path = tmp_path / "rep.mps"
    path.write_text("\n".join(lines) + "\n")
    rc, m = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    assert row(m, 0) == {0: 3.0}
    assert row(m, 1) == {j + 1: float(j + 1) for j in range(1, 20)}
    assert geti(m, "NumNZs") == 1 + 19
    lib.VRXfreemodel(m)
