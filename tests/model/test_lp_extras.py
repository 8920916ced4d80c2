"""What an LP solve offers beyond its solution: sensitivity ranges, the
certificates of infeasible and unbounded LPs, the basis condition number,
the barrier's point and the singular vectors of the basis.  Every expected
value is worked out by hand in the test, computed independently with numpy
from the basis matrix the test builds itself, or an optimum found by SCIP."""
import ctypes
import math
import random

import numpy as np
import pytest
import vivazade as vz
from storelib import lib
from vivazade import VRX
from vrxlib import NO_HOOKS, TEST_HOOKS

OPTIMAL, INFEASIBLE, UNBOUNDED = 2, 3, 5
# a read that has nothing to give raises AttributeError with the library's text
NO_INFO = "no solution information is available"

if TEST_HOOKS:
    lib.vrx_kappa_estimates_test.restype = ctypes.c_long
    lib.vrx_basis_ready_test.restype = ctypes.c_long




def two_rows(m):
    """max 3x + 2y s.t. c1: x + y <= 4, c2: x + 3y <= 7, 0 <= x <= 3, y >= 0.
    Optimum 11 at (3, 1): x at its upper bound, y basic, c1 binding, c2 slack 1."""
    x = m.addVar(ub=3, name="x")
    y = m.addVar(name="y")
    c1 = m.addConstr(x + y <= 4, name="c1")
    c2 = m.addConstr(x + 3 * y <= 7, name="c2")
    m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
    return x, y, c1, c2


def min_rows(m):
    """min 2a + 3b s.t. r1: a + b >= 2, r2: a - b = 0, a, b >= 0.
    Optimum 5 at (1, 1), both rows binding, both columns basic."""
    a = m.addVar(name="a")
    b = m.addVar(name="b")
    r1 = m.addConstr(a + b >= 2, name="r1")
    r2 = m.addConstr(a - b == 0, name="r2")
    m.setObjective(2 * a + 3 * b)
    return a, b, r1, r2


INF = math.inf


def fixed_at_upper(m):
    """min x + 2y s.t. x + y >= 2, x fixed at 0: optimum 4 at (0, 2), x's
    reduced cost 1 - 2 = -1, so x sits at its upper bound."""
    x = m.addVar(lb=0, ub=0, obj=1, name="x")
    y = m.addVar(obj=2, name="y")
    m.addConstr(x + y >= 2)
    return x, y


def fixed_at_lower(m):
    """min 3x + 2y s.t. x + y >= 2, x fixed at 0: x's reduced cost 1, so x
    sits at its lower bound."""
    x = m.addVar(lb=0, ub=0, obj=3, name="x")
    y = m.addVar(obj=2, name="y")
    m.addConstr(x + y >= 2)
    return x, y



def fixed_in_max(cost):
    """max cost * x + 2y s.t. x + y <= 2, x fixed at 0, y <= 3: optimum 4 at
    (0, 2), the row's price 2, x's reduced cost cost - 2."""
    def build(m):
        x = m.addVar(lb=0, ub=0, obj=cost, name="x")
        y = m.addVar(ub=3, obj=2, name="y")
        m.addConstr(x + y <= 2)
        m.ModelSense = VRX.MAXIMIZE
        return x, y
    return build


def two_sided(sense, lo, up, obj, ub=(None, None)):
    """A row lo <= x + y <= up kept two-sided (a range added under
    UpdateMode 0 gets no slack column): its RHS is the upper side up."""
    def build(m):
        m.Params.UpdateMode = 0
        x = m.addVar(ub=VRX.INFINITY if ub[0] is None else ub[0], name="x")
        y = m.addVar(ub=VRX.INFINITY if ub[1] is None else ub[1], name="y")
        m.update()
        r = m.addRange(x + obj[2] * y, lo, up, name="r")
        m.setObjective(obj[0] * x + obj[1] * y, sense)
        return x, y, r
    return build


# min x + y, 2 <= x + 2y <= 6: (0, 1), the row held at its lower side
range_at_lower = two_sided(VRX.MINIMIZE, 2, 6, (1, 1, 2))
# 2 <= x + y <= 2, x <= 5: max x holds the row at (2, 0) from above,
# min x + 2y at the same point from below
fixed_range_max = two_sided(VRX.MAXIMIZE, 2, 2, (1, 0, 1), ub=(5, None))
fixed_range_min = two_sided(VRX.MINIMIZE, 2, 2, (1, 2, 1), ub=(5, None))


