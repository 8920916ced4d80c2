"""MLinExpr: the class, its two states and their invariants, the all-zero
constructors, merging of matmul parts, conversion to the full state,
item()."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import full_elements, mvar, terms, value

M = vz.MLinExpr


@pytest.fixture
def no_compact(monkeypatch):
    monkeypatch.setattr(M, "_keep_compact", 0)


def part(rows, cols, x, data=None):
    A = sp.random(rows, cols, density=0.6, format="csr", random_state=rows * 7 + cols)
    if data is not None:
        A = sp.csr_matrix(data, dtype=float)
    return (A, x)


def test_class_is_plain_and_subclassable():
    assert type(M) is type and M.__mro__ == (M, object)
    assert M.__array_priority__ == 100 and M._keep_compact == 1
    with pytest.raises(TypeError):
        hash(M.zeros(2))

    class Sub(M):
        pass
    z = Sub.zeros(3)
    assert type(z) is Sub and z.shape == (3,)
    assert type(Sub._zeros_full((2, 2))) is Sub
    e = M.zeros(3)
    e._extra = 5          # an ordinary instance with a __dict__
    assert e.__dict__["_const"] is e._const


def test_help_texts():
    assert "acting as an array of LinExpr" in M.__doc__
    assert "Construct an all-zero MLinExpr object of given shape." in M.zeros.__doc__
    assert "shape: (int, or tuple of ints):  The requested shape." in M.zeros.__doc__
    assert "returns a copy of its sole element as a LinExpr" in M.item.__doc__
    assert M.shape.__doc__ == "The shape of the expression, as a tuple of ints"
    assert M.ndim.__doc__ == "The number of dimensions of this expression"
    assert M.size.__doc__ == "The number of elements in this expression"


@pytest.mark.parametrize("shape, want, compact", [
    (3, (3,), True), ((), (), True), ((0, 5), (0, 5), True), ((1, 4), (1, 4), True),
    ((4, 1), (4, 1), True), ((2, 2), (2, 2), False), ((1, 1, 1), (1, 1, 1), False),
    ((2, 0, 3), (2, 0, 3), False), ([2, 1], (2, 1), True),
])
def test_zeros(shape, want, compact):
    e = M.zeros(shape)
    assert e.shape == want and e.ndim == len(want) and e.size == int(np.prod(want))
    assert e._is_compact is compact
    if compact:
        assert e._matmulparts == [] and e._const.dtype == np.float64
        assert not e._const.any() and e._learr is None
    else:
        els = full_elements(e)
        assert len({id(le) for le in els}) == len(els)
        assert all(terms(le) == (0.0, []) for le in els)
        assert e._matmulparts is None and e._const is None


@pytest.mark.parametrize("keep", [0, 2, False, None])
def test_zeros_full_unless_keep_compact_is_one(monkeypatch, keep):
    monkeypatch.setattr(M, "_keep_compact", keep)
    assert not M.zeros(3)._is_compact
    monkeypatch.setattr(M, "_keep_compact", 1.0)
    assert M.zeros(3)._is_compact


def test_zeros_errors():
    with pytest.raises(ValueError):
        M.zeros(-1)
    with pytest.raises(TypeError):
        M._allows_compact(3)


@pytest.mark.parametrize("shape, ok", [
    ((), True), ((5,), True), ((1, 5), True), ((5, 1), True), ((1, 1), True), ((0, 0), True),
    ((0, 7), True), ((2, 2), False), ((1, 1, 1), False), ((2, 3), False), ((), True),
])
def test_allows_compact(shape, ok):
    assert M._allows_compact(shape) is ok


def test_constructor_stores_what_it_is_given(model):
    x, _ = mvar(model(), (3,))
    A = sp.csr_matrix(np.ones((2, 3)))
    parts, b = [(A, x)], np.zeros(2)
    e = M(matmulparts=parts, b=b)
    assert e._matmulparts is parts and e._const is b and e._learr is None
    arr = np.empty((), dtype=object)
    arr[()] = vz.LinExpr()
    f = M(arr)
    assert f._learr is arr and f._matmulparts is None and f._const is None
    # the row count is not the constructor's business
    M(matmulparts=[(sp.csr_matrix(np.ones((5, 3))), x)], b=np.zeros(2))


def refusals(x):
    csr = sp.csr_matrix(np.ones((2, 3)))
    float_index = sp.csr_matrix(np.ones((2, 3)))
    float_index.indices = float_index.indices.astype(float)
    return [
        ("parts without elements", dict(matmulparts=[(csr, x)], b=np.zeros(0))),
        ("not CSR", dict(matmulparts=[(csr.tocsc(), x)], b=np.zeros(2))),
        ("int data", dict(matmulparts=[(sp.csr_matrix(np.ones((2, 3), dtype=int)), x)],
                          b=np.zeros(2))),
        ("float index", dict(matmulparts=[(float_index, x)], b=np.zeros(2))),
        ("wrong columns", dict(matmulparts=[(sp.csr_matrix(np.ones((2, 4))), x)], b=np.zeros(2))),
        ("2-D vector", dict(matmulparts=[(sp.csr_matrix(np.ones((2, 3))), x.reshape(1, 3))],
                            b=np.zeros(2))),
        ("not an MVar", dict(matmulparts=[(csr, list(x._vararr))], b=np.zeros(2))),
        ("b a list", dict(matmulparts=[], b=[0.0])),
        ("no b", dict(matmulparts=[])),
        ("wraponly and parts", dict(wraponly=np.empty(0, dtype=object), matmulparts=[])),
        ("wraponly a list", dict(wraponly=[vz.LinExpr()])),
    ]


def test_constructor_refusals_are_bare_assertions(model):
    x, _ = mvar(model(), (3,))
    for name, kw in refusals(x):
        try:
            M(**kw)
        except AssertionError as err:
            assert err.args == (), name
        else:
            pytest.fail(f"{name}: accepted")


def test_assertions_skipped_under_O():
    # Under -O the checks go, the unpacking of parts and shapes stays.
    code = textwrap.dedent("""
        import numpy as np, scipy.sparse as sp, vivazade as vz
        M = vz.MLinExpr
        e = M(matmulparts=[(sp.csc_matrix(np.ones((2, 3))), "x")], b=np.zeros(2))
        assert False, "assert statements run"
    """)
    r = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    code = textwrap.dedent("""
        import numpy as np, scipy.sparse as sp, vivazade as vz
        M = vz.MLinExpr
        for parts, err in [([(1, 2, 3)], ValueError), ([(sp.csr_matrix(np.ones(2)),)], ValueError),
                           ([5], TypeError)]:
            try:
                M(matmulparts=parts, b=np.zeros(2))
            except err:
                pass
            else:
                raise SystemExit("accepted %r" % (parts,))
        e = M(matmulparts=[], b=[1.0])   # not an array: kept as given
        print("ok")
    """)
    r = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True)
    assert r.returncode == 0 and r.stdout.strip() == "ok", r.stderr


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_is_compact_checks_the_fields():
    e = M.zeros(3)
    e._learr = np.empty(3, dtype=object)
    with pytest.raises(AssertionError):
        e._is_compact
    f = M._zeros_full(2)
    f._learr = None
    with pytest.raises(AssertionError):
        f._is_compact
    g = M.zeros(3)
    g._const = np.asmatrix(np.zeros(3))
    with pytest.raises(AssertionError):
        g.shape


def test_to_full_merges_parts_and_keeps_row_order(model):
    m = model()
    x, xv = mvar(m, (3,))
    y, yv = mvar(m, (2,))
    # row 0 stores its columns in the order 2, 0
    A = sp.csr_matrix((np.array([5.0, 7.0]), np.array([2, 0]), np.array([0, 2, 2])),
                      shape=(2, 3))
    B = sp.csr_matrix(np.array([[0.0, 1.0], [2.0, 3.0]]))
    e = M(matmulparts=[(A, x), (B, y)], b=np.array([1.5, -2.0]))
    before = value(e)
    full = e._to_full()
    assert e._is_compact and len(e._matmulparts) == 1 and value(e) == before
    assert type(full) is M and not full._is_compact and full.shape == (2,)
    el = full_elements(full)
    assert terms(el[0]) == (1.5, [(5.0, xv[2]), (7.0, xv[0]), (1.0, yv[1])])
    assert terms(el[1]) == (-2.0, [(2.0, yv[0]), (3.0, yv[1])])


def test_to_full_without_parts_and_empty_rows(model):
    e = M(matmulparts=[], b=np.array([[3.0, 4.0]]))
    assert [terms(le) for le in full_elements(e._to_full())] == [(3.0, []), (4.0, [])]
    x, xv = mvar(model(), (2,))
    A = sp.csr_matrix(np.array([[0.0, 0.0], [0.0, 2.0]]))
    f = M(matmulparts=[(A, x)], b=np.zeros(2))
    assert [terms(le) for le in full_elements(f._to_full())] == [(0.0, []), (0.0, [(2.0, xv[1])])]


@pytest.mark.parametrize("itype", [np.int32, np.int64])
def test_to_full_reads_either_index_width(model, itype):
    x, xv = mvar(model(), (3,))
    A = sp.csr_matrix((np.array([1.0, 2.0, 3.0]), np.array([1, 2, 0], dtype=itype),
                       np.array([0, 1, 3], dtype=itype)), shape=(2, 3))
    A.indices = A.indices.astype(itype)
    A.indptr = A.indptr.astype(itype)
    e = M(matmulparts=[(A, x)], b=np.zeros(2))
    el = full_elements(e._to_full())
    assert terms(el[1]) == (0.0, [(2.0, xv[2]), (3.0, xv[0])])


def test_to_full_refuses_malformed_parts(model):
    x, _ = mvar(model(), (2,))
    too_many_rows = sp.csr_matrix(np.ones((3, 2)))
    e = M(matmulparts=[(too_many_rows, x)], b=np.zeros(2))
    with pytest.raises(ValueError):
        e._to_full()
    bad = sp.csr_matrix(np.ones((2, 2)))
    bad.indices[1] = 9          # beyond the two variables
    f = M(matmulparts=[(bad, x)], b=np.zeros(2))
    with pytest.raises(ValueError):
        f._to_full()
    with pytest.raises(ValueError):
        f.item() if f.size == 1 else f._convert_to_full()
    assert f._is_compact


def test_extract_Axb(model):
    b = np.array([1.0, 2.0])
    e = M(matmulparts=[], b=b)
    A, x, c = e._extract_Axb()
    assert A is None and x is None and c is b
    m = model()
    x1, v1 = mvar(m, (2,))
    x2, v2 = mvar(m, (1,))
    e = M(matmulparts=[(sp.csr_matrix(np.eye(2)), x1),
                       (sp.csr_matrix(np.array([[4.0], [0.0]])), x2)], b=b)
    A, x, c = e._extract_Axb()
    assert e._matmulparts[0][0] is A and e._matmulparts[0][1] is x and c is b
    assert isinstance(A, sp.csr_matrix) and A.dtype == np.float64
    assert np.array_equal(A.toarray(), [[1, 0, 4], [0, 1, 0]])
    assert list(x._vararr) == v1 + v2
    with pytest.raises(AssertionError):
        M._zeros_full(2)._extract_Axb()


def test_convert_to_full(model):
    x, xv = mvar(model(), (3,))
    e = M(matmulparts=[(sp.csr_matrix(2 * np.eye(3)), x)], b=np.arange(3.0))
    e._convert_to_full()
    assert e._matmulparts is None and e._const is None and e.shape == (3,)
    assert [terms(le) for le in full_elements(e)] == [(float(i), [(2.0, xv[i])]) for i in range(3)]
    learr = e._learr
    e._convert_to_full()
    assert e._learr is learr


def test_item(model):
    x, xv = mvar(model(), (1,))
    e = M(matmulparts=[(sp.csr_matrix(np.array([[3.0]])), x)], b=np.array([1.0]))
    le = e.item()
    assert terms(le) == (1.0, [(3.0, xv[0])]) and e._is_compact
    f = M._zeros_full(())
    got = f.item()
    got.addConstant(4.0)
    assert f.item().getConstant() == 0.0
    with pytest.raises(ValueError):
        M.zeros(2).item()
    with pytest.raises(ValueError):
        M._zeros_full((2, 1)).item()


def test_foreign_cells_are_refused():
    arr = np.empty((), dtype=object)
    for cell in (None, "text", 3.0):
        arr[()] = cell
        with pytest.raises(TypeError):
            M(arr).item()


def test_keep_compact_zero_gives_full_zeros(no_compact):
    e = M.zeros(3)
    assert not e._is_compact and len({id(le) for le in full_elements(e)}) == 3
