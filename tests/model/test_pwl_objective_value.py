"""ObjVal of a model with piecewise-linear objective terms is the curves'
value at the reported point, not the cost of the helper weights behind it
(which may stray from the curve by the run's integrality tolerance)."""
import pytest
import vivazade as vz
from vivazade import VRX


def _curve(xs, ys, x):
    """The piecewise-linear function through (xs, ys), continued with the
    slopes of its first and last non-vertical pieces; at a jump the lower
    value (a point within 1e-9 of a breakpoint counts as on it)."""
    at = [y for px, y in zip(xs, ys) if abs(px - x) <= 1e-9]
    if at:
        return min(at)
    pieces = [(xs[i], ys[i], xs[i + 1], ys[i + 1]) for i in range(len(xs) - 1) if xs[i + 1] > xs[i]]
    if not pieces:
        return ys[0]
    if x < xs[0]:
        a, ya, b, yb = pieces[0]
        return ys[0] + (x - xs[0]) * (yb - ya) / (b - a)
    if x > xs[-1]:
        a, ya, b, yb = pieces[-1]
        return ys[-1] + (x - xs[-1]) * (yb - ya) / (b - a)
    a, ya, b, yb = next(q for q in pieces if q[0] < x < q[2])
    return ya + (x - a) * (yb - ya) / (b - a)


# (sense, columns as (lb, ub, vtype, cost, xs, ys), rows as (coefs, sense, rhs), true optimum)
CASES = [
    # max over x0 in [-4, 9.1] of a non-convex curve: at x0 = -4 on its first
    # piece, 8 - 16 * 1.63 / 5.63; the integer x1 is best anywhere >= -2, at -1
    pytest.param(
        VRX.MAXIMIZE,
        [(-4, 9.1, VRX.CONTINUOUS, 0, [-5.63, 0, 2, 6], [8, -8, -2, -4.1]),
         (-VRX.INFINITY, VRX.INFINITY, VRX.INTEGER, 0, [-5.63, -2, -1.5], [-5.75, -1, -1])],
        [],
        8 - 16 * 1.63 / 5.63 - 1,
        id="two-curves-max"),
    # min: x1 = 1 (its curve rises from -7 at 0 with slope 15.37/7), x2 = -6
    # (each raises r1's least x0); r1 then needs x0 >= -1.43625, right of
    # the first curve's least point -4, where it rises with slope 14.63/4.25
    pytest.param(
        VRX.MINIMIZE,
        [(-8.1, 4.1, VRX.CONTINUOUS, 0, [-6, -4, 0.25, 3.1], [-1, -6.63, 8, 5]),
         (1, 13, VRX.CONTINUOUS, 0, [-6, -4, 0, 7], [6.5, 4, -7, 8.37]),
         (-6, VRX.INFINITY, VRX.INTEGER, 0, None, None)],
        [({0: -8, 1: 2, 2: 4}, "<", -10.51), ({0: 2, 2: -5}, ">", 14.33),
         ({0: -2.63, 2: 8}, "<", 10.24)],
        -6.63 + 14.63 / 4.25 * (4 - 1.43625) - 7 + 15.37 / 7,
        id="rows-min"),
    # min 4 x1 - 6 x3 + 1.37 x4 + f(x2), f jumping from -8 to 0 at x2 = 0
    # (flat beyond), 2 x2 + 2 x4 = 14, x2 semi-continuous in [4, 5], x4
    # integer: x2 = 0, x4 = 7 gives 9.59 - 8, better than x2 = 4, x4 = 3
    # (4.11) or x2 = 5, x4 = 2 (2.74); x1 = 0 (semi-continuous), x3 = 3
    pytest.param(
        VRX.MINIMIZE,
        [(2.37, 7.37, VRX.SEMICONT, 4, None, None), (4, 5, VRX.SEMICONT, 0, [0, 0], [-8, 0]),
         (-4, 3.5, VRX.INTEGER, -6, None, None), (-4.5, 7.5, VRX.INTEGER, 1.37, None, None)],
        [({1: 2, 3: 2}, "=", 14)],
        -18 + 1.37 * 7 - 8,
        id="jump-at-zero"),
]


@pytest.mark.parametrize("sense,cols,rows,optimum", CASES)
def test_objval_is_the_curves_value_at_the_point(sense, cols, rows, optimum):
    with vz.Env(empty=True) as env:
        env.setParam("OutputFlag", 0)
        env.start()
        m = vz.Model(env=env)
        xs = [m.addVar(lb=lb, ub=ub, vtype=vt) for lb, ub, vt, _, _, _ in cols]
        for coefs, s, rhs in rows:
            e = vz.quicksum(c * xs[j] for j, c in coefs.items())
            m.addConstr({"<": e <= rhs, ">": e >= rhs, "=": e == rhs}[s])
        m.setObjective(vz.quicksum(c[3] * x for x, c in zip(xs, cols)), sense)
        for x, (_, _, _, _, px, py) in zip(xs, cols):
            if px is not None:
                m.setPWLObj(x, px, py)
        m.Params.MIPGap = 0
        m.optimize()
        assert m.Status == VRX.OPTIMAL
        at_point = sum(c[3] * x.X + (_curve(c[4], c[5], x.X) if c[4] is not None else 0) for x, c in zip(xs, cols))
        assert m.ObjVal == pytest.approx(at_point, rel=1e-12, abs=1e-12)
        assert m.ObjVal == pytest.approx(optimum, rel=1e-9)