def small_mip(m):
    """max x s.t. 2x <= 5, x integer in [0, 3]: 2 at x = 2 (no basis)."""
    x = m.addVar(vtype=VRX.INTEGER, ub=3)
    c = m.addConstr(2 * x <= 5)
    m.setObjective(x, VRX.MAXIMIZE)
    return x, c

# (model, element, attribute, hand-worked value).  two_rows: the basis stays
# optimal for c_y in [0, 3] (x's reduced cost 3 - c_y >= 0 at its upper
# bound) and c_x >= 2; c1's rhs in [3, 13/3] (y = rhs - 3 >= 0, c2: 3 +
# 3(rhs - 3) <= 7); x's upper bound in [2.5, 4] (y = 4 - u >= 0, c2: u +
# 3(4 - u) <= 7); c2 holds for any rhs from its activity 6 up.  min_rows:
# with a = b = rhs1 / 2 the basis holds for any rhs1 >= 0; r2's rhs t gives
# a = (2 + t) / 2, b = (2 - t) / 2, both >= 0 for t in [-2, 2]; the cost of
# a may fall to -3 (a's edge then ties with b's) and rise to any value
# (both are basic: the objective 2a + 3b keeps the same vertex for c_a in
# [-3, inf)); c_b in [-2, inf) likewise.
SENSITIVITY = [
    (two_rows, 0, "SAObjLow", 2.0), (two_rows, 0, "SAObjUp", INF),
    (two_rows, 1, "SAObjLow", 0.0), (two_rows, 1, "SAObjUp", 3.0),
    (two_rows, 0, "SAUBLow", 2.5), (two_rows, 0, "SAUBUp", 4.0),
    (two_rows, 0, "SALBLow", -INF), (two_rows, 0, "SALBUp", 3.0),
    (two_rows, 1, "SALBLow", -INF), (two_rows, 1, "SALBUp", 1.0),
    (two_rows, 1, "SAUBLow", 1.0), (two_rows, 1, "SAUBUp", INF),
    (two_rows, 2, "SARHSLow", 3.0), (two_rows, 2, "SARHSUp", 13.0 / 3.0),
    (two_rows, 3, "SARHSLow", 6.0), (two_rows, 3, "SARHSUp", INF),
    (min_rows, 0, "SAObjLow", -3.0), (min_rows, 0, "SAObjUp", INF),
    (min_rows, 1, "SAObjLow", -2.0), (min_rows, 1, "SAObjUp", INF),
    (min_rows, 2, "SARHSLow", 0.0), (min_rows, 2, "SARHSUp", INF),
    (min_rows, 3, "SARHSLow", -2.0), (min_rows, 3, "SARHSUp", 2.0),
    # the active bound of a column stops at its other bound: beyond it the
    # model is infeasible.  fixed_at_upper: UB = u gives y = 2 - u >= 0 for
    # u in [LB, 2] = [0, 2]; fixed_at_lower: LB = t gives y = 2 - t >= 0,
    # but only up to UB = 0; lowering the active bound never hurts; the
    # other bound moves freely up to x = 0.
    (fixed_at_upper, 0, "SAUBLow", 0.0), (fixed_at_upper, 0, "SAUBUp", 2.0),
    (fixed_at_upper, 0, "SALBLow", -INF), (fixed_at_upper, 0, "SALBUp", 0.0),
    (fixed_at_lower, 0, "SALBLow", -INF), (fixed_at_lower, 0, "SALBUp", 0.0),
    (fixed_at_lower, 0, "SAUBLow", 0.0), (fixed_at_lower, 0, "SAUBUp", INF),
    # a fixed column of a maximised LP: with the cost -3 (reduced cost -5)
    # its lower bound holds it, t in [-1, 0] (y = 2 - t <= 3), and its upper
    # bound is free upwards; with the cost 3 (reduced cost 1) its upper
    # bound holds it, u in [0, 2] (y = 2 - u >= 0), the lower one is free
    # downwards
    (fixed_in_max(-3), 0, "SALBLow", -1.0), (fixed_in_max(-3), 0, "SALBUp", 0.0),
    (fixed_in_max(-3), 0, "SAUBLow", 0.0), (fixed_in_max(-3), 0, "SAUBUp", INF),
    (fixed_in_max(3), 0, "SAUBLow", 0.0), (fixed_in_max(3), 0, "SAUBUp", 2.0),
    (fixed_in_max(3), 0, "SALBLow", -INF), (fixed_in_max(3), 0, "SALBUp", 0.0),
    # a two-sided row's RHS is its upper side.  range_at_lower: the lower
    # side 2 holds the row, the upper side may come down to the activity 2
    # (below it the model has no point) and rise freely.  fixed_range_max:
    # x = rhs in [0, 5], but the lower side 2 stops it from below;
    # fixed_range_min: the lower side holds the row, so a higher upper side
    # changes nothing, a lower one leaves no point.
    (range_at_lower, 2, "SARHSLow", 2.0), (range_at_lower, 2, "SARHSUp", INF),
    (fixed_range_max, 2, "SARHSLow", 2.0), (fixed_range_max, 2, "SARHSUp", 5.0),
    (fixed_range_min, 2, "SARHSLow", 2.0), (fixed_range_min, 2, "SARHSUp", INF),
]


