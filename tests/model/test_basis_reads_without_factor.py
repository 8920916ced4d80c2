"""The figures of an LP's basis (Kappa, KappaExact, the singular vectors of
the basis, the sensitivity ranges) after solves that leave HiGHS without a
factor of the basis it reports: rows with no nonzero coefficient (HiGHS
solves such an LP without its simplex), an LP presolve solves alone, the
barrier with and without crossover, an LP without rows and an empty one.
Each read gives the value worked out by hand or the usual unavailable
error; none may crash the interpreter."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

OPTIMAL = 2
NO_INFO = "no solution information is available"
NO_BASIS = "needs a simplex basis"


def zero_row(m):
    """min x over x >= 0 with the row c: 0 x <= 0.  Optimum 0 at x = 0, x
    nonbasic at its bound, c's slack basic: B = [1], Kappa 1."""
    x = m.addVar(name="x")
    c = m.addConstr(0 * x <= 0, name="c")
    m.setObjective(x)
    return x, c


def zero_row_sos(m):
    """zero_row with an SOS1 set holding only x: the same LP and basis."""
    x, c = zero_row(m)
    m.addSOS(VRX.SOS_TYPE1, [x], [1.0])
    return x, c


def zero_rows_past_dense(m):
    """2001 rows 0 x <= 0 (past the 2000 rows worked on densely, so Kappa
    is estimated as the solve ends): every slack basic, B = I, Kappa 1."""
    x = m.addVar()
    for _ in range(2001):
        m.addConstr(0 * x <= 0)
    m.setObjective(x)
    return x, None


def min_rows(m):
    """min 2a + 3b s.t. a + b >= 2, a - b = 0, a, b >= 0, which presolve
    solves without a simplex iteration: optimum 5 at (1, 1), a and b basic,
    B = [[1, 1], [1, -1]], ||B||_1 = 2, B^-1 = B / 2, ||B^-1||_1 = 1."""
    a = m.addVar(name="a")
    b = m.addVar(name="b")
    m.addConstr(a + b >= 2)
    m.addConstr(a - b == 0)
    m.setObjective(2 * a + 3 * b)
    return a, None


def no_rows(m):
    """max x over 0 <= x <= 2 and no rows: 2, and no basis matrix."""
    x = m.addVar(ub=2)
    m.setObjective(x, VRX.MAXIMIZE)
    return x, None


def nothing(m):
    """No columns, no rows: 0."""
    return None, None


BARRIER_ONLY = {"Method": 2, "Crossover": 0}

# (model, parameters, optimum, Kappa by hand; None: no basis to give it)
CASES = [
    (zero_row, {}, 0.0, 1.0),
    (zero_row_sos, {}, 0.0, 1.0),
    (zero_row, {"Presolve": 0}, 0.0, 1.0),
    (zero_row, {"Method": 2}, 0.0, 1.0),
    (zero_row_sos, {"Method": 2}, 0.0, 1.0),
    (zero_row, BARRIER_ONLY, 0.0, None),
    (zero_row_sos, BARRIER_ONLY, 0.0, None),
    (zero_rows_past_dense, {}, 0.0, 1.0),
    (min_rows, {}, 5.0, 2.0),
    (min_rows, BARRIER_ONLY, 5.0, None),
    (no_rows, {}, 2.0, None),
    (nothing, {}, 0.0, None),
]


def case_id(case):
    build, params, _, _ = case
    return build.__name__ + ("-" + "-".join(f"{k}{v}" for k, v in params.items()) if params else "")


@pytest.mark.parametrize("build,params,optimum,kappa", CASES, ids=map(case_id, CASES))
def test_kappa_is_the_hand_worked_value_or_unavailable(solve, build, params, optimum, kappa):
    m, _ = solve(build, **params)
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(optimum, abs=1e-6)
    if kappa is None:
        with pytest.raises(AttributeError, match=NO_INFO):
            m.Kappa
    else:
        assert m.Kappa == pytest.approx(kappa)
        assert m.Kappa == pytest.approx(kappa)  # the figure kept from the first read


