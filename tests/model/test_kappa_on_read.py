"""Kappa, the estimate of the basis condition number, is worked out when it
is first read, from the model's kept HiGHS instance while that instance
still holds the solve's basis, else from the stored basis.  Every expected
value is worked out by hand (the basis matrices are written out in the
cases) or with numpy from the basis matrix the test builds itself."""
import ctypes

import numpy as np
import pytest
import vivazade as vz
from storelib import lib
from vivazade import VRX
from vrxlib import NO_HOOKS, TEST_HOOKS

OPTIMAL = 2
NO_INFO = "no solution information is available"

if TEST_HOOKS:
    lib.vrx_kappa_estimates_test.restype = ctypes.c_long


def two_rows(m):
    """max 3x + 2y s.t. c1: x + y <= 4, c2: x + 3y <= 7, 0 <= x <= 3, y >= 0.
    Optimum 11 at (3, 1): y and c2's slack basic, B = [[1, 0], [3, 1]],
    ||B||_1 = 4, ||B^-1||_1 = ||[[1, 0], [-3, 1]]||_1 = 4: Kappa 16."""
    x = m.addVar(ub=3, name="x")
    y = m.addVar(name="y")
    c1 = m.addConstr(x + y <= 4, name="c1")
    c2 = m.addConstr(x + 3 * y <= 7, name="c2")
    m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
    return x, y, c1, c2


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


def random_lp(m, n, seed):
    """max c'x, A x <= b, 0 <= x <= 10 with a dense A; the rows and columns."""
    rng = np.random.default_rng(seed)
    a = rng.uniform(0.5, 3.0, size=(n, n)) + np.diag(rng.uniform(2.0, 5.0, size=n))
    xs = [m.addVar(ub=10.0) for _ in range(n)]
    rows = [m.addConstr(vz.quicksum(float(a[i, j]) * xs[j] for j in range(n)) <= float(rng.uniform(5, 20)))
            for i in range(n)]
    m.setObjective(vz.quicksum(float(rng.uniform(1, 4)) * x for x in xs), VRX.MAXIMIZE)
    return a, xs, rows


def numpy_kappa(a, xs, rows):
    """The 1-norm condition number of B from VBasis/CBasis: the basic columns
    of A, then the unit columns of the basic rows."""
    n = a.shape[0]
    cols = [a[:, j] for j, v in enumerate(xs) if v.VBasis == 0]
    cols += [np.eye(n)[:, i] for i, c in enumerate(rows) if c.CBasis == 0]
    assert len(cols) == n
    return np.linalg.cond(np.column_stack(cols), 1)


@pytest.mark.parametrize("threads", [0, 1])
def test_kappa_is_worked_out_once_and_only_when_read(env, threads):
    if not TEST_HOOKS:
        pytest.skip(NO_HOOKS)
    m = vz.Model(env=env)
    m.Params.Threads = threads
    a, xs, rows = random_lp(m, 6, 7)
    m.optimize()
    before = lib.vrx_kappa_estimates_test()
    rng = np.random.default_rng(1)
    for k in range(5):  # warm re-solves, Kappa never read
        xs[k].Obj = float(rng.uniform(1, 4))
        m.optimize()
        assert m.Status == OPTIMAL
    assert lib.vrx_kappa_estimates_test() == before
    expected = numpy_kappa(a, xs, rows)
    assert m.Kappa == pytest.approx(expected, rel=1e-6)
    assert m.Kappa == pytest.approx(expected, rel=1e-6)  # the second read is the stored figure
    assert lib.vrx_kappa_estimates_test() == before + 1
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
def test_kappa_when_the_kept_instance_is_gone(env, n, seed):
    # a solve with a thread count of its own frees the instances kept with
    # another count: the figure then comes from the stored basis
    m = vz.Model(env=env)
    a, xs, rows = random_lp(m, n, seed)
    m.optimize()
    other = vz.Model(env=env)
    other.Params.Threads = 1
    two_rows(other)
    other.optimize()
    assert other.ObjVal == pytest.approx(11.0)
    before = lib.vrx_kappa_estimates_test() if TEST_HOOKS else None
    assert m.Kappa == pytest.approx(numpy_kappa(a, xs, rows), rel=1e-6)
    if TEST_HOOKS:  # from the stored basis: HiGHS made no estimate
        assert lib.vrx_kappa_estimates_test() == before
    assert other.Kappa == pytest.approx(16.0)
    other.dispose()
    m.dispose()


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
