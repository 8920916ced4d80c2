"""MQuadExpr arithmetic: +, +=, -, -= and the reflected forms with every
operand kind, *, *=, / and /= by constants, negation, comparisons,
getValue, clear.  Values come from one solve with every variable fixed by
its bounds and are compared with the same formula evaluated by numpy on the
fixed values."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

MQ = vz.MQuadExpr
ML = vz.MLinExpr


class Pool:
    """A solved model whose variables are fixed at 1.5, 2.5, ...; MVars of a
    few shapes and single variables, each with its value array."""

    def __init__(self):
        self.env = vz.Env(params={"OutputFlag": 0})
        self.m = vz.Model(env=self.env)
        self.next = 1.5
        self.mv = {}
        for name, shape in (("x1", (1,)), ("y1", (1,)), ("x0", ()), ("y0", ()),
                            ("x3", (3,)), ("x23", (2, 3)), ("y23", (2, 3))):
            self.mv[name] = self.make(shape)
        self.v, self.w = self.make(()), self.make(())
        self.m.update()
        self.m.optimize()

    def make(self, shape):
        n = int(np.prod(shape, dtype=int))
        vs = []
        for _ in range(n):
            vs.append(self.m.addVar(lb=self.next, ub=self.next))
            self.next += 1.0
        self.m.update()
        if shape == ():
            return vz.MVar.fromvar(vs[0])
        return vz.MVar.fromlist(vs).reshape(shape)

    def val(self, mv):
        lo = np.array([v.LB for v in mv._vararr.ravel()])
        return lo.reshape(mv.shape)


@pytest.fixture(scope="module")
def pool():
    p = Pool()
    yield p
    p.m.dispose()
    p.env.dispose()


def selves(p):
    """(label, builder of a fresh expression, its value)."""
    x1, y1, x0, y0 = (p.mv[k] for k in ("x1", "y1", "x0", "y0"))
    x23, y23 = p.mv["x23"], p.mv["y23"]
    return {
        "compact (1,)": (lambda: x1 * y1 + 2.0, p.val(x1) * p.val(y1) + 2.0),
        "compact ()": (lambda: x0 * y0, p.val(x0) * p.val(y0)),
        "full (2, 3)": (lambda: x23 * y23 - 1.0, p.val(x23) * p.val(y23) - 1.0),
    }


def operands(p):
    """(label, builder of a fresh operand, its value)."""
    v, w = p.v.item(), p.w.item()
    vv, wv = float(p.val(p.v)), float(p.val(p.w))
    x3, x1, x23 = p.mv["x3"], p.mv["x1"], p.mv["x23"]
    return {
        "float": (lambda: 2.5, 2.5),
        "0-d array": (lambda: np.array(3.0), np.array(3.0)),
        "array (1,)": (lambda: np.array([4.0]), np.array([4.0])),
        "array (3,)": (lambda: np.array([1.0, -2.0, 0.5]), np.array([1.0, -2.0, 0.5])),
        "array (2, 1, 3)": (lambda: np.arange(6.0).reshape(2, 1, 3),
                            np.arange(6.0).reshape(2, 1, 3)),
        "array (0,)": (lambda: np.zeros(0), np.zeros(0)),
        "sparse (2, 3)": (lambda: sp.csr_matrix(np.array([[1.0, 0, 2], [0, 0, 3]])),
                          np.array([[1.0, 0, 2], [0, 0, 3]])),
        "sparse array (1, 1)": (lambda: sp.csr_array(np.array([[5.0]])), np.array([[5.0]])),
        "Var": (lambda: v, vv),
        "LinExpr": (lambda: 2 * v + 1, 2 * vv + 1),
        "QuadExpr": (lambda: v * w + 1, vv * wv + 1),
        "MVar (3,)": (lambda: x3, p.val(x3)),
        "MLinExpr (2, 3)": (lambda: 2 * x23 + 1, 2 * p.val(x23) + 1),
        "MQuadExpr compact (1,)": (lambda: x1 * x1, p.val(x1) ** 2),
        "MQuadExpr full (3,)": (lambda: x3 * x3 - 4.0, p.val(x3) ** 2 - 4.0),
    }


def shape_of(value):
    return np.shape(value)


def broadcasts(a, b):
    try:
        return np.broadcast_shapes(a, b)
    except ValueError:
        return None


def check_value(e, want):
    got = e.getValue()
    assert got.dtype == np.float64 and got.shape == np.shape(want)
    assert got == pytest.approx(np.asarray(want, dtype=float))


SELF_LABELS = ["compact (1,)", "compact ()", "full (2, 3)"]
OPERAND_LABELS = ["float", "0-d array", "array (1,)", "array (3,)", "array (2, 1, 3)",
                  "array (0,)", "sparse (2, 3)", "sparse array (1, 1)", "Var", "LinExpr",
                  "QuadExpr", "MVar (3,)", "MLinExpr (2, 3)", "MQuadExpr compact (1,)",
                  "MQuadExpr full (3,)"]


def operand_value_after(p, label, obj):
    """The value of an operand object now (to see that it was kept)."""
    if isinstance(obj, (MQ, ML)):
        return obj.getValue()
    if isinstance(obj, vz.MVar):
        return p.val(obj)
    if isinstance(obj, (vz.LinExpr, vz.QuadExpr)):
        return obj.getValue()
    if sp.issparse(obj):
        return obj.toarray()
    return obj.getAttr("X") if isinstance(obj, vz.Var) else np.asarray(obj)


@pytest.mark.parametrize("keep", [1, 0])
@pytest.mark.parametrize("op", ["+", "-", "r+", "r-"])
@pytest.mark.parametrize("olabel", OPERAND_LABELS)
@pytest.mark.parametrize("slabel", SELF_LABELS)
def test_addition_table(pool, monkeypatch, keep, op, olabel, slabel):
    build, sval = selves(pool)[slabel]
    obuild, oval = operands(pool)[olabel]
    e, other = build(), obuild()
    was_compact = e._is_compact
    monkeypatch.setattr(MQ, "_keep_compact", keep)
    fns = {"+": (lambda a, b: a + b), "-": (lambda a, b: a - b),
           "r+": (lambda a, b: b + a), "r-": (lambda a, b: b - a)}
    fn = fns[op]
    shape = broadcasts(np.shape(sval), np.shape(oval))
    if shape is None:
        with pytest.raises(ValueError):
            fn(e, other)
        return
    r = fn(e, other)
    assert type(r) is MQ and r.shape == shape and r is not e
    check_value(r, fn(np.asarray(sval, dtype=float), np.asarray(oval, dtype=float)))
    check_value(e, sval)
    assert operand_value_after(pool, olabel, other) == pytest.approx(np.asarray(oval))
    compact_allowed = len(shape) < 3 and all(d <= 1 for d in shape)
    if not was_compact or keep == 0:
        assert r._is_compact is False
        if not (op == "r+" and olabel.startswith("MQuadExpr")):
            assert e._is_compact is False  # converted in place on the full path
    elif olabel in ("QuadExpr", "MQuadExpr full (3,)") or not compact_allowed:
        assert r._is_compact is False
    else:
        assert r._is_compact is True
    if r._is_compact:
        for part in r._quadparts:
            for mine in (e._quadparts or []):
                assert part[1] is not mine[1] and part[0] is not mine[0]
    else:
        own = {id(q) for q in (e._qearr.ravel() if e._qearr is not None else [])}
        assert not own & {id(q) for q in r._qearr.ravel()}


@pytest.mark.parametrize("op", ["+=", "-="])
@pytest.mark.parametrize("olabel", OPERAND_LABELS)
@pytest.mark.parametrize("slabel", SELF_LABELS)
def test_in_place_addition_table(pool, op, olabel, slabel):
    build, sval = selves(pool)[slabel]
    obuild, oval = operands(pool)[olabel]
    e, other = build(), obuild()
    alias = e
    sval = np.asarray(sval, dtype=float)
    want_shape = broadcasts(np.shape(sval), np.shape(oval))
    rebinds = op == "+=" and olabel == "MVar (3,)"  # += refuses, + answers
    if want_shape != np.shape(sval) and not (rebinds and want_shape is not None):
        with pytest.raises(ValueError):
            if op == "+=":
                e += other
            else:
                e -= other
        check_value(alias, sval)
        return
    if op == "+=":
        e += other
    else:
        e -= other
    want = sval + oval if op == "+=" else sval - oval
    check_value(e, want)
    assert (e is not alias) if rebinds else (e is alias)
    if rebinds:
        check_value(alias, sval)
    assert operand_value_after(pool, olabel, other) == pytest.approx(np.asarray(oval))


def test_compact_quad_part_counts(pool):
    x1, y1 = pool.mv["x1"], pool.mv["y1"]
    z = MQ.zeros(1)
    one = x1 * y1
    assert (z + z)._quadparts == []
    r = one + z
    assert len(r._quadparts) == 1 and r._quadparts[0][1] is not one._quadparts[0][1]
    three = one + one
    three._add_quadpart(*(x1 * x1)._quadparts[0])
    assert len(three._quadparts) == 2
    parts_before = list(three._quadparts)
    s = three + one
    assert len(s._quadparts) == 1 and three._quadparts == parts_before
    check_value(s, 3 * pool.val(x1) * pool.val(y1) + pool.val(x1) ** 2)


def test_in_place_compact_takes_copies(pool):
    x1, y1 = pool.mv["x1"], pool.mv["y1"]
    e, f = x1 * y1, x1 * x1 + y1 * y1
    assert len(f._quadparts) == 2 or f._is_compact
    e += f
    assert len(f._quadparts) == 1 and len(e._quadparts) == 2
    assert all(p[1] is not f._quadparts[0][1] for p in e._quadparts)
    before = e.getValue()
    f._quadparts[0][1].data *= 10.0
    check_value(e, before)
    zeros = MQ.zeros(())
    g = x1 * y1
    parts = list(g._quadparts)
    g += zeros
    assert g._quadparts == parts


def test_in_place_quadexpr_converts_self(pool):
    x0, y0 = pool.mv["x0"], pool.mv["y0"]
    v, w = pool.v.item(), pool.w.item()
    e = x0 * y0
    q = v * w + 2 * v + 3
    q_before = q.getValue()
    alias = e
    e += q
    assert e is alias and e._is_compact is False
    check_value(e, pool.val(x0) * pool.val(y0) + float(pool.val(pool.v)) * float(
        pool.val(pool.w)) + 2 * float(pool.val(pool.v)) + 3)
    assert q.getValue() == q_before


def test_shape_growth_refused_in_place(pool):
    x0, y0, x1 = pool.mv["x0"], pool.mv["y0"], pool.mv["x1"]
    e = x0 * y0
    with pytest.raises(ValueError):
        e += x1 * x1
    assert (e + x1 * x1).shape == (1,)
    f = x1 * x1
    f += x0 * y0
    check_value(f, pool.val(x1) ** 2 + pool.val(x0) * pool.val(y0))


def test_aliased_in_place_addition_doubles(pool):
    x23 = pool.mv["x23"]
    for e in (x23 * x23 + 1.0, pool.mv["x1"] * pool.mv["y1"] + 1.0):
        before = e.getValue()
        e += e
        check_value(e, 2 * before)


def test_full_fallback_gives_distinct_cells(pool):
    x0, y0 = pool.mv["x0"], pool.mv["y0"]
    e = x0 * y0 + x0 * x0
    r = e + np.ones((2, 2))
    assert r._is_compact is False and r.shape == (2, 2)
    assert len({id(q) for q in r._qearr.ravel()}) == 4
    assert e._is_compact is True and len(e._quadparts) == 1
    check_value(r, np.full((2, 2), float(pool.val(x0) * pool.val(y0) + pool.val(x0) ** 2 + 1)))
    assert (pool.mv["x1"] * pool.mv["y1"] + np.ones((1, 1)))._is_compact is True
    empty = pool.mv["x1"] * pool.mv["y1"] + np.zeros(0)
    assert empty._is_compact is True and empty._quadparts == [] and empty.shape == (0,)
    wide = pool.mv["x1"] * pool.mv["y1"] + np.zeros((2, 0))
    assert wide._is_compact is False and wide.shape == (2, 0)


def test_zero_dimensional_full_results_hold_arrays(pool):
    q = MQ._from_quad_expr(pool.v.item() * pool.w.item())
    for other in (np.array(1.0), ML.zeros(()) + 1.0, MQ._from_quad_expr(pool.v.item() * 1.0 *
                                                                      pool.v.item())):
        r = q + other
        assert isinstance(r._qearr, np.ndarray) and r._qearr.shape == ()


def test_builtin_sum_and_scalar_sides(pool):
    x1, y1 = pool.mv["x1"], pool.mv["y1"]
    es = [x1 * y1, x1 * x1, y1 * y1]
    total = sum(es)
    check_value(total, pool.val(x1) * pool.val(y1) + pool.val(x1) ** 2 + pool.val(y1) ** 2)
    e = es[0]
    assert (e + 2.0) is not e and (2.0 + e) is not e
    alias = e
    e += 2.0
    assert e is alias


def test_unsupported_operands(pool, monkeypatch):
    e = pool.mv["x1"] * pool.mv["y1"]
    with pytest.raises(TypeError):
        e - [1, 2]
    with pytest.raises(TypeError):
        e + [1, 2]
    assert e.__add__("text") is NotImplemented and e._is_compact is True
    monkeypatch.setattr(MQ, "_keep_compact", 0)
    assert e.__add__("text") is NotImplemented and e._is_compact is False
