"""Indicator constraints over arrays: broadcasting of antecedents, values,
left sides and right-hand sides (result shapes and refusal texts), names,
visiting order, partial failure, the predicate helper, and one solve against
an optimum found by enumeration."""
import itertools

import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX

from gclib import make_model

M = vz.MLinExpr


@pytest.fixture
def mm():
    """A model with binaries b0..b5 and continuous x0..x5 in [0, 10]."""
    e, m = make_model()
    bs = [m.addVar(vtype="B", name=f"b{i}") for i in range(6)]
    xs = [m.addVar(ub=10, name=f"x{i}") for i in range(6)]
    m.update()
    yield m, bs, xs
    m.dispose()
    e.dispose()


def mv(vs, shape):
    return vz.MVar.fromlist(vs[:int(np.prod(shape, dtype=int))]).reshape(shape)


def read_all(m):
    """Every indicator constraint after an update, in registry order, as
    (name, binvar name, binval, {var name: coef}, sense, rhs)."""
    m.update()
    out = []
    for g in m.getGenConstrs():
        bv, val, le, sense, rhs = m.getGenConstrIndicator(g)
        terms = {}
        for i in range(le.size()):
            terms[le.getVar(i).VarName] = terms.get(le.getVar(i).VarName, 0.0) + le.getCoeff(i)
        out.append((g.GenConstrName, bv.VarName, val, terms, sense, rhs))
    return out


def test_mvar_antecedent_and_mvar_left_side(mm):
    m, bs, xs = mm
    r = m.addGenConstrIndicator(mv(bs, (3,)), 1, mv(xs, (3,)), "<", np.array([1, 2, 3]))
    assert type(r) is vz.MGenConstr and r.shape == (3,)
    got = read_all(m)
    assert got == [("", f"b{i}", 1, {f"x{i}": 1.0}, "<", float(i + 1)) for i in range(3)]
    assert [g is h for g, h in zip(r.tolist(), m.getGenConstrs())] == [True] * 3


def lhs_23(xs):
    """x0..x5 as a (2, 3) expression plus 1 (full state)."""
    e = M._from_mvar(mv(xs, (2, 3)), force_full=True)
    e += 1.0
    return e


@pytest.mark.parametrize("ante, binval, lhs, rhs, expect", [
    ("var", 1, "mle23", 5.0, (2, 3)),
    ("mvar3", 1, "mle23", 5.0, (2, 3)),
    ("mvar23", np.array([1, 0, 1]), "mle23", np.zeros((2, 1)), (2, 3)),
    ("var", 1, "var", np.array([1.0, 2.0, 3.0]), (3,)),
    ("var", 1, "mvar3", np.zeros((2, 1)), (2, 3)),
    ("var", 1, "ndarray2", 5, (2,)),
    ("var", 1, "mvar0", 1.0, (0,)),
    ("var", 1, "mvar3", np.zeros((0, 1)), (0, 3)),
    ("var", np.array([0, 1, 1]), "mle23", 5.0,
     "broadcasting not allowed for binvar shape () across binval shape (3,)"),
    ("mvar23", 1, "mvar3", 5.0,
     "broadcasting not allowed for constraint shape (3,) across predicate shape (2, 3)"),
    ("mvar3", 1, "var", np.array([1.0, 2.0, 3.0]),
     "broadcasting not allowed for constraint shape () across predicate shape (3,)"),
    ("mvar3", 1, "mvar3", np.zeros(2), ValueError),
    ("mvar3", np.ones(2), "mvar3", 1.0, ValueError),
])
def test_broadcast_table(mm, ante, binval, lhs, rhs, expect):
    m, bs, xs = mm
    antes = {"var": bs[0], "mvar3": mv(bs, (3,)), "mvar23": mv(bs, (2, 3))}
    lhss = {"mle23": lhs_23(xs), "mvar3": mv(xs, (3,)), "var": xs[0],
            "ndarray2": np.array([1.0, 2.0]), "mvar0": mv(xs, (0,))}
    call = lambda: m._addNDGenConstrIndicator(antes[ante], binval, lhss[lhs], "<", rhs, "c")
    if isinstance(expect, tuple):
        r = call()
        assert r.shape == expect
        got = read_all(m)
        assert len(got) == int(np.prod(expect, dtype=int))
        return
    with pytest.raises(ValueError) as info:
        call()
    if isinstance(expect, str):
        assert str(info.value) == expect
    m.update()
    assert m.NumGenConstrs == 0