@pytest.mark.parametrize("build,k,attr,want", SENSITIVITY)
def test_sensitivity_ranges_are_the_hand_worked_ones(env, solve, build, k, attr, want):
    m, handles = solve(build)
    assert m.Status == OPTIMAL
    got = handles[k].getAttr(attr)
    assert got == pytest.approx(want, abs=1e-9) if math.isfinite(want) else got == want


def test_sensitivity_is_not_there_for_a_mip_or_without_a_solve(env, solve):
    m, (x, c) = solve(small_mip)
    assert m.Status == OPTIMAL and x.X == 2
    for h, attr in ((x, "SAObjLow"), (x, "SALBUp"), (c, "SARHSLow")):
        with pytest.raises(AttributeError, match=NO_INFO):
            h.getAttr(attr)
    m.reset()
    with pytest.raises(AttributeError, match=NO_INFO):
        x.SAObjUp


def infeasible(m):
    """c1: x + y <= 1 and c2: x + y >= 3 over x, y >= 0: the only certificate
    (up to scale) is -c1 + c2: 0 = y'Ax >= -1 + 3 = 2."""
    x = m.addVar()
    y = m.addVar()
    c1 = m.addConstr(x + y <= 1)
    c2 = m.addConstr(x + y >= 3)
    m.setObjective(x + y)
    return x, y, c1, c2


def infeasible_bounds(m):
    """c1: x - y >= 2 with 0 <= x <= 1, y >= 0: x - y is at most 1 within
    the bounds; the certificate is c1 alone: y'Ax = x - y >= 2."""
    x = m.addVar(ub=1)
    y = m.addVar()
    c1 = m.addConstr(x - y >= 2)
    c2 = m.addConstr(x + y <= 10)
    return x, y, c1, c2


@pytest.mark.parametrize("build,dual,proof", [
    (infeasible, [-1.0, 1.0], 2.0),
    (infeasible_bounds, [1.0, 0.0], 2.0),
])
def test_farkas_certificate_is_the_hand_worked_one(env, solve, build, dual, proof):
    m, (x, y, c1, c2) = solve(build, InfUnbdInfo=1)
    assert m.Status == INFEASIBLE
    got = [c1.FarkasDual, c2.FarkasDual]
    assert got == pytest.approx(dual, abs=1e-9)
    assert m.FarkasProof == pytest.approx(proof, abs=1e-9)
    # violated by every x within the bounds: the most y'Ax can be there
    row = np.array([[1.0, 1.0], [1.0, 1.0]]) if build is infeasible else np.array([[1.0, -1.0], [1.0, 1.0]])
    coef = np.array(got) @ row
    lb, ub = [0.0, 0.0], [x.UB, y.UB]
    most = sum(c * (ub[j] if c > 0 else lb[j]) for j, c in enumerate(coef) if c != 0)
    assert most < m.FarkasProof


def unbounded(m):
    """max x + y s.t. x - y <= 1, x, y >= 0: the improving rays are the
    directions d >= 0 with d_x <= d_y; scaled to max |d| = 1 the basis HiGHS
    ends in gives one of them, checked below by its definition."""
    x = m.addVar()
    y = m.addVar()
    m.addConstr(x - y <= 1)
    m.setObjective(x + y, VRX.MAXIMIZE)
    return x, y


def test_unbounded_ray_improves_and_stays_feasible(env, solve):
    m, (x, y) = solve(unbounded, InfUnbdInfo=1)
    assert m.Status == UNBOUNDED
    d = [x.UnbdRay, y.UnbdRay]
    assert max(abs(v) for v in d) == pytest.approx(1.0)
    assert min(d) >= -1e-12                    # x, y >= 0
    assert d[0] - d[1] <= 1e-12                # the row admits it
    assert d[0] + d[1] > 0.5                   # the objective grows


