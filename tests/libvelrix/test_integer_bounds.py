"""Integer, binary and semi-integer columns with bounds that are not whole
numbers: the solver sees them rounded inward (ceil of the lower bound, floor
of the upper one, a bound within IntFeasTol of an integer taken as that
integer), bounds that cross after rounding leave no integer point, and the
model keeps the bounds the user set.  Each model goes through VRXoptimize
(the hand-over of the stored model) and through the engine's text entry (the
whole lowering); optima come from enumerating the integer points."""
import itertools
import math

import pytest

from solve_fixtures import env, model  # noqa: F401  (fixtures)
from solve_text import solve as solve_text
from storelib import add_row, dbl_list, errmsg, getd, geti, lib
from test_iis import iis

OPTIMAL, INFEASIBLE = 2, 3


def integer_points(lb, ub, vtype):
    """The values of one column: the integers in [lb, ub] (with 0 for a
    semi-integer column)."""
    values = set(range(math.ceil(lb), math.floor(ub) + 1))
    if vtype == "N":
        values.add(0)
    return sorted(values)


def enumerate_optimum(cols, rows, sense):
    """Best objective over the integer points that satisfy every row, or None."""
    best = None
    for x in itertools.product(*(integer_points(lb, ub, t) for _, lb, ub, t in cols)):
        if not all(_holds(sum(a * x[j] for j, a in terms), rs, rhs) for terms, rs, rhs in rows):
            continue
        obj = sum(c * v for (c, _, _, _), v in zip(cols, x))
        if best is None or sense * obj < sense * best:
            best = obj
    return best


def _holds(act, rs, rhs):
    return act <= rhs + 1e-9 if rs == "<" else act >= rhs - 1e-9 if rs == ">" else abs(act - rhs) <= 1e-9


# (columns (obj, lb, ub, type), rows (terms, sense, rhs), sense)
ENUMERATED = {
    # min 2.84x + 0.45z, 1.9x + 4z >= 6, x in [-1.5, 2.5], z in [2, 10]:
    # x = -1, z = 2 gives -1.94 (a presolve that keeps x >= -1.5 forces z >= 3)
    "fractional lower bound": ([(2.84, -1.5, 2.5, "I"), (0.45, 2, 10, "I")],
                               [([(0, 1.9), (1, 4.0)], ">", 6.0)], 1),
    # min -x, 3x >= 1, x in [0, 2.5]: x = 2
    "fractional upper bound": ([(-1.0, 0, 2.5, "I")], [([(0, 3.0)], ">", 1.0)], 1),
    # max x + y, x + 2y <= 7.5, both in [0.5, 3.7]: (3, 2) gives 5
    "both bounds fractional": ([(1.0, 0.5, 3.7, "I"), (1.0, 0.5, 3.7, "I")],
                               [([(0, 1.0), (1, 2.0)], "<", 7.5)], -1),
    # min x + y, x + y >= 0.5, a binary with lower bound 0.3 is 1
    "binary above zero": ([(1.0, 0.3, 1.0, "B"), (2.0, 0.0, 1.0, "B")],
                          [([(0, 1.0), (1, 1.0)], ">", 0.5)], 1),
    # max x, a semi-integer in {0} u [0.5, 2.5], x <= 2.7: 2
    "semi-integer": ([(1.0, 0.5, 2.5, "N")], [([(0, 1.0)], "<", 2.7)], -1),
    # min -x, a semi-integer in {0} u [1.2, 1.8]: no integer in the range, 0 only
    "semi-integer without an integer": ([(-1.0, 1.2, 1.8, "N")], [([(0, 1.0)], "<", 5.0)], 1),
    # min x + y, x - y = 0, x in [-2.5, -0.5], y in [-1.7, 3]: x = y = -1
    "negative range": ([(1.0, -2.5, -0.5, "I"), (1.0, -1.7, 3.0, "I")],
                       [([(0, 1.0), (1, -1.0)], "=", 0.0)], 1),
}

# solved within IntFeasTol: (columns, rows, sense, optimum, x)
WITHIN_TOLERANCE = {
    # a bound 1e-10 above an integer is that integer: min x gives 3
    "lower bound just above an integer": ([(1.0, 3.0000000001, 5, "I")], [], 1, 3.0, [3.0]),
    # max x with x <= 4.9999999999: 5
    "upper bound just below an integer": ([(1.0, 0, 4.9999999999, "I")], [], -1, 5.0, [5.0]),
    # both bounds around 1: the one integer point within the tolerance
    "bounds around an integer": ([(1.0, 0.9999999999, 0.99999999999, "I")], [], 1, 1.0, [1.0]),
}