def test_broadcast_pairs_each_position_with_its_elements(mm):
    """An MVar antecedent of shape (3,) against a (2, 3) left side: position
    (i, j) pairs b_j with x_{3i+j} + 1, right side 5 - 1."""
    m, bs, xs = mm
    r = m.addGenConstrIndicator(mv(bs, (3,)), np.array([1, 0, 1]), lhs_23(xs) >= 5.0, name="c")
    assert r.shape == (2, 3)
    got = read_all(m)
    want = [(f"c[{i},{j}]", f"b{j}", [1, 0, 1][j], {f"x{3 * i + j}": 1.0}, ">", 4.0)
            for i in range(2) for j in range(3)]
    assert got == want


@pytest.mark.parametrize("name, shape, want", [
    ("c", (2,), ["c[0]", "c[1]"]), ("c", (), ["c"]), (None, (2,), ["", ""]),
    ("", (2,), ["", ""]), (b"c", (2,), ["c[0]", "c[1]"]), (7, (1, 2), ["7[0,0]", "7[0,1]"]),
])
def test_names(mm, name, shape, want):
    m, bs, xs = mm
    lhs = xs[0] if shape == () else mv(xs, shape)
    m._addNDGenConstrIndicator(bs[0], 1, lhs, "<", 1.0, name)
    assert [g[0] for g in read_all(m)] == want


def test_transposed_antecedent_names_follow_positions(mm):
    m, bs, xs = mm
    bT = mv(bs, (2, 3)).T
    xT = mv(xs, (2, 3)).T
    r = m.addGenConstrIndicator(bT, 1, xT, "=", np.arange(6.0).reshape(3, 2), name="t")
    assert r.shape == (3, 2)
    got = {g[0]: g for g in read_all(m)}
    assert len(got) == 6
    for i, j in itertools.product(range(3), range(2)):
        name, b, val, terms, sense, rhs = got[f"t[{i},{j}]"]
        assert b == f"b{3 * j + i}" and terms == {f"x{3 * j + i}": 1.0} and rhs == 2 * i + j
    handles = r.tolist()
    m.update()
    for i, j in itertools.product(range(3), range(2)):
        assert handles[i][j].GenConstrName == f"t[{i},{j}]"


def test_values_are_truncated_and_constants_move_right(mm):
    m, bs, xs = mm
    lhs = M._from_mvar(mv(xs, (2,)))
    lhs += np.array([2.0, -1.0])
    m.addGenConstrIndicator(mv(bs, (2,)), np.array([1.7, 0.2]), lhs, "<", np.array([5.0, 5.0]))
    got = read_all(m)
    assert [(g[2], g[5]) for g in got] == [(1, 3.0), (0, 6.0)]
    assert lhs._is_compact  # converted on a copy


