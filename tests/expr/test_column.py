"""Column over the module's own Constr handles."""
import pytest

import vivazade as vz
from solvermodel import SolverModel


@pytest.fixture
def rows():
    s = SolverModel(3, 3)  # rows named c0, c1, c2
    yield [vz.Constr(s.capsule, i) for i in range(3)]
    s.free()


def pairs(col):
    return [(col.getCoeff(i), col.getConstr(i)) for i in range(col.size())]


def test_constructor_forms(rows):
    c0, c1, _ = rows
    assert pairs(vz.Column()) == [] and pairs(vz.Column(None, None)) == []
    col = vz.Column(2, c0)
    assert pairs(col) == [(2.0, c0)] and type(col.getCoeff(0)) is float
    assert pairs(vz.Column([1, "2"], (c0, c1))) == [(1.0, c0), (2.0, c1)]
    coeffs, constrs = [1.0], [c0]
    col = vz.Column(coeffs, constrs)
    assert col._coeffs is not coeffs and col._constrs is not constrs
    assert pairs(vz.Column(coeffs=[], constrs=[])) == []


@pytest.mark.parametrize("args, text", [
    (lambda c0, x: ([1, 2], [c0]), "Array lengths don't match"),
    (lambda c0, x: ([1], [x]), "Only linear constraints allowed"),
    (lambda c0, x: (1.0, [c0]),
     "No constructor available for Column(<class 'float'>, <class 'list'>)"),
    (lambda c0, x: ([1, 2], None),
     "No constructor available for Column(<class 'list'>, <class 'NoneType'>)"),
])
def test_constructor_errors(rows, args, text):
    x = vz.Var(None, 0)
    with pytest.raises(vz.VelrixError) as ei:
        vz.Column(*args(rows[0], x))
    assert (ei.value.errno, str(ei.value)) == (10003, text)


def test_constructor_host_errors(rows):
    c0 = rows[0]
    with pytest.raises(TypeError):
        vz.Column([1.0], c0)
    with pytest.raises(TypeError):
        vz.Column((v for v in [1]), [c0])  # no len()
    with pytest.raises(ValueError):
        vz.Column(["a"], [c0])


@pytest.mark.parametrize("args, text", [
    (lambda c0: (1.0, [c0]), "Unsupported data type (<class 'list'>) for constraint argument"),
    (lambda c0: (1, None), "Unsupported data type (<class 'NoneType'>) for constraint argument"),
    (lambda c0: ([1, 2], [5, 6]), "Second argument should be a list of Constr"),
    (lambda c0: ([1, 2], [c0]), "Array lengths don't match"),
])
def test_addterms_errors_add_nothing(rows, args, text):
    col = vz.Column(1, rows[1])
    with pytest.raises(vz.VelrixError) as ei:
        col.addTerms(*args(rows[0]))
    assert (ei.value.errno, str(ei.value)) == (10003, text)
    assert pairs(col) == [(1.0, rows[1])]


def test_addterms_normalize_remove(rows):
    c0, c1, c2 = rows
    col = vz.Column()
    col.addTerms([], [])
    col.addTerms([1, 2, 3], [c0, c1, c0])
    col.addTerms(coeffs=4, constrs=c2)
    col.addTerms([1, -1, 0.0], [c2, c2, c1])
    col._normalize()
    assert pairs(col) == [(4.0, c0), (2.0, c1), (4.0, c2)]
    twin = vz.Constr(c0._cmodel, 0)  # another handle object of row 0
    col.addTerms(1, twin)
    col._normalize()
    assert pairs(col) == [(4.0, c0), (2.0, c1), (4.0, c2), (1.0, twin)]
    col.remove(c0)
    assert pairs(col) == [(2.0, c1), (4.0, c2), (1.0, twin)]
    col.remove(True)
    col.remove("c1")
    col.remove(-1)
    assert pairs(col) == [(2.0, c1)]
    with pytest.raises(IndexError):
        col.remove(5)
    assert col.getCoeff(-1) == 2.0
    with pytest.raises(IndexError):
        col.getConstr(col.size())


def test_copy_clear_and_text(rows):
    c0, c1, _ = rows
    col = vz.Column([1.0, 2.5], [c0, c1])
    assert repr(col) == str(col) == "<velrix.Column: 1.0 c0 2.5 c1 >"
    dup = col.copy()
    dup.addTerms(1, c0)
    assert col.size() == 2 and type(dup) is vz.Column
    col.clear()
    assert repr(col) == "<velrix.Column: >" and col.size() == 0
    assert "Column(coeffs=None, constrs=None)" in vz.Column.__doc__
