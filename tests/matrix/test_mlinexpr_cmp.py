"""MLinExpr unary operators and comparisons: +e and -e as new expressions,
e <= b, e >= b and e == b as TempConstr holding e - b against 0.0, and the
refusals (!=, strict comparisons, chained comparisons, hashing)."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mleval import same, vals
from mlelib import full_elements

M = vz.MLinExpr


@pytest.fixture
def v(model):
    m = model()
    vs = [m.addVar() for _ in range(3)]
    m.update()
    return vs


def compact(vs, shape=(2,)):
    n = int(np.prod(shape, dtype=int))
    A = sp.csr_matrix(np.arange(1.0, n * len(vs) + 1).reshape(n, len(vs)))
    return M(matmulparts=[(A, vz.MVar.fromlist(vs))], b=np.arange(n, dtype=float).reshape(shape) + 1)


@pytest.mark.parametrize("full", [False, True])
def test_pos_and_neg_are_new_and_leave_self(v, full):
    e = compact(v)
    if full:
        e._convert_to_full()
    before = vals(e)
    p, n = +e, -e
    assert p is not e and n is not e and type(n) is M
    same(p, before)
    same(n, -1.0 * before)
    same(e, before)
    assert n._is_compact is (not full) and p._is_compact is (not full)
    if full:  # new LinExpr objects, not e's
        ids = {id(le) for le in full_elements(e)}
        assert not ids & {id(le) for le in full_elements(p) + full_elements(n)}
    p += 1.0
    same(e, before)


def test_neg_without_keep_compact_converts_and_gives_full(v, monkeypatch):
    e = compact(v)
    monkeypatch.setattr(M, "_keep_compact", 0)
    n = -e
    assert not n._is_compact and not e._is_compact
    same(n, -1.0 * vals(e))


SENSES = [("<=", "<"), (">=", ">"), ("==", "=")]


@pytest.mark.parametrize("op, sense", SENSES)
@pytest.mark.parametrize("rhs", [2.0, np.array([1.0, -1.0]), "expr"])
def test_comparisons_store_the_difference_against_zero(v, op, sense, rhs):
    e = compact(v)
    if isinstance(rhs, str):
        rhs = compact(v[:2])
    before = vals(e)
    want = before + -1.0 * vals(rhs)
    tc = {"<=": lambda: e <= rhs, ">=": lambda: e >= rhs, "==": lambda: e == rhs}[op]()
    assert type(tc) is vz.TempConstr
    assert tc._sense == sense and tc._rhs == 0.0
    assert isinstance(tc._lhs, M) and tc._lhs is not e
    same(tc._lhs, want)
    same(e, before)


@pytest.mark.parametrize("b", [3.0, np.array([3.0, 4.0])])
def test_reflected_comparison_of_a_constant(v, b):
    e = compact(v)
    tc = b <= e
    assert type(tc) is vz.TempConstr and tc._sense == ">"
    same(tc._lhs, vals(e) + -1.0 * vals(b))
    tc = b >= e
    assert tc._sense == "<"


def test_equality_with_itself_is_a_constraint(v):
    e = compact(v)
    tc = e == e
    assert type(tc) is vz.TempConstr and tc._sense == "="
    same(tc._lhs, 0.0 * vals(e))


def test_refusals(v):
    e = compact(v)
    for other in (1.0, e, np.zeros(2)):
        with pytest.raises(vz.VelrixError) as info:
            e != other
        assert info.value.errno == 0 and str(info.value) == "Inequality constraints not supported"
    for op in (lambda: e < 1.0, lambda: e > 1.0):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(vz.VelrixError):
        0.0 <= e <= 1.0
    with pytest.raises(TypeError):
        hash(e)
    with pytest.raises(TypeError):
        {e: 1}
    with pytest.raises(TypeError):
        e <= "text"


def test_comparison_reads_the_sense_constants_at_each_call(v, monkeypatch):
    e = compact(v)
    monkeypatch.setattr(vz.VRX, "LESS_EQUAL", "L")
    assert (e <= 1.0)._sense == "L"


def test_compact_sum_assertion_skipped_under_optimize(tmp_path):
    """The broadcast shape of a compact sum is asserted compact-allowed; -O
    skips the assertion."""
    code = textwrap.dedent("""
        import numpy as np, vivazade as vz
        M = vz.MLinExpr
        a, b = M.zeros((2, 1)), M.zeros((1, 2))
        try:
            r = a._add_compact_mlinexpr_compact(b)
            print("built", r._const.shape)
        except AssertionError as e:
            print("assert", repr(str(e)))
    """)
    out = {}
    for flag in ([], ["-O"]):
        run = subprocess.run([sys.executable, *flag, "-c", code], capture_output=True,
                             text=True, check=True)
        out[bool(flag)] = run.stdout.strip()
    assert out[False] == "assert ''" and out[True] == "built (2, 2)"