def test_refusals(mm):
    m, bs, xs = mm
    x3 = mv(xs, (3,))
    inv = VRX.ERROR_INVALID_ARGUMENT
    cases = [
        (lambda: m._addNDGenConstrIndicator(3, 1, x3, "<", 1.0, ""),
         "'binvar' must be a Var or MVar"),
        (lambda: m._addNDGenConstrIndicator(bs[0], None, x3, "<", 1.0, ""),
         "'binval' must be a scalar or ndarray"),
        (lambda: m._addNDGenConstrIndicator(bs[0], 1, None, "<", 1.0, ""),
         "Invalid lhs argument for general constraint of indicator type"),
        (lambda: m._addNDGenConstrIndicator(bs[0], 1, xs[0] * xs[1], "<", 1.0, ""),
         "Invalid lhs argument for general constraint of indicator type"),
        (lambda: m._addNDGenConstrIndicator(bs[0], 1, x3, "<", xs[1], ""),
         "Invalid rhs argument for general constraint of indicator type"),
        (lambda: m.addGenConstrIndicator(mv(bs, (3,)), 1, xs[0] <= xs[1]),
         "Invalid rhs argument for general constraint of indicator type"),
    ]
    for call, text in cases:
        with pytest.raises(vz.VelrixError) as info:
            call()
        assert info.value.errno == inv and str(info.value) == text
    with pytest.raises(TypeError):
        m._addNDGenConstrIndicator(bs[0], 1, np.array([xs[0]], dtype=object), "<", 1.0, "")
    m.update()
    assert m.NumGenConstrs == 0


def test_failure_at_a_middle_position_keeps_the_earlier_ones(mm):
    e2, other = make_model()
    try:
        o = other.addVar(name="o")
        other.update()
        m, bs, xs = mm
        cells = np.empty(3, dtype=object)
        cells[:] = [vz.LinExpr(1.0, xs[0]), vz.LinExpr(1.0, o), vz.LinExpr(1.0, xs[2])]
        with pytest.raises(vz.VelrixError) as info:
            m.addGenConstrIndicator(mv(bs, (3,)), 1, M(cells), "<", 1.0)
        assert info.value.errno == VRX.ERROR_NOT_IN_MODEL
        got = read_all(m)
        assert got == [("", "b0", 1, {"x0": 1.0}, "<", 1.0)]
    finally:
        other.dispose()
        e2.dispose()


def test_matrix_condition_through_add_constr(mm):
    m, bs, xs = mm
    cond = M._from_mvar(mv(bs, (2,))) == np.array([1.0, 0.0])
    r = m.addConstr(cond >> (M._from_mvar(mv(xs, (2,))) <= np.array([3.0, 4.0])), name="k")
    assert r.shape == (2,)
    assert read_all(m) == [("k[0]", "b0", 1, {"x0": 1.0}, "<", 3.0),
                           ("k[1]", "b1", 0, {"x1": 1.0}, "<", 4.0)]
    with pytest.raises(vz.VelrixError) as info:
        twice = M._from_mvar(mv(bs, (2,)))
        m.addConstr((twice + twice == 1.0) >> (xs[0] <= 1))
    assert "single binary variable" in str(info.value)


CONV = vz._convert_mle_to_predvar_predval


def test_predicate_helper_accepts_one_unit_term_per_element(mm):
    m, bs, xs = mm
    b22 = mv(bs, (2, 2))
    x, v = CONV(M._from_mvar(b22) - 1.0)
    assert isinstance(x, vz.MVar) and x.shape == (2, 2)
    assert [a is w for a, w in zip(x._vararr.ravel(), b22._vararr.ravel())] == [True] * 4
    assert v.dtype == np.float64 and v.tolist() == [[1.0, 1.0], [1.0, 1.0]]
    x, v = CONV(M._from_mvar(b22, force_full=True))
    assert v.shape == (2, 2) and not v.any()
    b2 = M._from_mvar(mv(bs, (2,)))
    assert CONV(b2 + b2 - 1.0) == (None, None)
    assert CONV(M._from_mvar(mv(bs, (2,))) + M._from_mvar(mv(xs, (2,)))) == (None, None)
    assert b2._is_compact


@pytest.mark.parametrize("coef, accepted", [
    (1.0000005, True), (1.000001, True), (0.999999, False), (1.000002, False),
    (float("nan"), False), (2.0, False),
])
def test_predicate_helper_coefficient_test(mm, coef, accepted):
    import scipy.sparse as sp
    m, bs, xs = mm
    e = M(matmulparts=[(sp.csr_matrix(np.array([[1.0, 0.0], [0.0, coef]])),
                        vz.MVar.fromlist(bs[:2]))], b=np.array([-1.0, -1.0]))
    x, v = CONV(e)
    assert (x is not None) == accepted
    if accepted:
        assert list(x._vararr) == bs[:2] and v.tolist() == [1.0, 1.0]