@pytest.mark.parametrize("build,status,attrs", [
    (infeasible, INFEASIBLE, ["FarkasDual"]),
    (unbounded, UNBOUNDED, ["UnbdRay"]),
])
def test_certificates_need_inf_unbd_info(env, solve, build, status, attrs):
    m, handles = solve(build)
    assert m.Status == status
    with pytest.raises(AttributeError, match=NO_INFO):
        handles[-1 if status == INFEASIBLE else 0].getAttr(attrs[0])
    if status == INFEASIBLE:
        with pytest.raises(AttributeError, match=NO_INFO):
            m.FarkasProof


def random_lp(m, n, seed):
    """A dense feasible LP with a unique optimum: max c'x, A x <= b, x <= 10."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(0.5, 3.0, size=(n, n)) + np.diag(rng.uniform(2.0, 5.0, size=n))
    x = m.addVars(n, ub=10.0)
    rows = [m.addConstr(vz.quicksum(float(a[i, j]) * x[j] for j in range(n)) <= float(rng.uniform(5, 20)))
            for i in range(n)]
    m.setObjective(vz.quicksum(float(rng.uniform(1, 4)) * x[j] for j in range(n)), VRX.MAXIMIZE)
    return a, [x[j] for j in range(n)], rows


def basis_matrix(a, xs, rows):
    """B from the solve's VBasis/CBasis: basic columns of A, then the unit
    columns of basic rows (their sign changes no norm)."""
    n = a.shape[0]
    cols = [a[:, j] for j, v in enumerate(xs) if v.VBasis == 0]
    cols += [np.eye(n)[:, i] for i, c in enumerate(rows) if c.CBasis == 0]
    assert len(cols) == n
    return np.column_stack(cols)


@pytest.mark.parametrize("method", [-1, 2], ids=["simplex", "barrier and crossover"])
@pytest.mark.parametrize("n,seed", [(2, 1), (6, 7), (12, 3)])
def test_kappa_matches_the_basis_matrix(env, solve, n, seed, method):
    m = vz.Model(env=env)
    a, xs, rows = random_lp(m, n, seed)
    m.Params.Method = method
    m.optimize()
    assert m.Status == OPTIMAL
    b = basis_matrix(a, xs, rows)
    exact = np.linalg.cond(b, 1)
    assert m.KappaExact == pytest.approx(exact, rel=1e-9)
    # Hager's estimate never exceeds the true value and here reaches it
    assert m.Kappa <= exact * (1 + 1e-9)
    assert m.Kappa == pytest.approx(exact, rel=1e-6)


def test_kappa_of_the_hand_worked_basis(env, solve):
    # two_rows: basic y (column (1, 3)) and c2's own column: B = [[1, 0], [3, 1]],
    # ||B||_1 = 4, B^-1 = [[1, 0], [-3, 1]], ||B^-1||_1 = 4
    m, _ = solve(two_rows)
    assert m.KappaExact == pytest.approx(16.0)
    assert m.Kappa == pytest.approx(16.0)


def test_kappa_is_not_there_without_a_basis(env, solve):
    m, _ = solve(small_mip)
    with pytest.raises(AttributeError, match=NO_INFO):
        m.Kappa
    with pytest.raises(AttributeError, match="KappaExact needs a simplex basis"):
        m.KappaExact
    m2, _ = solve(two_rows, Method=2, Crossover=0)
    with pytest.raises(AttributeError, match=NO_INFO):
        m2.Kappa
    with pytest.raises(AttributeError, match="KappaExact needs a simplex basis"):
        m2.KappaExact


def unit_box_lp(env, n):
    """max sum x_i over n rows x_i <= 1, solved: optimum n, basis B = I."""
    m = vz.Model(env=env)
    x = m.addVars(n)
    for i in range(n):
        m.addConstr(x[i] <= 1)
    m.setObjective(vz.quicksum(x.values()), VRX.MAXIMIZE)
    m.optimize()
    return m


def test_kappa_exact_refuses_past_its_stated_size(env, solve):
    # 2001 rows x_i <= 1 over 2001 columns: past the 2000 rows the docs state
    m = unit_box_lp(env, 2001)
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(2001)
    with pytest.raises(AttributeError, match="up to 2000 rows; this one has 2001"):
        m.KappaExact
    assert m.Kappa == pytest.approx(1.0)  # the estimate has no such limit: B = I


@pytest.mark.parametrize("crossover", [0, -1])
def test_barx_is_the_barrier_point(env, solve, crossover):
    m, (x, y, c1, c2) = solve(two_rows, Method=2, Crossover=crossover)
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(11.0, abs=1e-6)
    assert [x.BarX, y.BarX] == pytest.approx([3.0, 1.0], abs=1e-6)
    if crossover == 0:
        with pytest.raises(AttributeError, match=NO_INFO):
            x.VBasis
    else:
        assert (x.VBasis, y.VBasis) == (-2, 0)  # x at its upper bound, y basic
        assert (x.X, y.X) == (3.0, 1.0)


def test_barx_is_not_there_after_a_simplex(env, solve):
    m, (x, *_rest) = solve(two_rows, Method=1)
    assert m.Status == OPTIMAL
    with pytest.raises(AttributeError, match=NO_INFO):
        x.BarX


def nearly_singular(eps):
    """Rows r1: a + b = 2, r2: a + (1 + eps) b = 2 + eps over free a, b: the
    one point (1, 1), a and b basic, B = [[1, 1], [1, 1 + eps]].  For small
    eps its smallest singular value is about eps / 2, with both singular
    vectors close to (1, -1) / sqrt(2)."""
    def build(m):
        a = m.addVar(lb=-VRX.INFINITY, name="a")
        b = m.addVar(lb=-VRX.INFINITY, name="b")
        m.addConstr(a + b == 2)
        m.addConstr(a + (1 + eps) * b == 2 + eps)
        m.setObjective(a + 2 * b)
        return a, b
    return build


def test_singular_vectors_of_a_nearly_singular_basis(env, solve):
    eps = 1e-6
    m, (a, b) = solve(nearly_singular(eps))
    assert m.Status == OPTIMAL and (a.VBasis, b.VBasis) == (0, 0)
    left, right = m.singularVectors()
    u_ref, s_ref, vt_ref = np.linalg.svd(np.array([[1.0, 1.0], [1.0, 1.0 + eps]]))
    # the known vectors, up to sign
    for got, want in ((left, u_ref[:, -1]), (right, vt_ref[-1])):
        assert abs(abs(np.dot(got, want)) - 1.0) < 1e-9
        assert np.allclose(np.abs(got), [2 ** -0.5, 2 ** -0.5], atol=1e-5)


def test_singular_vectors_of_a_well_conditioned_basis(env, solve):
    m = vz.Model(env=env)
    a, xs, rows = random_lp(m, 8, 11)
    m.optimize()
    b = basis_matrix(a, xs, rows)
    left, right = (np.array(v) for v in m.singularVectors())
    assert np.linalg.norm(left) == pytest.approx(1.0) and np.linalg.norm(right) == pytest.approx(1.0)
    sigma = np.linalg.svd(b, compute_uv=False)[-1]
    # B v = sigma u and B' u = sigma v, the pair's common sign aside (basis
    # order as the docs state: basic columns, then basic rows)
    bv = b @ right
    sign = 1.0 if bv @ left >= 0 else -1.0
    assert np.linalg.norm(bv - sign * sigma * left) < 1e-10 * np.linalg.norm(b, 2)
    assert np.linalg.norm(b.T @ left - sign * sigma * right) < 1e-8 * np.linalg.norm(b, 2)


def test_singular_vectors_need_a_basis(env, solve):
    m, _ = solve(small_mip)
    with pytest.raises(vz.VelrixError) as e:
        m.singularVectors()
    assert e.value.errno == 10005 and "needs a simplex basis" in str(e.value)


# Kappa is worked out when first read, from the model's kept HiGHS instance
# while that still holds the solve's basis, else from the stored basis.

def set_obj(m, x, y, c1, c2): x.Obj = 1
def set_rhs(m, x, y, c1, c2): c1.RHS = 5
def set_ub(m, x, y, c1, c2): x.UB = 1
def set_coeff(m, x, y, c1, c2): m.chgCoeff(c2, y, 2.0)
def set_sense(m, x, y, c1, c2): m.ModelSense = VRX.MINIMIZE


# change -> (objective, Kappa) of the changed model, by hand
CHANGES = {
    # max x + 2y: (2.5, 1.5), x and y basic, B = [[1, 1], [1, 3]],
    # B^-1 = [[1.5, -0.5], [-0.5, 0.5]]: 4 * 2
    "cost": (set_obj, 5.5, 8.0),
    # x + y <= 5: (3, 4/3), y and c1's slack basic, B = [[1, 1], [3, 0]],
    # B^-1 = [[0, 1/3], [1, -1/3]]: 4 * 1
    "right-hand side": (set_rhs, 9.0 + 8.0 / 3.0, 4.0),
    # x <= 1: (1, 2), the same basic variables and B as above
    "upper bound": (set_ub, 7.0, 4.0),
    # c2: x + 2y <= 7: (3, 1), y and c2's slack basic, B = [[1, 0], [2, 1]],
    # B^-1 = [[1, 0], [-2, 1]]: 3 * 3
    "coefficient": (set_coeff, 11.0, 9.0),
    # min 3x + 2y: (0, 0), both slacks basic, B = I
    "sense": (set_sense, 0.0, 1.0),
}


@pytest.mark.parametrize("read_first", [False, True], ids=["unread", "read"])
@pytest.mark.parametrize("change", CHANGES)
def test_kappa_after_a_change_is_refused_then_follows_the_new_basis(env, change, read_first):
    apply, objective, kappa = CHANGES[change]
    m = vz.Model(env=env)
    elems = two_rows(m)
    m.optimize()
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(11.0)
    if read_first:
        assert m.Kappa == pytest.approx(16.0)
    apply(m, *elems)
    m.update()
    with pytest.raises(AttributeError, match=NO_INFO):
        m.Kappa
    m.optimize()
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(objective)
    assert m.Kappa == pytest.approx(kappa)
    assert m.KappaExact == pytest.approx(kappa)
    m.dispose()


def numpy_kappa(a, xs, rows):
    return np.linalg.cond(basis_matrix(a, xs, rows), 1)


@pytest.mark.parametrize("threads", [0, 1])
def test_kappa_is_worked_out_once_and_only_when_read(env, threads):
    if not TEST_HOOKS:
        pytest.skip(NO_HOOKS)
    m = vz.Model(env=env)
    m.Params.Threads = threads
    a, xs, rows = random_lp(m, 6, 7)
    m.optimize()
    before = lib.vrx_kappa_estimates_test()
    prepared = lib.vrx_basis_ready_test()
    rng = np.random.default_rng(1)
    for k in range(5):  # warm re-solves, Kappa never read
        xs[k].Obj = float(rng.uniform(1, 4))
        m.optimize()
        assert m.Status == OPTIMAL
    assert lib.vrx_kappa_estimates_test() == before
    # nor is the basis made ready for an estimate no one asked for
    assert lib.vrx_basis_ready_test() == prepared
    expected = numpy_kappa(a, xs, rows)
    assert m.Kappa == pytest.approx(expected, rel=1e-6)
    assert m.Kappa == pytest.approx(expected, rel=1e-6)  # the second read is the stored figure
    assert lib.vrx_kappa_estimates_test() == before + 1
    assert lib.vrx_basis_ready_test() == prepared + 1
    m.dispose()


def test_reading_kappa_leaves_the_next_resolve_as_it_would_be(env):
    # the estimate's basis solves happen on the kept instance: the re-solve
    # after them must still reach the changed model's optimum
    m = vz.Model(env=env)
    x, y, c1, c2 = two_rows(m)
    m.optimize()
    assert m.Kappa == pytest.approx(16.0)
    x.Obj = 1
    m.optimize()
    assert m.ObjVal == pytest.approx(5.5)
    assert (x.X, y.X) == pytest.approx((2.5, 1.5))
    assert m.Kappa == pytest.approx(8.0)
    m.dispose()


@pytest.mark.parametrize("n,seed", [(2, 1), (6, 7), (12, 3)])
def test_kappa_after_a_solve_with_a_thread_count_of_its_own(env, n, seed):
    # another model solved with a thread count of its own between the solve
    # and the read leaves the kept instance (and its basis) to the read
    m = vz.Model(env=env)
    a, xs, rows = random_lp(m, n, seed)
    m.optimize()
    other = vz.Model(env=env)
    other.Params.Threads = 1
    two_rows(other)
    other.optimize()
    assert other.ObjVal == pytest.approx(11.0)
    assert m.Kappa == pytest.approx(numpy_kappa(a, xs, rows), rel=1e-6)
    assert other.Kappa == pytest.approx(16.0)
    other.dispose()
    m.dispose()


def boxed_lp(rng):
    """A small feasible, bounded LP (columns in boxes, rows built around a
    point of the boxes) in which some columns are fixed; as (lb, ub, obj,
    rows) with rows (coefficients, sense, rhs)."""
    n = rng.randint(3, 6)
    lb = [float(rng.randint(-3, 1)) for _ in range(n)]
    ub = [lo + rng.choice([0.0, 0.0, 1.0, 4.0]) for lo in lb]    # fixed often
    obj = [float(rng.randint(-5, 5)) for _ in range(n)]
    point = [rng.uniform(lo, up) for lo, up in zip(lb, ub)]
    rows = []
    for _ in range(rng.randint(2, 4)):
        a = [float(rng.randint(-4, 4)) for _ in range(n)]
        act = sum(c * v for c, v in zip(a, point))
        sense = rng.choice("<>=")
        rhs = round(act) + {"<": 1.0, ">": -1.0, "=": 0.0}[sense]
        if sense == "=":
            rhs = act
        rows.append((a, sense, rhs))
    return lb, ub, obj, rows


def scip_optimum(lb, ub, obj, rows, sense=VRX.MINIMIZE):
    """The LP's optimum by SCIP, which shares no code with HiGHS (None when
    it has no point).  A row is (coefficients, sense, rhs), or (coefficients,
    "R", rhs, lower side) for a two-sided row."""
    pyscipopt = pytest.importorskip("pyscipopt")
    s = pyscipopt.Model()
    s.hideOutput()
    s.setParam("numerics/feastol", 1e-9)
    xs = [s.addVar(lb=lo, ub=up) for lo, up in zip(lb, ub)]
    for a, kind, rhs, *side in rows:
        e = pyscipopt.quicksum(c * x for c, x in zip(a, xs))
        s.addCons({"<": e <= rhs, ">": e >= rhs, "=": e == rhs}[kind] if kind != "R" else side[0] <= (e <= rhs))
    s.setObjective(pyscipopt.quicksum(c * x for c, x in zip(obj, xs)),
                   "maximize" if sense == VRX.MAXIMIZE else "minimize")
    s.optimize()
    return s.getObjVal() if s.getStatus() == "optimal" else None


def add_rows(m, xs, rows):
    """The rows of scip_optimum's form as constraints of m (a two-sided row
    through addRange); the Constr handles."""
    out = []
    for a, kind, rhs, *side in rows:
        e = vz.quicksum(c * x for c, x in zip(a, xs))
        out.append(m.addRange(e, side[0], rhs) if kind == "R" else
                   m.addConstr({"<": e <= rhs, ">": e >= rhs, "=": e == rhs}[kind]))
    return out


def moved_within(at, end):
    """A value just inside the range end `end` seen from `at` (10 away
    where the end is open)."""
    return at + math.copysign(10.0, end) if abs(end) >= 1e100 else at + (end - at) * (1 - 1e-4)


@pytest.mark.parametrize("sense", [VRX.MINIMIZE, VRX.MAXIMIZE], ids=["min", "max"])
@pytest.mark.parametrize("seed", range(12))
def test_a_bound_moved_within_its_range_keeps_the_basis_optimal(env, seed, sense):
    """Each bound of each nonbasic column moved to just inside either end
    of its reported range (10 away where the range is open): the LP keeps a
    point, and its optimum, by SCIP, is the one the basis gives, the
    objective moved by the reduced cost times the shift of the bound that
    holds the column (the one VBasis names, for a fixed column the one its
    reduced cost prices), unmoved by the other bound."""
    rng = random.Random(seed)
    lb, ub, obj, rows = boxed_lp(rng)
    m = vz.Model(env=env)
    xs = [m.addVar(lb=lo, ub=up, obj=c) for lo, up, c in zip(lb, ub, obj)]
    add_rows(m, xs, rows)
    m.ModelSense = sense
    m.optimize()
    assert m.Status == OPTIMAL
    for j, x in enumerate(xs):
        if x.VBasis not in (-1, -2):
            continue
        held = ("LB" if sense * x.RC > 0 else "UB") if x.LB == x.UB else "LB" if x.VBasis == -1 else "UB"
        for side in ("LB", "UB"):
            at = x.getAttr(side)
            for end in (x.getAttr("SA" + side + "Low"), x.getAttr("SA" + side + "Up")):
                if end == at:
                    continue
                moved = moved_within(at, end)
                bounds = [list(lb), list(ub)]
                bounds[side == "UB"][j] = moved
                best = scip_optimum(*bounds, obj, rows, sense)
                assert best is not None, (j, side, end)
                want = m.ObjVal + (x.RC if side == held else 0.0) * (moved - at)
                assert best == pytest.approx(want, rel=1e-6, abs=1e-6), (j, side, end)
    m.dispose()


def rows_lp(rng):
    """A small feasible LP over boxed columns whose rows pass through an
    integer point of the boxes, many of them tight there (a degenerate
    vertex), some sums of earlier rows (an equality among them may end
    basic): one-sided rows, equalities and two-sided rows, some of those
    with both sides equal.  As (lb, ub, obj, rows, sense), rows in
    scip_optimum's form."""
    n = rng.randint(2, 5)
    lb = [float(rng.randint(-3, 1)) for _ in range(n)]
    ub = [lo + rng.choice([0.0, 1.0, 4.0]) for lo in lb]
    obj = [float(rng.randint(-5, 5)) for _ in range(n)]
    point = [float(rng.randint(int(lo), int(up))) for lo, up in zip(lb, ub)]
    rows = []
    for _ in range(rng.randint(2, 6)):
        if len(rows) > 1 and rng.random() < 0.2:
            a1, a2 = (r[0] for r in rng.sample(rows, 2))
            a = [u + 2 * v for u, v in zip(a1, a2)]
        else:
            a = [float(rng.randint(-3, 3)) for _ in range(n)]
        act = sum(c * v for c, v in zip(a, point))
        kind, loose = rng.choice("<>=R"), rng.choice([0.0, 0.0, 1.0])
        if kind == "R":
            rows.append((a, kind, act + rng.choice([0.0, 0.0, 1.0, 3.0]), act - rng.choice([0.0, 1.0, 2.0])))
        else:
            rows.append((a, kind, act + {"<": loose, ">": -loose, "=": 0.0}[kind]))
    return lb, ub, obj, rows, rng.choice([VRX.MINIMIZE, VRX.MAXIMIZE])


