"""A MIP with a free continuous column, which took HiGHS's feasibility jump
heuristic down with a segmentation fault: as a model of its own, and as
the first master of an outer approximation of the same model with
quadratic rows.  Both must come back with their true optimum."""
import itertools

import pytest
import vivazade as vz
from vivazade import VRX

# (linear part, quadratic part, sense, right-hand side) over x0..x3; x1 is
# fixed by the equality row once x0, x2 and x3 are
ROWS = [
    ({0: -3, 2: 3}, {(0, 0): -6, (0, 1): -18, (0, 3): -12, (1, 1): -15, (1, 3): -24, (3, 3): -12,
                     (2, 2): -27, (1, 2): -18, (0, 2): -18}, ">", -2137.89),
    ({0: -5, 1: -5, 3: 4}, {(0, 0): 4, (0, 2): 8, (2, 2): 4}, "<", 666.36),
    ({1: -1, 2: -1, 3: 6}, {}, "<", -0.48),
    ({0: -7, 2: 1.5}, {}, ">", -28),
    ({0: -2, 1: -8, 2: -3, 3: 5.37}, {}, "=", -15.83),
    ({0: -9, 3: 4}, {}, "<", -42),
]
OBJ = {1: 6, 2: 2}  # maximized


def value(lin, quad, x):
    return sum(c * x[i] for i, c in lin.items()) + sum(c * x[i] * x[j] for (i, j), c in quad.items())


def holds(lhs, sense, rhs, tol=1e-9):
    return {"<": lhs <= rhs + tol, ">": lhs >= rhs - tol, "=": abs(lhs - rhs) <= tol}[sense]


def enumerated_optimum(quadratic):
    """The best point over x0, x2 whole in [0, 60], x3 in {0, 1}, x1 from the
    equality row.  The objective is 11.8725 - 1.5 x0 - 0.25 x2 + 4.0275 x3
    there, and (5, -1.14625, 5, 0) holds every row with 3.1225, so a better
    point has 1.5 x0 + 0.25 x2 <= 12.78: x0 <= 8 and x2 <= 51 lie inside."""
    best = None
    for x0, x2, x3 in itertools.product(range(61), range(61), (0, 1)):
        x = [x0, (15.83 - 2 * x0 - 3 * x2 + 5.37 * x3) / 8, x2, x3]
        if all(holds(value(lin, quad if quadratic else {}, x), sense, rhs) for lin, quad, sense, rhs in ROWS):
            obj = value(OBJ, {}, x)
            if best is None or obj > best[0]:
                best = (obj, x)
    return best


@pytest.mark.parametrize("quadratic", [False, True], ids=["linear rows", "quadratic rows"])
def test_free_column_mip_solves(quadratic):
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    x = [m.addVar(vtype=VRX.INTEGER, name="x0"), m.addVar(lb=-inf, name="x1"),
         m.addVar(vtype=VRX.INTEGER, name="x2"), m.addVar(vtype=VRX.BINARY, name="x3")]
    for lin, quad, sense, rhs in ROWS:
        expr = vz.QuadExpr() if quadratic and quad else vz.LinExpr()
        for i, c in lin.items():
            expr += c * x[i]
        for (i, j), c in (quad.items() if quadratic else ()):
            expr += c * x[i] * x[j]
        m.addConstr({"<": expr <= rhs, ">": expr >= rhs, "=": expr == rhs}[sense])
    m.setObjective(6 * x[1] + 2 * x[2], VRX.MAXIMIZE)
    m.optimize()
    obj, point = enumerated_optimum(quadratic)
    # by hand: linear rows 4.4 at (6, -2.6, 10, 1); quadratic rows 3.1225 at
    # (5, -1.14625, 5, 0)
    assert obj == pytest.approx(4.4 if not quadratic else 3.1225)
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(obj, abs=1e-6)
    assert [v.X for v in x] == pytest.approx(point, abs=1e-6)