def test_predicate_helper_of_an_empty_expression(mm):
    x, v = CONV(M.zeros((0, 2)))
    assert isinstance(x, vz.MVar) and x.shape == (0, 2)
    assert v.shape == (0, 2) and v.dtype == np.float64


def test_solve_with_a_vector_of_indicators():
    """max sum(x) - cost·b with x in [0, 10], b binary, b_i = 0 forcing
    x_i <= 1 and b_0 + b_1 + b_2 <= 2: enumerated over b."""
    cost = np.array([4.0, 5.0, 8.0])
    best = max(sum(10.0 - cost[i] if bb[i] else 1.0 for i in range(3))
               for bb in itertools.product((0, 1), repeat=3) if sum(bb) <= 2)
    e, m = make_model()
    try:
        bs = [m.addVar(vtype="B") for _ in range(3)]
        xs = [m.addVar(ub=10) for _ in range(3)]
        m.update()
        b, x = vz.MVar.fromlist(bs), vz.MVar.fromlist(xs)
        m.addGenConstrIndicator(b, 0, M._from_mvar(x) <= np.ones(3))
        m.addLConstr(vz.quicksum(bs), "<", 2.0)
        m.setObjective(vz.quicksum(xs) - vz.LinExpr(cost.tolist(), bs), VRX.MAXIMIZE)
        m.optimize()
        assert m.Status == VRX.OPTIMAL and m.ObjVal == pytest.approx(best)
        assert [v.X for v in bs] == pytest.approx([1.0, 1.0, 0.0])
    finally:
        m.dispose()
        e.dispose()


def test_numeric_left_side_gives_constraints_without_terms(mm):
    m, bs, xs = mm
    m._addNDGenConstrIndicator(bs[0], 0, np.array([1.0, 2.5]), ">", 5, "n")
    assert read_all(m) == [("n[0]", "b0", 0, {}, ">", 4.0), ("n[1]", "b0", 0, {}, ">", 2.5)]


def test_an_override_of_the_single_add_gets_each_positions_terms_as_lists():
    """A Model class of its own that replaces _addSingleGenConstrIndicator is
    called once per position with the terms as new lists of its own."""
    class Recording(vz.Model):
        def _addSingleGenConstrIndicator(self, binvar, binval, myvars, mycoeffs, sense, rhs, name):
            seen.append((type(myvars), type(mycoeffs), [v.VarName for v in myvars], list(mycoeffs),
                         sense, rhs))
            myvars.clear()  # the lists are the override's own
            mycoeffs.clear()
            return super()._addSingleGenConstrIndicator(binvar, binval, [], [], sense, rhs, name)

    seen = []
    e = vz.Env(params={"OutputFlag": 0})
    m = Recording(env=e)
    try:
        bs = [m.addVar(vtype="B", name=f"b{i}") for i in range(2)]
        xs = [m.addVar(name=f"x{i}") for i in range(2)]
        m.update()
        lhs = 2.0 * M._from_mvar(vz.MVar.fromlist(xs), force_full=True) + 1.0
        r = m.addGenConstrIndicator(vz.MVar.fromlist(bs), 1, lhs, "<", np.array([3.0, 5.0]))
        assert seen == [(list, list, ["x0"], [2.0], "<", 2.0), (list, list, ["x1"], [2.0], "<", 4.0)]
        assert all(type(c) is float for *_, coeffs, _, _ in seen for c in coeffs)
        assert read_all(m) == [("", "b0", 1, {}, "<", 2.0), ("", "b1", 1, {}, "<", 4.0)]
        assert r.shape == (2,)
        assert [g.getAttr("GenConstrType") for g in r.tolist()] == [VRX.GENCONSTR_INDICATOR] * 2
        assert [lhs._learr.flat[i].size() for i in range(2)] == [1, 1]  # its terms kept
    finally:
        m.dispose()
        e.dispose()