@pytest.mark.parametrize("seed", range(16))
def test_a_rhs_moved_within_its_range_keeps_the_basis_optimal(env, seed):
    """Each row's right-hand side (a two-sided row's upper side) moved to
    just inside either end of its reported range: the LP keeps a point, and
    its optimum, by SCIP, is the one the basis gives.  The objective moves
    by Pi times the shift where the right-hand side holds the row; a
    two-sided row held at its lower side (not at the upper one, or with
    both sides equal and priced from below) keeps it."""
    rng = random.Random(seed)
    lb, ub, obj, rows, sense = rows_lp(rng)
    m = vz.Model(env=env)
    m.Params.UpdateMode = 0  # ranges stay two-sided rows, without a slack column
    xs = [m.addVar(lb=lo, ub=up, obj=c) for lo, up, c in zip(lb, ub, obj)]
    m.update()
    cons = add_rows(m, xs, rows)
    m.ModelSense = sense
    m.optimize()
    assert m.Status == OPTIMAL
    for i, c in enumerate(cons):
        rhs, pi = c.RHS, c.Pi
        low, up = c.SARHSLow, c.SARHSUp
        assert low <= rhs <= up, (i, low, rhs, up)
        held = rows[i][1] != "R" or (abs(c.Slack) <= 1e-9 and (rows[i][3] < rhs or sense * pi < 0))
        for end in (low, up):
            if end == rhs:
                continue
            moved = moved_within(rhs, end)
            best = scip_optimum(lb, ub, obj, rows[:i] + [(rows[i][0], rows[i][1], moved, *rows[i][3:])] + rows[i + 1:],
                                sense)
            assert best is not None, (i, rows[i][1], end)
            want = m.ObjVal + (pi if held else 0.0) * (moved - rhs)
            assert best == pytest.approx(want, rel=1e-6, abs=1e-6), (i, rows[i][1], end)
    m.dispose()


