"""MQuadExpr: the class, its two states and their invariants, shape members,
item(), the printed form, quad parts (append, merge, extraction), the
passage to the full state and the all-zero constructors."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import mvar
from mqelib import evaluate, qterms, quad_eval, values_for

MQ = vz.MQuadExpr
ML = vz.MLinExpr


def coo(dense):
    return sp.coo_matrix(np.asarray(dense, dtype=float))


@pytest.fixture
def vars6(model):
    m = model()
    x, vs = mvar(m, (6,))
    return x, vs


def part_over(x, idx, dense):
    """(MVar over x[idx], COO of dense, MVar over x[idx2]) for a square part."""
    sub = x[idx]
    return (sub, coo(dense), sub)


def compact(quadparts, shape=(1,)):
    return MQ(quadparts=quadparts, ndle=ML.zeros(shape))


def test_class_is_plain_with_user_settable_attributes():
    assert type(MQ) is type and MQ.__mro__ == (MQ, object)
    assert MQ.__array_priority__ == 100 and MQ._keep_compact == 1
    assert type(MQ.__dict__["_keep_compact"]) is int
    z = MQ.zeros(3)
    with pytest.raises(TypeError):
        hash(z)
    with pytest.raises(TypeError):
        len(z)
    assert bool(MQ.zeros(0)) and bool(z)
    assert MQ.__module__ == "vivazade"


def test_help_texts():
    assert MQ.__doc__ == (
        "\n    Matrix quadratic expression handle, acting as an array of QuadExpr objects.\n"
        "    You create such objects through operations with MVar and MLinExpr objects\n"
        "    (add, multipliy, matrix multiply, etc.).  You can create an all-zero\n"
        "    expression using the MQuadExpr.zeros function.\n\n"
        "    Many concepts, properties and methods of the MQuadxpr class lean on\n"
        "    equivalents in NumPy's ndarray class.  For explanations of concepts like\n"
        "    shape, dimensions, or broadcasting, we refer you to the NumPy documentation.\n"
        "    ")
    assert MQ.shape.__doc__ == "The shape of the expression, as a tuple of ints"
    assert MQ.ndim.__doc__ == "The number of dimensions of this expression"
    assert MQ.size.__doc__ == "The number of elements in this expression"
    item = MQ.item.__doc__
    assert item.startswith("\n        ROUTINE:\n          item()\n\n        PURPOSE:\n")
    assert "          mqe_sub = mqe[0, 1]  # A 0-D MQuadExpr encapsulating one QuadExpr object\n" in item
    assert item.endswith("will raise a ValueError.\n        ")
    assert "          mqe += 2 * x * x\n        " in MQ.zeros.__doc__
    assert "copy += 2.0  # Leaves 'orig' untouched" in MQ.copy.__doc__
    assert "RETURN VALUE" not in MQ.copy.__doc__
    for name in ("_is_compact", "_add_quadpart", "_to_full", "_from_quad_expr", "__init__"):
        assert getattr(MQ, name).__doc__ is None


def test_members_in_definition_order():
    names = [n for n in vars(MQ) if n not in ("__module__", "__qualname__", "__doc__",
                                               "__array_priority__", "_keep_compact",
                                               "__dict__", "__weakref__", "__hash__",
                                               "__signature__")]
    expected = ["__init__", "__repr__", "shape", "ndim", "size", "_is_compact",
                "_allows_compact", "item", "_add_quadpart", "_concat_quadparts",
                "_extract_xQy", "_extract_quadexpr", "_to_full", "_convert_to_full",
                "zeros", "_zeros_full", "_from_mvar_times_mvar", "_from_quad_expr",
                "copy", "_copy_compact", "_copy_quadparts", "_copy_full", "_normalize",
                "_flatten"]
    assert [n for n in names if n in expected] == expected
    assert isinstance(vars(MQ)["_allows_compact"], staticmethod)
    for name in ("zeros", "_zeros_full", "_from_mvar_times_mvar", "_from_quad_expr"):
        assert isinstance(vars(MQ)[name], classmethod)
    for name in ("shape", "ndim", "size", "_is_compact"):
        assert isinstance(vars(MQ)[name], property)


@pytest.mark.parametrize("shape, allowed", [
    ((), True), ((0,), True), ((1,), True), ((1, 1), True), ((0, 0), True), ([1, 0], True),
    ((2,), False), ((1, 2), False), ((1, 1, 1), False), ((0, 0, 0), False)])
def test_allows_compact(shape, allowed):
    assert MQ._allows_compact(shape) is allowed


def test_allows_compact_needs_a_length():
    with pytest.raises(TypeError):
        MQ._allows_compact(1)


def _refusals(x):
    x2 = x[:2]
    col = vz.MVar(np.array(x2._vararr).reshape(2, 1))
    good = coo(np.eye(2))
    return [
        ("ndle only", dict(ndle=ML.zeros(1))),
        ("qearr with a list", dict(qearr=np.empty(1, dtype=object), quadparts=[],
                                   ndle=ML.zeros(1))),
        ("no ndle", dict(quadparts=[])),
        ("shapes differ", dict(qearr=np.empty(2, dtype=object), ndle=ML.zeros(3))),
        ("shape (2,)", dict(quadparts=[], ndle=ML.zeros(2))),
        ("shape (1,1,1)", dict(quadparts=[], ndle=ML.zeros((1, 1, 1)))),
        ("part without element", dict(quadparts=[(x2, good, x2)], ndle=ML.zeros(0))),
        ("int64 data", dict(quadparts=[(x2, sp.coo_matrix(np.eye(2, dtype=np.int64)), x2)],
                            ndle=ML.zeros(1))),
        ("csr", dict(quadparts=[(x2, sp.csr_matrix(np.eye(2)), x2)], ndle=ML.zeros(1))),
        ("dense", dict(quadparts=[(x2, np.eye(2), x2)], ndle=ML.zeros(1))),
        ("x of shape (2, 1)", dict(quadparts=[(col, good, x2)], ndle=ML.zeros(1))),
        ("y of wrong length", dict(quadparts=[(x2, good, x[:3])], ndle=ML.zeros(1))),
        ("x not an MVar", dict(quadparts=[(x2._vararr, good, x2)], ndle=ML.zeros(1))),
    ]


def test_constructor_refusals_are_bare_assertions(vars6):
    x, _ = vars6
    for label, kw in _refusals(x):
        with pytest.raises(AssertionError) as info:
            MQ(**kw)
        assert info.value.args == (), label


@pytest.mark.parametrize("shape", [(), (1,), (1, 1), (0,), (1, 0)])
def test_constructor_accepts_compact_shapes(shape):
    ndle = ML.zeros(shape)
    parts = []
    e = MQ(None, parts, ndle)
    assert e._quadparts is parts and e._ndle is ndle and e._qearr is None
    assert e._is_compact is True


def test_constructor_stores_without_copying(vars6):
    x, _ = vars6
    parts = [part_over(x, slice(0, 2), [[1, 2], [0, 3]])]
    ndle = ML.zeros(())
    e = MQ(quadparts=parts, ndle=ndle)
    assert e._quadparts is parts and e._quadparts[0] is parts[0] and e._ndle is ndle
    qearr = np.empty((2, 2), dtype=object)
    f = MQ(qearr, ndle=ML.zeros((2, 2)))
    assert f._qearr is qearr and f._quadparts is None and f._is_compact is False


@pytest.mark.parametrize("bad_part, text", [
    ((1, 2), "not enough values to unpack (expected 3, got 2)"),
    ((1, 2, 3, 4), "too many values to unpack (expected 3)")])
def test_unpacking_errors_stay_without_assertions(bad_part, text):
    code = textwrap.dedent(f"""
        import vivazade as vz
        try:
            vz.MQuadExpr(quadparts=[{bad_part!r}], ndle=vz.MLinExpr.zeros(1))
        except ValueError as e:
            print("ValueError", e)
        e = vz.MQuadExpr(quadparts=[], ndle=vz.MLinExpr.zeros(5))
        print("built", e._ndle.shape)
    """)
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert out.splitlines() == [f"ValueError {text}", "built (5,)"]
    with pytest.raises(ValueError, match=text.replace("(", r"\(").replace(")", r"\)")):
        MQ(quadparts=[bad_part], ndle=ML.zeros(1))


def test_shape_members():
    e = MQ.zeros(())
    assert (e.shape, e.ndim, e.size) == ((), 0, 1)
    f = MQ.zeros((3, 4))
    assert (f.shape, f.ndim, f.size) == ((3, 4), 2, 12)
    f._qearr = np.empty((4, 3), dtype=object)
    with pytest.raises(AssertionError):
        f.shape
    with pytest.raises(AssertionError):
        f._is_compact


def test_item_compact_full_and_refused(vars6):
    x, vs = vars6
    vals, _ = values_for(vs)
    le = vz.LinExpr([2.0], [vs[3]])
    le.addConstant(4.0)
    e = MQ(quadparts=[part_over(x, slice(0, 2), [[1, 2], [0, 3]]),
                      part_over(x, slice(2, 3), [[5]])],
           ndle=ML(np.array([[le]], dtype=object)))
    q = e.item()
    v = [vals[id(t)] for t in vs]
    want = v[0] ** 2 + 2 * v[0] * v[1] + 3 * v[1] ** 2 + 5 * v[2] ** 2 + 2 * v[3] + 4
    assert quad_eval(q, vals) == pytest.approx(want)
    assert [c for c, _, _ in qterms(q)] == [1.0, 2.0, 3.0, 5.0]  # merged part, entry order
    assert len(e._quadparts) == 1 and e._is_compact  # merged in place, still compact
    assert e.item() is not q
    assert compact([], ()).item().size() == 0
    for shape in ((2,), (0,)):
        with pytest.raises(ValueError):
            MQ.zeros(shape).item()


def test_item_of_full_adds_copy_of_linear_part(vars6):
    x, vs = vars6
    vals, _ = values_for(vs)
    cell = vs[0] * vs[1]
    le = vz.LinExpr([2.0], [vs[2]])
    le.addConstant(4.0)
    e = MQ(np.array([[cell]], dtype=object), ndle=ML(np.array([[le]], dtype=object)))
    q = e.item()
    assert quad_eval(q, vals) == pytest.approx(
        vals[id(vs[0])] * vals[id(vs[1])] + 2 * vals[id(vs[2])] + 4)
    assert q is not cell and cell.getLinExpr().size() == 0 and le.size() == 1
    assert cell.size() == 1


def test_item_type_checks_the_cell():
    e = MQ(np.array([[object()]], dtype=object), ndle=ML.zeros((1, 1)))
    with pytest.raises(TypeError):
        e.item()


def test_printed_form_state_markers(vars6):
    x, _ = vars6
    assert repr(MQ.zeros(2)).splitlines()[0] == "<MQuadExpr (2,)>"
    assert repr(MQ.zeros(1)).splitlines()[0] == "<MQuadExpr (1,) >"
    one = compact([part_over(x, slice(0, 1), [[1]])])
    assert repr(one).splitlines()[0] == "<MQuadExpr (1,)  >"
    two = compact([part_over(x, slice(0, 1), [[1]]), part_over(x, slice(1, 2), [[2]])])
    assert repr(two).splitlines()[0] == "<MQuadExpr (1,)   >"
    assert repr(two).splitlines()[0] == "<MQuadExpr (1,)  >"  # merged by the first print
    text = repr(MQ.zeros(0))
    assert text.splitlines()[0] == "<MQuadExpr (0,) >" and "dtype" not in text
    assert str(one) == repr(one)


def test_printed_form_writes_each_cell_after_a_blank(vars6):
    x, vs = vars6
    e = MQ(np.array([vs[0] * vs[1], vs[2] * vs[2]], dtype=object), ndle=ML.zeros(2))
    lines = repr(e).splitlines()
    assert lines[0] == "<MQuadExpr (2,)>"
    body = "\n".join(lines[1:])
    assert body.startswith("array([ ") and body.endswith("])") and "dtype" not in body
    with np.printoptions(formatter={"object": lambda o: " " + str(o)}):
        want = repr(np.asarray(e._qearr + e._ndle._to_full()._learr))
    assert body == want[:want.rfind(",")] + ")"
    assert np.get_printoptions()["formatter"] is None


def test_merge_of_two_parts(vars6):
    x, vs = vars6
    Q1 = sp.coo_matrix(([1.0, 2.0, 3.0, 4.0], ([0, 0, 1, 1], [0, 2, 1, 2])), shape=(2, 3))
    Q2 = sp.coo_matrix(([5.0], ([0], [0])), shape=(1, 1))
    parts = [(x[0:2], Q1, x[2:5]), (x[5:6], Q2, x[0:1])]
    e = compact(parts)
    old = e._quadparts
    e._concat_quadparts()
    assert e._quadparts is not old and old == parts and len(old) == 2
    (mx, mQ, my), = e._quadparts
    assert mx.shape == (3,) and my.shape == (4,) and mQ.shape == (3, 4)
    assert isinstance(mQ, sp.coo_matrix) and mQ.data.dtype == np.float64
    assert mQ.nnz == 5 and (mQ.row[-1], mQ.col[-1]) == (2, 3)
    assert list(mx._vararr) == [vs[0], vs[1], vs[5]]
    assert list(my._vararr) == [vs[2], vs[3], vs[4], vs[0]]
    vals, _ = values_for(vs)
    assert evaluate(e, vals) == pytest.approx(evaluate(compact(parts), vals))
    merged = e._quadparts
    e._concat_quadparts()
    assert e._quadparts is merged  # one part: nothing to do


def test_extract_xQy_hands_out_the_stored_triple(vars6):
    x, vs = vars6
    assert compact([])._extract_xQy() == (None, None, None)
    e = compact([part_over(x, slice(0, 2), [[1, 2], [0, 3]])])
    t = e._extract_xQy()
    assert t is e._quadparts[0]
    vals, _ = values_for(vs)
    before = evaluate(e, vals)
    t[1].data *= 2
    assert evaluate(e, vals) == pytest.approx(2 * before)


def test_extract_quadexpr_keeps_duplicates_and_zeros(vars6):
    x, vs = vars6
    Q = sp.coo_matrix(([1.0, 2.0, 0.0], ([0, 0, 1], [1, 1, 0])), shape=(2, 2))
    le = vz.LinExpr([3.0], [vs[4]])
    le.addConstant(1.0)
    e = MQ(quadparts=[(x[0:2], Q, x[0:2]), (x[0:2], coo([[7, 0], [0, 0]]), x[0:2])],
           ndle=ML(np.array([le], dtype=object)))
    q = e._extract_quadexpr()
    assert qterms(q) == [(1.0, vs[0], vs[1]), (2.0, vs[0], vs[1]), (0.0, vs[1], vs[0]),
                         (7.0, vs[0], vs[0])]
    lin = q.getLinExpr()
    assert lin.size() == 0 and lin.getConstant() == 0.0
    assert compact([])._extract_quadexpr().size() == 0


def test_add_quadpart_converts_and_appends_in_place(vars6):
    x, _ = vars6
    e = compact([])
    parts = e._quadparts
    e._add_quadpart(x[0:2], np.diag([1.0, 2.0]), x[0:2])
    assert e._quadparts is parts and len(parts) == 1 and type(parts[0]) is tuple
    Q = parts[0][1]
    assert isinstance(Q, sp.coo_matrix) and Q.nnz == 2 and Q.data.dtype == np.float64
    given = coo([[0, 1], [1, 0]])
    left, right = x[0:2], x[2:4]
    e._add_quadpart(left, given, right)
    assert parts[1][1] is not given and np.shares_memory(parts[1][1].data, given.data)
    assert parts[1][0] is left and parts[1][2] is right


def test_add_quadpart_checks(vars6):
    x, _ = vars6
    col = vz.MVar(np.array(x[:2]._vararr).reshape(2, 1))
    for target, args in ((MQ(quadparts=[], ndle=ML.zeros(0)), (x[:2], coo(np.eye(2)), x[:2])),
                         (compact([]), (col, coo(np.eye(2)), x[:2])),
                         (compact([]), (x[:3], coo(np.eye(2)), x[:2]))):
        with pytest.raises(AssertionError):
            target._add_quadpart(*args)
        assert target._quadparts == []


def test_add_quadpart_without_assertions_appends():
    code = textwrap.dedent("""
        import numpy as np, scipy.sparse as sp, vivazade as vz
        env = vz.Env(params={"OutputFlag": 0}); m = vz.Model(env=env)
        x = vz.MVar.fromlist([m.addVar(), m.addVar()]); m.update()
        e = vz.MQuadExpr(quadparts=[], ndle=vz.MLinExpr.zeros(0))
        e._add_quadpart(x, sp.coo_matrix(np.eye(2)), x)
        print(len(e._quadparts))
    """)
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True)
    assert out.stdout.split() == ["1"], out.stderr


def test_services_refuse_full_state():
    f = MQ.zeros(3)
    for name in ("_concat_quadparts", "_extract_xQy", "_extract_quadexpr"):
        with pytest.raises(TypeError):
            getattr(f, name)()


@pytest.mark.parametrize("shape, want_shape, compact_state", [
    (1, (1,), True), ((), (), True), (0, (0,), True), ([1, 1], (1, 1), True),
    ((0, 1), (0, 1), True), (3, (3,), False), ((1, 1, 1), (1, 1, 1), False),
    ((2, 0), (2, 0), False), (np.int64(2), (2,), False)])
def test_zeros(shape, want_shape, compact_state):
    z = MQ.zeros(shape)
    assert type(z) is MQ and z.shape == want_shape and z._is_compact is compact_state
    assert z._ndle.shape == want_shape
    if compact_state:
        assert z._quadparts == [] and z._qearr is None
    else:
        cells = list(z._qearr.ravel())
        assert len({id(c) for c in cells}) == len(cells)
        assert all(isinstance(c, vz.QuadExpr) and c.size() == 0 for c in cells)
    f = MQ._zeros_full(shape)
    assert f._is_compact is False and f.shape == want_shape


def test_zeros_of_3_holds_a_compact_linear_part():
    z = MQ.zeros(3)
    assert z._ndle._is_compact is True and z._ndle.shape == (3,)


@pytest.mark.parametrize("shape, error", [(-1, ValueError), (2.5, TypeError),
                                          ("ab", TypeError)])
def test_zeros_refused_shapes(shape, error):
    with pytest.raises((ValueError, TypeError)):
        MQ.zeros(shape)
    with pytest.raises((ValueError, TypeError)):
        MQ._zeros_full(shape)


def test_keep_compact_read_at_call_time(monkeypatch):
    monkeypatch.setattr(MQ, "_keep_compact", 0)
    assert MQ.zeros(1)._is_compact is False
    monkeypatch.setattr(MQ, "_keep_compact", 1.0)
    assert MQ.zeros(1)._is_compact is True
    monkeypatch.setattr(MQ, "_keep_compact", 1)
    monkeypatch.setattr(ML, "_keep_compact", 0)
    for shape in (1, 3, ()):
        assert MQ.zeros(shape)._ndle._is_compact is False


def test_subclass_gets_its_own_class_where_cls_is_used():
    class Sub(MQ):
        pass
    assert type(Sub.zeros(1)) is Sub and type(Sub.zeros(3)) is Sub
    assert type(Sub._zeros_full(2)) is Sub
    assert type(Sub.zeros(1)._to_full()) is MQ


def test_to_full_and_convert(vars6):
    x, vs = vars6
    vals, _ = values_for(vs)
    e = compact([part_over(x, slice(0, 2), [[1, 2], [0, 3]]),
                 part_over(x, slice(3, 4), [[4]])])
    before = evaluate(e, vals)
    f = e._to_full()
    assert f._is_compact is False and e._is_compact is True and len(e._quadparts) == 1
    assert evaluate(f, vals) == pytest.approx(before)
    assert f._ndle is not e._ndle
    old_ndle = e._ndle
    assert e._convert_to_full() is None
    assert e._is_compact is False and e._ndle is not old_ndle
    assert evaluate(e, vals) == pytest.approx(before)
    old_ndle._const[...] = 5.0
    assert evaluate(e, vals) == pytest.approx(before)
    qearr = e._qearr
    assert e._convert_to_full() is None and e._qearr is qearr


def test_to_full_of_empty_and_linear_only():
    f = MQ.zeros(0)._to_full()
    assert f._qearr.shape == (0,) and f._is_compact is False
    g = MQ.zeros(1)._to_full()
    assert g._qearr.shape == (1,) and g._qearr[0].size() == 0
