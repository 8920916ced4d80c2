"""setObjective's matrix roads, with stand-ins for the matrix classes bound
as the module's globals (the method looks them up when it runs)."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz


class Recording(vz.Model):
    def setMObjective(self, *args, **kwargs):
        self._calls.append((args, kwargs))


class FakeMLinExpr:
    def __init__(self, compact, A=None, x=None, b=None, item=None):
        self._is_compact = compact
        self._parts = (A, x, b)
        self._item = item
        self.extracted = 0

    def _extract_Axb(self):
        self.extracted += 1
        return self._parts

    def item(self):
        return self._item


class FakeMQuadExpr:
    def __init__(self, compact, xQy=(None, None, None), ndle=None, qearr=None):
        self._is_compact = compact
        self._xqy = xQy
        self._ndle = ndle
        self._qearr = qearr

    def _extract_xQy(self):
        return self._xqy


class FakeMVar:
    @staticmethod
    def fromlist(vars):
        return ("mvar", tuple(v.VarName for v in vars))


@pytest.fixture
def matrix_classes(monkeypatch):
    for name, cls in (("MLinExpr", FakeMLinExpr), ("MQuadExpr", FakeMQuadExpr),
                      ("MVar", FakeMVar)):
        monkeypatch.setattr(vz, name, cls, raising=False)


@pytest.fixture
def rec(env, matrix_classes):
    m = Recording("r", env=env)
    m._calls = []
    x, y = m.addVar(name="x"), m.addVar(name="y")
    m.update()
    yield m, x, y
    m.dispose()


def test_compact_linear_goes_to_setmobjective_unexpanded(rec):
    m, x, y = rec
    e = FakeMLinExpr(True, sp.csr_matrix([[1.0, 0.0, 2.0]]), "X", np.array([3.5]))
    assert m.setObjective(e, -1) is None
    (args, kwargs), = m._calls
    assert args[0] is None and args[2] == 3.5 and type(args[2]) is float
    assert list(args[1]) == [1.0, 0.0, 2.0]
    assert kwargs == {"xc": "X", "sense": -1}


def test_compact_linear_without_matmul_part(rec):
    m, x, y = rec
    m.setObjective(FakeMLinExpr(True, None, None, np.array([[2.0]])))
    (args, kwargs), = m._calls
    assert args == (None, None, 2.0) and kwargs == {"xc": None, "sense": None}


def test_compact_quadratic_with_compact_linear_part(rec):
    m, x, y = rec
    Q = sp.coo_matrix([[1.0]])
    ndle = FakeMLinExpr(True, sp.csr_matrix([[4.0]]), "XC", np.array([1.5]))
    m.setObjective(FakeMQuadExpr(True, ("XL", Q, "XR"), ndle))
    (args, kwargs), = m._calls
    assert args[0] is Q and list(args[1]) == [4.0] and args[2:] == (1.5, "XL", "XR", "XC", None)
    assert kwargs == {}


def test_compact_quadratic_with_full_linear_part_normalised(rec):
    m, x, y = rec
    le = vz.LinExpr([1.0, 2.0, 0.0, 3.0], [x, y, y, x])
    le.addConstant(7)
    ndle = FakeMLinExpr(False, item=le)
    m.setObjective(FakeMQuadExpr(True, (None, None, None), ndle), 1)
    (args, kwargs), = m._calls
    assert args[0] is None and args[1].dtype == np.float64 and list(args[1]) == [4.0, 2.0]
    assert args[2] == 7.0 and args[5] == ("mvar", ("x", "y")) and args[6] == 1


def test_full_matrix_quadratic_takes_the_scalar_road(rec):
    m, x, y = rec
    lin = vz.LinExpr([2.0], [y])
    lin.addConstant(1)
    q = vz.QuadExpr()
    q.addTerms(3.0, x, x)
    e = FakeMQuadExpr(False, ndle=FakeMLinExpr(False, item=lin),
                      qearr=np.array([q], dtype=object).reshape(()))
    m.setObjective(e)
    m.update()
    assert m._calls == []
    obj = m.getObjective()
    assert obj.getLinExpr().getConstant() == 1.0
    assert (obj.size(), obj.getCoeff(0), obj.getVar1(0).VarName) == (1, 3.0, "x")


def test_setobjectiven_refuses_matrix_quadratic(rec):
    m, x, y = rec
    with pytest.raises(vz.VelrixError) as e:
        m.setObjectiveN(FakeMQuadExpr(False), 0)
    assert (e.value.errno, str(e.value)) == (-1, "Objective must be linear for multi-objective model")


# The same roads with the real matrix classes.

@pytest.fixture
def real(env):
    m = Recording("real", env=env)
    m._calls = []
    x = m.addMVar(3, name="x")
    m.update()
    yield m, x
    m.dispose()


def per_variable(coeffs, mvar):
    """Coefficients summed per variable name, zeros left out."""
    out = {}
    for c, v in zip(np.ravel(coeffs), mvar.tolist()):
        out[v.VarName] = out.get(v.VarName, 0.0) + float(c)
    return {k: c for k, c in out.items() if c}


def test_real_compact_linear_goes_to_setmobjective(real):
    m, x = real
    m.setObjective(sp.csr_matrix([[1.0, 0.0, 2.0]]) @ x + 3.5, -1)
    (args, kwargs), = m._calls
    assert args[0] is None and args[2] == 3.5 and type(args[2]) is float
    assert per_variable(args[1], kwargs["xc"]) == {"x[0]": 1.0, "x[2]": 2.0}
    assert kwargs["sense"] == -1


def test_real_compact_quadratic_goes_to_setmobjective(real):
    m, x = real
    Q = np.diag([1.0, 2.0, 3.0])
    m.setObjective(x @ Q @ x + np.array([4.0, 5.0, 6.0]) @ x + 1.5)
    (args, kwargs), = m._calls
    Qa, c, const, xl, xr, xc = args[:6]
    assert const == 1.5
    assert per_variable(c, xc) == {"x[0]": 4.0, "x[1]": 5.0, "x[2]": 6.0}
    names_l = [v.VarName for v in xl.tolist()]
    names_r = [v.VarName for v in xr.tolist()]
    dense = np.zeros((3, 3))
    for i, j, v in zip(Qa.row, Qa.col, Qa.data):
        dense[int(names_l[i][2]), int(names_r[j][2])] += v
    assert np.array_equal(dense, Q)


def test_real_full_quadratic_takes_the_scalar_road(real, monkeypatch):
    m, x = real
    monkeypatch.setattr(vz.MLinExpr, "_keep_compact", 0)
    monkeypatch.setattr(vz.MQuadExpr, "_keep_compact", 0)
    e = (x * x).sum() + 2.0 * x.sum() + 1.0
    m.setObjective(e)
    m.update()
    assert m._calls == []
    obj = m.getObjective()
    assert obj.getLinExpr().getConstant() == 1.0
    quad = {(obj.getVar1(k).VarName, obj.getVar2(k).VarName): obj.getCoeff(k) for k in range(obj.size())}
    assert quad == {("x[0]", "x[0]"): 1.0, ("x[1]", "x[1]"): 1.0, ("x[2]", "x[2]"): 1.0}
