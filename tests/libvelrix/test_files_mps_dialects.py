"""MPS files as other writers make them: Fortran exponents, the SI bound and
entries of rows that ROWS did not declare.  Each fixture is solved by us and
by HiGHS, and both must reach the optimum worked out by hand."""
import pytest

from filelib import OPTIMAL, Highs, dump, read_model, solve
from storelib import lib
from solve_fixtures import env  # noqa: F401  (fixture)

# min 1.5x + 0.25y  s.t. x + y >= 4, 2x <= 12, y <= 1: y = 1, x = 3 gives
# 4.5 + 0.25 = 4.75.  Every number but the first carries a D or d exponent;
# 2.5D-1 read as 2.5 would give 7.0, the bound 1.0D0 lost would give 1.0.
D_EXPONENTS = """NAME dexp
ROWS
 N cost
 G need
 L cap
COLUMNS
    x cost 1.5 need 1.0D0
    x cap 2.0d0
    y cost 2.5D-1 need 1.0D+0
RHS
    rhs need 4.0D0 cap 1.2d1
BOUNDS
 UP bnd y 1.0D0
ENDATA
"""

# s and t semi-integer: 0 or an integer in [2, 4].
# min 0.1s + y - t  s.t. s + y >= 2.5, t + z <= 1 (z >= 0).
# t must be 0 (nothing in [2, 4] fits under 1); s = 3, y = 0 gives 0.3
# (s = 2, y = 0.5 gives 0.7; s = 0, y = 2.5 gives 2.5).  Read as SC
# (continuous) s = 2.5 would give 0.25; read as a plain integer [2, 4],
# t >= 2 would make the model infeasible.
SEMI_INTEGER = """NAME semiint
ROWS
 N obj
 G low
 L top
COLUMNS
    s obj 0.1 low 1
    y obj 1 low 1
    t obj -1 top 1
    z top 1
RHS
    rhs low 2.5 top 1
BOUNDS
 LO bnd s 2
 SI bnd s 4
 LO bnd t 2
 SI bnd t 4
ENDATA
"""

# max x + y  s.t. x + y <= 4, x <= 3: optimum 4 (minimised: -4).  The
# entries of "ghost" (two columns and a right-hand side) and of "phantom"
# (a column and a range) name rows ROWS never declared: skipped.  Taken as
# a row 5x + 2y <= 1 "ghost" would bring the optimum down to 0.5.
UNDECLARED = """NAME warn
ROWS
 N obj
 L c1
COLUMNS
    x obj -1 ghost 5
    x c1 1
    y obj -1 phantom 1
    y c1 1 ghost 2
RHS
    rhs c1 4 ghost 1
RANGES
    rng phantom 3
BOUNDS
 UP bnd x 3
ENDATA
"""

FIXTURES = {"dexp": (D_EXPONENTS, 4.75), "semiint": (SEMI_INTEGER, 0.3),
            "undeclared": (UNDECLARED, -4.0)}


def highs_optimum(path):
    h = Highs()
    try:
        assert h.read(path) in (0, 1)  # 1: read with a warning
        return h.solve()
    finally:
        h.close()


@pytest.mark.parametrize("which", sorted(FIXTURES))
def test_other_writers_files_reach_the_optimum_highs_reaches(env, tmp_path, which):
    text, best = FIXTURES[which]
    path = tmp_path / f"{which}.mps"
    path.write_text(text)
    assert highs_optimum(path) == pytest.approx(best)
    rc, m = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    try:
        assert solve(m) == (OPTIMAL, pytest.approx(best))
    finally:
        lib.VRXfreemodel(m)


def test_semi_integer_columns_read_as_semi_integer_with_their_bounds(env, tmp_path):
    path = tmp_path / "si.mps"
    path.write_text(SEMI_INTEGER)
    rc, m = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    cols = {c[0]: c[1:] for c in dump(m)["cols"]}
    lib.VRXfreemodel(m)
    assert cols["s"] == (2.0, 4.0, 0.1, b"N") and cols["t"] == (2.0, 4.0, -1.0, b"N")


@pytest.mark.parametrize("value, number", [
    ("1.5D3", 1500.0), ("1.5d3", 1500.0), ("-2.5D-1", -0.25), ("1.D+2", 100.0), ("7d0", 7.0),
])
def test_fortran_exponents_are_numbers(env, tmp_path, value, number):
    path = tmp_path / "d.mps"
    path.write_text(f"NAME d\nROWS\n N obj\nCOLUMNS\n    x obj 1\nBOUNDS\n LO bnd x {value}\n"
                    f" UP bnd x {value}\nENDATA\n")
    rc, m = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    cols = dump(m)["cols"]
    lib.VRXfreemodel(m)
    assert cols[0][1] == cols[0][2] == number


@pytest.mark.parametrize("value", ["D3", "1D", "1D3D4", "1E3D4", "1Dx"])
def test_a_d_that_is_no_exponent_is_still_refused(env, tmp_path, value):
    path = tmp_path / "bad.mps"
    path.write_text(f"NAME d\nROWS\n N obj\nCOLUMNS\n    x obj {value}\nENDATA\n")
    rc, m = read_model(env, path)
    assert m is None and rc != 0
    assert "expected a number" in lib.VRXgeterrormsg(env).decode()


def test_undeclared_rows_are_named_once_each_and_counted(env, tmp_path):
    path = tmp_path / "warn.mps"
    path.write_text(UNDECLARED)
    log = tmp_path / "read.log"
    assert lib.VRXsetintparam(env, b"OutputFlag", 1) == 0
    assert lib.VRXsetintparam(env, b"LogToConsole", 0) == 0
    assert lib.VRXsetstrparam(env, b"LogFile", str(log).encode()) == 0
    rc, m = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    d = dump(m)
    lib.VRXfreemodel(m)
    assert [r[0] for r in d["rows"]] == ["c1"] and d["rows"][0][2] == 4.0
    lines = [ln for ln in log.read_text().splitlines() if "ROWS" in ln or "Skipped" in ln]
    assert lines == [
        "Warning: row 'ghost' is not declared in ROWS: 3 entries skipped",
        "Warning: row 'phantom' is not declared in ROWS: 2 entries skipped",
        f"Skipped 5 entries of 2 undeclared rows in '{path}'",
    ]
