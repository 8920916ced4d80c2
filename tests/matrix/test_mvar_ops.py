"""The number operators and comparisons of MVar: results by operand kind,
shapes against numpy's, refusals with their texts, and the values the
results stand for under known variable values."""
import itertools

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz
from vivazade import VRX

from mlelib import mvar
from mlelib import value as linear_value
from mqelib import lin_eval, values_for

SHAPES = [(), (1,), (3,), (1, 3), (3, 1), (2, 3), (2, 1, 3), (0,), (0, 3), (2, 0)]


@pytest.fixture(scope="module")
def pool():
    """An MVar of every listed shape over distinct variables, and values."""
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    made, allvars = {}, []
    for shape in SHAPES:
        mv, vs = mvar(m, shape)
        made[shape] = mv
        allvars += vs
    vals, _ = values_for(allvars)
    yield made, vals, m
    m.dispose()
    env.dispose()


def var_values(mv, vals):
    return np.array([vals[id(v)] for v in mv._vararr.ravel()]).reshape(mv.shape)


def lin_values(e, vals):
    return np.array([lin_eval(t, vals) for t in linear_value(e)]).reshape(e.shape)


def array_of(shape, seed=0):
    n = int(np.prod(shape, dtype=int))
    return (np.arange(n, dtype=float) * 0.75 - 1.0 + seed).reshape(shape)


def mle_compact_allowed(shape):
    return len(shape) < 3 and sum(d > 1 for d in shape) <= 1


def _broadcasts(a, b):
    try:
        np.broadcast_shapes(a, b)
        return True
    except ValueError:
        return False


@pytest.mark.parametrize("xs, As", [
    (a, b) for a, b in itertools.product(SHAPES, SHAPES)
    if _broadcasts(a, b) and not mle_compact_allowed(np.broadcast_shapes(a, b))])
def test_times_array_of_a_non_compact_shape(pool, xs, As):
    made, vals, _ = pool
    x = made[xs]
    A = array_of(As, 1)
    shape = np.broadcast_shapes(xs, As)
    for e, want in ((x * A, var_values(x, vals) * A), (A * x, A * var_values(x, vals))):
        assert type(e) is vz.MLinExpr and e._is_compact is False and e.shape == shape
        assert lin_values(e, vals) == pytest.approx(want)


@pytest.mark.parametrize("xs, As", [(a, b) for a, b in itertools.product(SHAPES, SHAPES)
                                    if not _broadcasts(a, b)])
def test_times_array_that_does_not_broadcast(pool, xs, As):
    x = pool[0][xs]
    A = array_of(As)
    for op in (lambda: x * A, lambda: A * x):
        with pytest.raises(ValueError):
            op()


@pytest.mark.parametrize("bad", [np.array(["a", "b", "c"]), np.array([None] * 3),
                                 np.array([1 + 2j, 0j, 1j])])
def test_times_non_numeric_array_is_refused(pool, bad):
    x = pool[0][(2, 3)]
    for op in (lambda: x * bad, lambda: bad * x, lambda: x.__rmul__(bad)):
        with pytest.raises(TypeError, match="numeric array"):
            op()


def test_object_array_of_vars_is_refused_before_building(pool):
    made, _, _ = pool
    x = made[(3, 1)]
    objs = made[(1, 3)]._vararr
    with pytest.raises(TypeError):
        x * objs


MATMUL_SHAPES = [(3,), (1, 3), (3, 1), (2, 3), (3, 2), (1,), (0,)]


@pytest.mark.parametrize("kind", ["ndarray", "sparse matrix", "sparse array"])
@pytest.mark.parametrize("xs, As", list(itertools.product([(3,), (1,), (0,)], MATMUL_SHAPES)))
def test_matmul_with_constant_matrices(pool, kind, xs, As):
    made, vals, _ = pool
    x = made[xs]
    dense = array_of(As, 2)
    if kind != "ndarray" and len(As) != 2:
        return  # sparse operands are two-dimensional
    A = {"ndarray": dense, "sparse matrix": sp.csr_matrix(dense) if len(As) == 2 else None,
         "sparse array": sp.csr_array(dense) if len(As) == 2 else None}[kind]
    xv = var_values(x, vals)
    for product, numeric in ((lambda: x @ A, lambda: xv @ dense),
                             (lambda: A @ x, lambda: dense @ xv)):
        try:
            want = numeric()
        except ValueError:
            with pytest.raises(ValueError):
                product()
            continue
        e = product()
        assert type(e) is vz.MLinExpr and e.shape == np.shape(want)
        assert lin_values(e, vals) == pytest.approx(want)


