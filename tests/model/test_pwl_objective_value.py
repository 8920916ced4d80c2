"""ObjVal of a model with piecewise-linear objective terms is the curves'
value at the reported point, not the cost of the helper weights behind it
(which may stray from the curve by the run's integrality tolerance)."""
import pytest
import vivazade as vz
from vivazade import VRX


def _curve(xs, ys, x):
    """The piecewise-linear function through (xs, ys), continued with its end
    slopes (no jumps in the cases below)."""
    if x <= xs[0]:
        k = 0
    elif x >= xs[-1]:
        k = len(xs) - 2
    else:
        k = max(i for i in range(len(xs) - 1) if xs[i] <= x)
    return ys[k] + (x - xs[k]) * (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k])


# (sense, columns as (lb, ub, vtype, xs, ys), rows as (coefs, sense, rhs), true optimum)
CASES = [
    # max over x0 in [-4, 9.1] of a non-convex curve: at x0 = -4 on its first
    # piece, 8 - 16 * 1.63 / 5.63; the integer x1 is best anywhere >= -2, at -1
    pytest.param(
        VRX.MAXIMIZE,
        [(-4, 9.1, VRX.CONTINUOUS, [-5.63, 0, 2, 6], [8, -8, -2, -4.1]),
         (-VRX.INFINITY, VRX.INFINITY, VRX.INTEGER, [-5.63, -2, -1.5], [-5.75, -1, -1])],
        [],
        8 - 16 * 1.63 / 5.63 - 1,
        id="two-curves-max"),
    # min: x1 = 1 (its curve rises from -7 at 0 with slope 15.37/7), x2 = -6
    # (each raises r1's least x0); r1 then needs x0 >= -1.43625, right of
    # the first curve's least point -4, where it rises with slope 14.63/4.25
    pytest.param(
        VRX.MINIMIZE,
        [(-8.1, 4.1, VRX.CONTINUOUS, [-6, -4, 0.25, 3.1], [-1, -6.63, 8, 5]),
         (1, 13, VRX.CONTINUOUS, [-6, -4, 0, 7], [6.5, 4, -7, 8.37]),
         (-6, VRX.INFINITY, VRX.INTEGER, None, None)],
        [({0: -8, 1: 2, 2: 4}, "<", -10.51), ({0: 2, 2: -5}, ">", 14.33),
         ({0: -2.63, 2: 8}, "<", 10.24)],
        -6.63 + 14.63 / 4.25 * (4 - 1.43625) - 7 + 15.37 / 7,
        id="rows-min"),
]


@pytest.mark.parametrize("sense,cols,rows,optimum", CASES)
def test_objval_is_the_curves_value_at_the_point(sense, cols, rows, optimum):
    with vz.Env(empty=True) as env:
        env.setParam("OutputFlag", 0)
        env.start()
        m = vz.Model(env=env)
        xs = [m.addVar(lb=lb, ub=ub, vtype=vt) for lb, ub, vt, _, _ in cols]
        for coefs, s, rhs in rows:
            e = vz.quicksum(c * xs[j] for j, c in coefs.items())
            m.addConstr(e <= rhs if s == "<" else e >= rhs)
        m.ModelSense = sense
        for x, (_, _, _, px, py) in zip(xs, cols):
            if px is not None:
                m.setPWLObj(x, px, py)
        m.Params.MIPGap = 0
        m.optimize()
        assert m.Status == VRX.OPTIMAL
        at_point = sum(_curve(c[3], c[4], x.X) for x, c in zip(xs, cols) if c[3] is not None)
        assert m.ObjVal == pytest.approx(at_point, rel=1e-12, abs=1e-12)
        assert m.ObjVal == pytest.approx(optimum, rel=1e-9)
