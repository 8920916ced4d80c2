"""Rows that meet in a single point (a disk and its tangent, a ball and a
plane touching it, a rotated cone and a line touching it), solved by the
interior-point method: its iterates approach the point without a multiplier
to hold them (the dual has no optimum), and their point misses the rows as
written by more than FeasibilityTol where the rows' terms are large.  The
answer is the method's own, its point within FeasibilityTol of every row as
written (in exact arithmetic) and its objective the point's.

The data are dyadic (whole numbers, powers of two), so the rows the model
holds meet exactly where the closed form says."""
from fractions import Fraction

import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX

TOL = 1e-6  # FeasibilityTol's default


@pytest.fixture
def solved(capsys):
    """solved(m): optimize() with the log on; whether the interior-point
    method answered (rather than another path)."""
    def run(m):
        capsys.readouterr()
        m.Params.OutputFlag = 1
        m.optimize()
        return any(line.startswith("Interior point: optimal") for line in capsys.readouterr().out.splitlines())
    return run


def excess(quad, lin, rhs, xs):
    """sum v x_i x_j + sum w x_i - rhs at xs, exactly."""
    v = sum(Fraction(c) * Fraction(xs[i]) * Fraction(xs[j]) for i, j, c in quad)
    return v + sum(Fraction(c) * Fraction(xs[i]) for i, c in lin) - Fraction(rhs)


# (tangent point p, outward normal d, units (sx, sy)): the disk of centre
# p - d through p, the half plane d'x >= d'p beyond its tangent at p; the
# model's columns are X = sx x, Y = sy y
DISKS = {
    "radius 17000": ((8000, 15000), (8, 15), (1, 1)),
    "radius 17000, the tangent written as 8000 x + 15000 y": ((8000, 15000), (8000, 15000), (1, 1)),
    "radius 5, facing down-left": ((3, -4), (-3, 4), (1, 1)),
    "radius 5/2048": ((3 / 1024, 4 / 1024), (3 / 2048, 4 / 2048), (1, 1)),
    "radius 13, far from zero": ((15000 + 5, -20000 + 12), (5, 12), (1, 1)),
    "mixed units 2^-10 and 2^13": ((6, 8), (3, 4), (2.0 ** -10, 2.0 ** 13)),
    "mixed units 2^13 and 2^-10": ((-120, 50), (-120, 50), (2.0 ** 13, 2.0 ** -10)),
    # radius 50, in units near 1e4 and 1e-3 (dyadic, so that the rows still
    # meet): the tangent's multiplier grows without end, and the rows'
    # terms span 2^46
    "radius 50, mixed units 2^13 and 2^-10": ((14, 48), (14, 48), (2.0 ** 13, 2.0 ** -10)),
    "radius 50, mixed units 2^-10 and 2^13": ((14, 48), (14, 48), (2.0 ** -10, 2.0 ** 13)),
    "radius 50, mixed units 2^13 and 2^-10, facing down": ((40, -30), (40, -30), (2.0 ** 13, 2.0 ** -10)),
}