@pytest.mark.parametrize("scalar", [2.0, 3, np.float64(1.5), True])
def test_matmul_with_a_scalar(pool, scalar):
    x = pool[0][(3,)]
    for op in (lambda: x @ scalar, lambda: scalar @ x if not isinstance(scalar, np.generic)
               else x.__rmatmul__(scalar)):
        with pytest.raises(ValueError, match="^Input operand does not have enough dimensions$"):
            op()


def test_matmul_with_a_zero_dimensional_array(pool):
    x = pool[0][(3,)]
    with pytest.raises(ValueError, match="not enough dimensions"):
        x @ np.array(2.0)


@pytest.mark.parametrize("other", [[1.0, 2.0, 3.0], None, "abc", object()])
def test_matmul_with_unsupported_operands(pool, other):
    x = pool[0][(3,)]
    assert x.__matmul__(other) is NotImplemented
    with pytest.raises(TypeError):
        x @ other
    with pytest.raises(TypeError):
        other @ x


def test_matmul_of_mvar_by_mlinexpr_is_handed_on(pool):
    x = pool[0][(3,)]
    assert x.__matmul__(vz.MLinExpr.zeros(3)) is NotImplemented


def test_unary_plus_is_identity(pool):
    x = pool[0][(2, 3)]
    assert +x is x


def test_class_defines_exactly_the_number_protocol():
    defined = {n for n in vars(vz.MVar) if n.startswith("__") and n.endswith("__")}
    for name in ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__",
                 "__matmul__", "__rmatmul__", "__truediv__", "__pow__", "__neg__", "__pos__",
                 "__le__", "__ge__", "__eq__", "__ne__"):
        assert name in defined
    for name in ("__iadd__", "__isub__", "__imul__", "__itruediv__", "__imatmul__",
                 "__rtruediv__", "__rpow__", "__lt__", "__gt__"):
        assert name not in defined
    assert vz.MVar.__dict__["__hash__"] is None
    assert vz.MVar.__array_priority__ == 100


def test_unhashable_and_no_strict_comparisons(pool):
    x = pool[0][(3,)]
    with pytest.raises(TypeError):
        hash(x)
    with pytest.raises(TypeError):
        {x}
    with pytest.raises(TypeError):
        x < 1
    with pytest.raises(TypeError):
        x > pool[0][(3,)]


@pytest.mark.parametrize("other", [1, 0.0, None, "x", np.zeros(3)])
def test_not_equal_is_refused_with_code_minus_one(pool, other):
    x = pool[0][(3,)]
    with pytest.raises(vz.VelrixError) as info:
        x != other
    assert info.value.errno == -1 and str(info.value) == "Inequality constraints not supported"
    with pytest.raises(vz.VelrixError):
        x != x


@pytest.mark.parametrize("op, sense", [("__le__", "<"), ("__ge__", ">"), ("__eq__", "=")])
def test_comparison_with_a_general_expression(pool, op, sense):
    made, _, _ = pool
    one = made[(1,)]
    g = vz.max_(made[(3,)]._vararr[0], made[(3,)]._vararr[1])
    tc = getattr(one, op)(g)
    assert type(tc) is vz.TempConstr and tc._sense == sense and tc._rhs is g
    assert type(tc._lhs) is vz.LinExpr and tc._lhs.getVar(0) is one._vararr[0]
    with pytest.raises(ValueError):
        getattr(made[(3,)], op)(g)


def test_comparison_reads_the_sense_at_call_time(pool, monkeypatch):
    made, _, _ = pool
    g = vz.max_(made[(3,)]._vararr[0], made[(3,)]._vararr[1])
    monkeypatch.setattr(VRX, "LESS_EQUAL", "L")
    assert (made[(1,)] <= g)._sense == "L"