def test_kappa_of_a_basis_past_the_exact_size_outlives_the_kept_instance(env):
    # 2001 rows x_i <= 1, B = I: the stored basis answers exactly only up to
    # 2000 rows, so the figure must not wait for the kept instance
    m = unit_box_lp(env, 2001)
    other = vz.Model(env=env)
    other.Params.Threads = 1
    two_rows(other)
    other.optimize()  # frees the instance kept with the other thread count
    assert m.ObjVal == pytest.approx(2001) and other.ObjVal == pytest.approx(11.0)
    assert m.Kappa == pytest.approx(1.0)
    c = m.copy()
    assert c.Kappa == pytest.approx(1.0)
    for model in (c, other, m):
        model.dispose()


def test_kappa_of_a_copy_and_of_its_original(env):
    # the copy carries the solution but not the kept instance: its figure
    # comes from the stored basis; its own re-solve leaves the original's
    m = vz.Model(env=env)
    two_rows(m)
    m.optimize()
    c = m.copy()
    assert c.Kappa == pytest.approx(16.0)
    c.getVars()[0].Obj = 1
    c.optimize()
    assert c.ObjVal == pytest.approx(5.5) and c.Kappa == pytest.approx(8.0)
    c.dispose()
    assert m.Kappa == pytest.approx(16.0)
    m.dispose()