# min X, min -Y, no objective, and min t'x along the tangent t = (-dy, dx)
# (x's units), whose value is the same all along the tangent line: a point
# that slides along it within FeasibilityTol has its objective off
@pytest.mark.parametrize("objective", ["min X", "min -Y", "none", "along the tangent"])
@pytest.mark.parametrize("case", DISKS)
def test_a_disk_and_its_tangent(env, solved, case, objective):
    (px, py), (dx, dy), (sx, sy) = DISKS[case]
    cx, cy = px - dx, py - dy
    m = vz.Model(env=env)
    X = m.addVar(lb=-VRX.INFINITY)
    Y = m.addVar(lb=-VRX.INFINITY)
    # (x - cx)^2 + (y - cy)^2 <= dx^2 + dy^2, expanded over X and Y
    quad = [(0, 0, 1 / sx ** 2), (1, 1, 1 / sy ** 2)]
    lin = [(0, -2 * cx / sx), (1, -2 * cy / sy)]
    rhs = dx * dx + dy * dy - cx * cx - cy * cy
    m.addConstr(quad[0][2] * X * X + quad[1][2] * Y * Y + lin[0][1] * X + lin[1][1] * Y <= rhs)
    m.addConstr(dx / sx * X + dy / sy * Y >= dx * px + dy * py)
    opt = {"min X": px * sx, "min -Y": -py * sy, "none": 0.0, "along the tangent": -dy * px + dx * py}[objective]
    m.setObjective({"min X": 1.0 * X, "min -Y": -1.0 * Y, "none": 0 * X,
                    "along the tangent": -dy / sx * X + dx / sy * Y}[objective])
    assert solved(m)
    assert m.Status == VRX.OPTIMAL
    xs = [X.X, Y.X]
    assert excess(quad, lin, rhs, xs) <= TOL
    line = Fraction(dx / sx) * Fraction(xs[0]) + Fraction(dy / sy) * Fraction(xs[1])
    assert line >= Fraction(dx * px + dy * py) - TOL
    # (relative to 1 + |optimum|: a disk of radius 5/2048 is within
    # FeasibilityTol of a disk twice its size, and its optimum no nearer)
    assert abs(m.ObjVal - opt) <= 1e-6 * (1 + abs(opt))


def test_a_ball_and_a_plane_touching_it(env, solved):
    # ||x - a||^2 <= d'd written expanded, d'x >= d'(a + d): the one point
    # a + d, in 50 columns; min c'x there
    rng = np.random.default_rng(7)
    n = 50
    a = rng.integers(-2000, 2000, size=n).astype(float)
    d = rng.integers(-3, 4, size=n).astype(float)
    c = rng.normal(size=n)
    p = a + d
    m = vz.Model(env=env)
    x = m.addMVar(n, lb=-VRX.INFINITY)
    rhs = float(d @ d - a @ a)
    m.addConstr(x @ x - 2 * a @ x <= rhs)
    m.addConstr(d @ x >= float(d @ p))
    m.setObjective(c @ x)
    assert solved(m)
    assert m.Status == VRX.OPTIMAL
    xs = list(x.X)
    assert excess([(i, i, 1.0) for i in range(n)], [(i, -2 * a[i]) for i in range(n)], rhs, xs) <= TOL
    assert sum(Fraction(d[i]) * Fraction(xs[i]) for i in range(n)) >= Fraction(float(d @ p)) - TOL
    assert m.ObjVal == pytest.approx(float(c @ p), rel=1e-6)


# (w = 2^-8, k = 2^9 and beyond: y reaches 2^26 to 2^34, and the iterates
# head for a certificate of infeasibility that holds only in the limit)
@pytest.mark.parametrize("w, k", [(4.0, 6.0), (2.0 ** 10, 2.0 ** 12), (2.0 ** -3, 2.0 ** -6), (2.0 ** -8, 2.0 ** 9),
                                  (2.0 ** -10, 2.0 ** 12), (2.0 ** -6, 2.0 ** 14)])
def test_a_rotated_cone_and_a_line_touching_it(env, solved, w, k):
    # x^2 <= y z with z = w: y >= x^2 / w, whose tangent at x = k is
    # y = (2k/w) x - k^2/w; below it only (k, k^2/w) is left.  min x + y
    m = vz.Model(env=env)
    x = m.addVar(lb=-VRX.INFINITY)
    y = m.addVar()
    z = m.addVar(lb=w, ub=w)
    m.addConstr(x * x <= y * z)
    m.addConstr(y - 2 * k / w * x <= -k * k / w)
    m.setObjective(x + y)
    assert solved(m)
    assert m.Status == VRX.OPTIMAL
    xs = [x.X, y.X, z.X]
    assert excess([(0, 0, 1.0), (1, 2, -1.0)], [], 0.0, xs) <= TOL
    assert Fraction(xs[1]) - Fraction(2 * k / w) * Fraction(xs[0]) <= Fraction(-k * k / w) + TOL
    assert abs(m.ObjVal - (k + k * k / w)) <= 1e-6 * (1 + k + k * k / w)