def operand(kind, shape):
    """(operand, its float value) of the given kind and shape; None when the
    kind has no operand of that shape."""
    if kind == "MVar":
        return None
    dense = array_of(shape, 3)
    if kind == "ndarray":
        return dense, dense
    if kind in ("sparse matrix", "sparse array"):
        if len(shape) != 2:
            return None
        return (sp.csr_matrix if kind == "sparse matrix" else sp.csr_array)(dense), dense
    if shape != ():
        return None
    return {"int": (3, 3.0), "float": (2.5, 2.5), "numpy scalar": (np.float64(-1.5), -1.5),
            "0-d array": (np.array(4.0), np.array(4.0))}[kind]


KINDS = ["MVar", "ndarray", "sparse matrix", "sparse array", "int", "float", "numpy scalar",
         "0-d array"]
ADD_ROWS = [(xs, kind, os) for xs in SHAPES for kind in KINDS for os in SHAPES
            if kind == "MVar" or operand(kind, os) is not None]


def other_of(pool, kind, shape):
    made, vals, _ = pool
    if kind == "MVar":
        return made[shape], var_values(made[shape], vals)
    return operand(kind, shape)


@pytest.mark.parametrize("op", ["+", "-"])
@pytest.mark.parametrize("xs, kind, os", ADD_ROWS)
def test_add_and_subtract_table(pool, op, xs, kind, os):
    made, vals, _ = pool
    x = made[xs]
    other, ov = other_of(pool, kind, os)
    xv = var_values(x, vals)
    fwd = (lambda a, b: a + b) if op == "+" else (lambda a, b: a - b)
    for left_is_x in (True, False):
        if not left_is_x and kind == "MVar":
            continue  # the same pair seen from the other row
        run = (lambda: fwd(x, other)) if left_is_x else (lambda: fwd(other, x))
        if not _broadcasts(xs, np.shape(ov)):
            with pytest.raises(ValueError):
                run()
            continue
        shape = np.broadcast_shapes(xs, np.shape(ov))
        want = fwd(xv, ov) if left_is_x else fwd(ov, xv)
        e = run()
        assert type(e) is vz.MLinExpr and e.shape == shape
        assert lin_values(e, vals) == pytest.approx(np.broadcast_to(want, shape))


@pytest.mark.parametrize("op, sense", [("__le__", "<"), ("__ge__", ">"), ("__eq__", "=")])
@pytest.mark.parametrize("kind, os", [("MVar", (2, 3)), ("ndarray", (3,)), ("float", ()),
                                      ("int", ()), ("sparse matrix", (2, 3))])
def test_comparisons_move_the_right_side_over(pool, op, sense, kind, os):
    made, vals, _ = pool
    x = made[(2, 3)]
    other, ov = other_of(pool, kind, os)
    tc = getattr(x, op)(other)
    assert type(tc) is vz.TempConstr and tc._sense == sense and tc._rhs == 0.0
    assert type(tc._lhs) is vz.MLinExpr and tc._lhs.shape == (2, 3)
    assert lin_values(tc._lhs, vals) == pytest.approx(var_values(x, vals) - ov)


def test_numbers_and_arrays_on_the_left_reflect(pool):
    made, vals, _ = pool
    x = made[(3,)]
    xv = var_values(x, vals)
    tc = 5 <= x
    assert tc._sense == ">" and lin_values(tc._lhs, vals) == pytest.approx(xv - 5)
    A = np.array([1.0, 2.0, 3.0])
    for tc, sense in ((A <= x, ">"), (A >= x, "<"), (A == x, "=")):
        assert type(tc) is vz.TempConstr and tc._sense == sense
        assert lin_values(tc._lhs, vals) == pytest.approx(xv - A)
    for res in (A + x, np.float64(2.0) + x, A - x):
        assert type(res) is vz.MLinExpr
    assert lin_values(A - x, vals) == pytest.approx(A - xv)


def test_comparisons_never_give_a_truth_value(pool):
    made, _, _ = pool
    x, y = made[(3,)], made[(1, 3)]
    with pytest.raises(vz.VelrixError, match="^Constraint has no bool value"):
        bool(x == y)
    with pytest.raises(vz.VelrixError):
        0 <= x <= 1
    with pytest.raises(vz.VelrixError):
        x in [y, 1]
    with pytest.raises(TypeError):
        x == None  # noqa: E711