@pytest.mark.parametrize("build,params,optimum,kappa", CASES, ids=map(case_id, CASES))
def test_basis_matrix_figures_are_right_or_refused(solve, build, params, optimum, kappa):
    m, _ = solve(build, **params)
    rows = m.NumConstrs
    if params == BARRIER_ONLY and rows > 0:
        with pytest.raises(AttributeError, match="KappaExact " + NO_BASIS):
            m.KappaExact
        with pytest.raises(vz.VelrixError) as e:
            m.singularVectors()
        assert e.value.errno == 10005 and NO_BASIS in str(e.value)
        return
    if rows > 2000:
        with pytest.raises(AttributeError, match="up to 2000 rows; this one has 2001"):
            m.KappaExact
        return
    left, right = m.singularVectors()
    assert len(left) == len(right) == rows
    if kappa is not None:
        assert m.KappaExact == pytest.approx(kappa)
        # unit vectors; for B = [1] the only ones are +-1
        assert math.fsum(v * v for v in left) == pytest.approx(1.0)
        assert math.fsum(v * v for v in right) == pytest.approx(1.0)
        if rows == 1:
            assert abs(left[0]) == abs(right[0]) == pytest.approx(1.0)


def value_or_unavailable(read, want):
    try:
        got = read()
    except AttributeError as e:
        assert NO_INFO in str(e)
        return
    assert got == want if math.isinf(want) else got == pytest.approx(want, abs=1e-9)


# zero_row: x's cost may fall to 0 and rise without end (x stays nonbasic
# at 0); c is slack at activity 0, so its side may fall to 0 and rise
# without end
@pytest.mark.parametrize("attr,elem,want", [
    ("SAObjLow", 0, 0.0), ("SAObjUp", 0, math.inf),
    ("SARHSLow", 1, 0.0), ("SARHSUp", 1, math.inf),
])
@pytest.mark.parametrize("params", [{}, {"Presolve": 0}], ids=["presolve", "no presolve"])
def test_ranges_of_a_zero_row_are_right_or_unavailable(solve, params, attr, elem, want):
    m, handles = solve(zero_row, **params)
    assert m.Status == OPTIMAL
    value_or_unavailable(lambda: handles[elem].getAttr(attr), want)


def test_kept_instance_resolves_after_kappa_of_a_zero_row(env):
    # the estimate hands the basis back to the model's kept HiGHS instance:
    # the re-solve of the changed model must still reach its optimum
    m = vz.Model(env=env)
    x, c = zero_row(m)
    m.optimize()
    assert m.Kappa == pytest.approx(1.0)
    x.UB = 3
    x.Obj = -1
    m.optimize()
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(-3.0) and x.X == pytest.approx(3.0)
    assert m.Kappa == pytest.approx(1.0)  # x at its upper bound, c's slack basic
    m.dispose()


def zero_row_infeasible(m):
    """c: 0 x >= 1 over x >= 0: no x meets it; the certificate is c alone,
    0 = y'Ax >= 1."""
    x = m.addVar()
    c = m.addConstr(0 * x >= 1)
    m.setObjective(x)
    return c, [(lambda: c.FarkasDual, 1.0), (lambda: m.FarkasProof, 1.0)]


def zero_row_unbounded(m):
    """min -x over x >= 0 with c: 0 x <= 0: x grows without end, ray (1)."""
    x = m.addVar()
    m.addConstr(0 * x <= 0)
    m.setObjective(-x)
    return x, [(lambda: x.UnbdRay, 1.0)]


@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolve", "no presolve"])
@pytest.mark.parametrize("build,status", [(zero_row_infeasible, 3), (zero_row_unbounded, 5)])
def test_certificates_of_zero_rows_are_right_or_unavailable(solve, build, status, presolve):
    m, (_, reads) = solve(build, InfUnbdInfo=1, Presolve=presolve)
    assert m.Status == status
    for read, want in reads:
        value_or_unavailable(read, want)
    with pytest.raises(AttributeError, match=NO_INFO):
        m.Kappa