def build_stored(m, cols, rows, sense):
    for obj, lb, ub, t in cols:
        assert lib.VRXaddvar(m, 0, None, None, obj, lb, ub, t.encode(), None) == 0, errmsg(m)
    for terms, rs, rhs in rows:
        assert add_row(m, terms, rs.encode(), rhs) == 0, errmsg(m)
    assert lib.VRXsetintattr(m, b"ModelSense", sense) == 0


def as_text(cols, rows, sense):
    text = "sense max\n" if sense < 0 else ""
    text += "".join(f"var {lb!r} {ub!r} {obj!r} {t}\n" for obj, lb, ub, t in cols)
    text += "".join(f"row {rs} {rhs!r} " + " ".join(f"{j}:{a!r}" for j, a in terms) + "\n"
                    for terms, rs, rhs in rows)
    return text


def solve_stored(m, cols, rows, sense):
    """Status, objective and point of the stored model, its bounds checked
    to be the user's after the solve."""
    build_stored(m, cols, rows, sense)
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    n = len(cols)
    assert dbl_list(m, "LB", list(range(n))) == [c[1] for c in cols]
    assert dbl_list(m, "UB", list(range(n))) == [c[2] for c in cols]
    status = geti(m, "Status")
    if status != OPTIMAL:
        return status, None, None
    assert geti(m, "SolCount") >= 1
    return status, getd(m, "ObjVal"), dbl_list(m, "X", list(range(n)))


def solve_engine(cols, rows, sense):
    r = solve_text(as_text(cols, rows, sense))
    assert r.code == 0, r.get("error")
    if r.status != OPTIMAL:
        return r.status, None, None
    assert r.solcount >= 1
    return r.status, r.objval, r.x


@pytest.mark.parametrize("route", ["stored", "engine"])
@pytest.mark.parametrize("case", ENUMERATED)
def test_fractional_bounds_of_integer_columns(model, case, route):
    cols, rows, sense = ENUMERATED[case]
    optimum = enumerate_optimum(cols, rows, sense)
    status, obj, x = (solve_stored(model, cols, rows, sense) if route == "stored"
                      else solve_engine(cols, rows, sense))
    assert status == OPTIMAL
    assert obj == pytest.approx(optimum, abs=1e-6)
    assert all(abs(v - round(v)) <= 1e-9 for v in x)
    # the point is one of the enumerated ones: within the rounded bounds
    for v, (_, lb, ub, t) in zip(x, cols):
        assert round(v) in integer_points(lb, ub, t)


@pytest.mark.parametrize("route", ["stored", "engine"])
@pytest.mark.parametrize("case", WITHIN_TOLERANCE)
def test_bounds_within_the_integrality_tolerance(model, case, route):
    cols, rows, sense, optimum, point = WITHIN_TOLERANCE[case]
    status, obj, x = (solve_stored(model, cols, rows, sense) if route == "stored"
                      else solve_engine(cols, rows, sense))
    assert status == OPTIMAL
    assert obj == pytest.approx(optimum, abs=1e-9)
    assert x == pytest.approx(point, abs=1e-9)


def test_a_tighter_tolerance_keeps_the_bound(model):
    # 3.00000001 is 3 at the default IntFeasTol, above 3 at 1e-9: min x is 4
    cols = [(1.0, 3.00000001, 5, "I")]
    assert solve_text(as_text(cols, [], 1)).objval == pytest.approx(3.0)
    r = solve_text("set IntFeasTol 1e-9\n" + as_text(cols, [], 1))
    assert r.status == OPTIMAL and r.objval == pytest.approx(4.0)
    env = lib.VRXgetenv(model)
    assert lib.VRXsetdblparam(env, b"IntFeasTol", 1e-9) == 0
    assert solve_stored(model, cols, [], 1)[1] == pytest.approx(4.0)


@pytest.mark.parametrize("route", ["stored", "engine"])
@pytest.mark.parametrize("lb, ub, vtype", [(0.2, 0.8, "I"), (-1.9, -1.1, "I"), (0.2, 0.7, "B")])
def test_bounds_that_cross_after_rounding_are_infeasible(model, route, lb, ub, vtype):
    # a second column and a row that hold anyway
    cols = [(1.0, lb, ub, vtype), (1.0, 0.0, 4.0, "C")]
    rows = [([(1, 1.0)], "<", 3.0)]
    assert enumerate_optimum(cols[:1], [], 1) is None
    status = (solve_stored(model, cols, rows, 1) if route == "stored" else solve_engine(cols, rows, 1))[0]
    assert status == INFEASIBLE


def test_the_subsystem_of_crossed_bounds_is_the_bounds(model):
    build_stored(model, [(1.0, 0.2, 0.8, "I"), (1.0, 0.0, 4.0, "C")], [([(0, 1.0), (1, 1.0)], "<", 3.0)], 1)
    found = iis(model)
    assert found["IISMinimal"] == 1
    assert found["IISLB"] == [1, 0] and found["IISUB"] == [1, 0]
    assert found["IISConstr"] == [0]