def test_augmented_assignment_rebinds(pool):
    made, vals, _ = pool
    x = made[(3,)]
    before = list(x._vararr)
    name = x
    name += 1
    assert type(name) is vz.MLinExpr and name is not x
    assert list(x._vararr) == before and x.shape == (3,)
    assert lin_values(name, vals) == pytest.approx(var_values(x, vals) + 1)



MUL_ROWS = [(xs, kind, os) for xs in SHAPES for kind in KINDS if kind != "MVar"
            for os in SHAPES if operand(kind, os) is not None]


@pytest.mark.parametrize("xs, kind, os", MUL_ROWS)
def test_times_and_divided_by_constants_table(pool, xs, kind, os):
    made, vals, _ = pool
    x = made[xs]
    other, ov = operand(kind, os)
    xv = var_values(x, vals)
    cases = [(lambda: x * other, lambda: xv * ov), (lambda: other * x, lambda: ov * xv),
             (lambda: x / other, lambda: xv / ov)]
    for run, numeric in cases:
        if not _broadcasts(xs, np.shape(ov)):
            with pytest.raises(ValueError):
                run()
            continue
        with np.errstate(divide="ignore"):
            want = numeric()
        if not np.all(np.isfinite(want)):
            continue  # a zero divisor: its own test
        e = run()
        shape = np.broadcast_shapes(xs, np.shape(ov))
        assert type(e) is vz.MLinExpr and e.shape == shape
        assert lin_values(e, vals) == pytest.approx(np.broadcast_to(want, shape))


def test_scalar_products_keep_the_state_of_the_expression(pool):
    made, vals, _ = pool
    for shape in ((3,), (2, 3)):
        x = made[shape]
        xv = var_values(x, vals)
        compact = vz.MLinExpr._from_mvar(x)._is_compact
        for e, want in ((x * 2, 2 * xv), (2 * x, 2 * xv), (x / 2, xv / 2), (-x, -xv),
                        (x * np.float64(3.0), 3 * xv)):
            assert type(e) is vz.MLinExpr and e._is_compact is compact
            assert lin_values(e, vals) == pytest.approx(want)


def test_division_refusals(pool):
    made, _, _ = pool
    x, y = made[(3,)], made[(1, 3)]
    with pytest.raises(ZeroDivisionError, match="float division by zero"):
        x / 0
    for bad in (lambda: x / y, lambda: x / y._vararr.item(0),
                lambda: 1 / x, lambda: np.ones(3) / x, lambda: x / None):
        with pytest.raises(TypeError):
            bad()



def test_quadratic_right_sides_give_matrix_quadratic_expressions(pool):
    made, vals, _ = pool
    x, y = made[(3,)], made[(2, 3)]
    xv, yv = var_values(x, vals), var_values(y, vals)
    from mqelib import evaluate
    for res, want in (((x == y * y)._lhs, xv - yv * yv), (x + y * y, xv + yv * yv),
                      (x - x * x, xv - xv * xv), ((y <= x * x)._lhs, yv - xv * xv)):
        assert type(res) is vz.MQuadExpr and res.shape == np.shape(want)
        assert evaluate(res, vals) == pytest.approx(want)


@pytest.mark.parametrize("run, text", [
    (lambda x: x @ np.ones((2, 2)), "Mismatching inner dimensions 3 vs. 2"),
    (lambda x: x @ np.ones((3, 3, 3)), "Right operand has too many dimensions (3)"),
    (lambda x: x @ np.array(1.0), "Right operand has not enough dimensions (0)"),
    (lambda x: np.ones((2, 2, 3)) @ x, "Left operand has too many dimensions (3)"),
    (lambda x: x.__rmatmul__(np.array(1.0)), "Left operand has not enough dimensions (0)"),
    (lambda x: np.ones((2, 2)) @ x, "Mismatching inner dimensions 2 vs. 3"),
])
def test_matmul_shape_texts(pool, run, text):
    with pytest.raises(ValueError) as info:
        run(pool[0][(3,)])
    assert str(info.value) == text
