"""SOS constraints through the solve engine (reformulated with binaries)."""
import pytest

from solve_text import NOT_SUPPORTED, OPTIMAL, solve


@pytest.mark.parametrize("text, objval, x", [
    # SOS1 {x, y, z}, max 2x + 3y + z, x, z in [0, 4], y in [0, 2], x + y + z <= 5.
    # Alone: x = 4 gives 8, y = 2 gives 6, z = 4 gives 4 -> 8.
    # (Without the set x = 3, y = 2 would give 12.)
    ("sense max\nvar 0 4 2\nvar 0 2 3\nvar 0 4 1\nrow < 5 0:1 1:1 2:1\nsos 1 0:1 1:2 2:3\n",
     8.0, [4.0, 0.0, 0.0]),
    # SOS2 over x0..x3 in weight order, max x0 + 2x1 + x2 + 3x3, each in [0, 1],
    # sum <= 2.  Adjacent pairs: (0,1) 3, (1,2) 3, (2,3) 4 -> 4.
    # (Without the set x1 + x3 = 5.)
    ("sense max\nvar 0 1 1\nvar 0 1 2\nvar 0 1 1\nvar 0 1 3\nrow < 2 0:1 1:1 2:1 3:1\n"
     "sos 2 0:1 1:2 2:3 3:4\n", 4.0, [0.0, 0.0, 1.0, 1.0]),
    # Same, weights give the order x0, x2, x3, x1: now x3 and x1 are neighbours
    # and the pair (3,1) gives 5.
    ("sense max\nvar 0 1 1\nvar 0 1 2\nvar 0 1 1\nvar 0 1 3\nrow < 2 0:1 1:1 2:1 3:1\n"
     "sos 2 0:1 1:4 2:2 3:3\n", 5.0, [0.0, 1.0, 0.0, 1.0]),
    # Negative lower bound: SOS1 {x, y}, x in [-3, 1], y in [0, 2], min x - y.
    # x = -3 alone gives -3, y = 2 alone gives -2 -> -3.
    ("var -3 1 1\nvar 0 2 -1\nsos 1 0:1 1:2\n", -3.0, [-3.0, 0.0]),
    # A member with a positive lower bound is always non-zero: SOS1 {x, y},
    # x in [1, 2], y in [0, 5], max y -> y must stay 0.
    ("sense max\nvar 1 2 0\nvar 0 5 1\nsos 1 0:1 1:2\n", 0.0, [None, 0.0]),
    # Semi-continuous member: SOS1 {x, y}, x in {0} u [2, 4], y in [0, 3],
    # max x + y -> x = 4 alone beats y = 3 alone.
    ("sense max\nvar 2 4 1 S\nvar 0 3 1\nsos 1 0:1 1:2\n", 4.0, [4.0, 0.0]),
    # Two overlapping SOS1 sets {x, y}, {y, z}, max x + y + z, all in [0, 1]:
    # x and z may both be non-zero, y then not -> 2.
    ("sense max\nvar 0 1 1\nvar 0 1 1\nvar 0 1 1\nsos 1 0:1 1:2\nsos 1 1:1 2:2\n",
     2.0, [1.0, 0.0, 1.0]),
    # A one-member SOS1 restricts nothing.
    ("sense max\nvar 0 3 1\nsos 1 0:1\n", 3.0, [3.0]),
])
def test_sos_optimum(text, objval, x):
    r = solve(text)
    assert r.code == 0 and r.status == OPTIMAL and r.ismip
    assert r.objval == pytest.approx(objval)
    for got, want in zip(r.x, x):
        if want is not None:
            assert got == pytest.approx(want, abs=1e-9)
    assert len(r.x) == len(x)  # helper columns stay out of the result


@pytest.mark.parametrize("bounds, side", [("0 inf", "upper"), ("-inf 0", "lower"), ("-inf inf", "")])
def test_member_without_finite_bound_is_refused(bounds, side):
    r = solve(f"var {bounds} 1\nvar 0 1 1\nsos 1 0:1 1:2\n")
    assert r.code == NOT_SUPPORTED
    assert "column 0" in r.error and "finite bounds" in r.error and side in r.error


def test_member_fixed_at_zero_needs_no_bound():
    # x in [0, 0] cannot move, so an infinite bound elsewhere is no issue: the
    # set {x, y} leaves y free to take its bound 2.
    r = solve("sense max\nvar 0 0 1\nvar 0 2 1\nsos 1 0:1 1:2\n")
    assert r.status == OPTIMAL and r.objval == pytest.approx(2.0)


@pytest.mark.parametrize("sos, code", [
    ("sos 3 0:1 1:2", 10003),   # no such type
    ("sos 1 0:1 0:2", 10018),   # a column twice
    ("sos 1 0:1 7:2", 10006),   # unknown column
])
def test_malformed_sets(sos, code):
    r = solve(f"var 0 1 1\nvar 0 1 1\n{sos}\n")
    assert r.code == code
