"""MVar itself: layout, construction, conversions, printed form, dir() and
the routing of attribute syntax."""
import copy
import pickle
import subprocess
import sys
import warnings

import numpy as np
import pytest
import vivazade as vz

from mvarlib import handles

FROMVAR = "The MVar constructor is deprecated, use MVar.fromvar instead"
FROMLIST = "The MVar constructor is deprecated, use MVar.fromlist instead"


def test_importing_the_module_leaves_numpy_alone():
    code = "import sys, vivazade; assert 'numpy' not in sys.modules; print('ok')"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert out.stdout.strip() == "ok", out.stderr


def test_class_layout():
    ns = vz.MVar.__dict__
    assert ns["__array_priority__"] == 100
    members = [k for k in ns if k not in ("__module__", "__qualname__", "__doc__",
                                          "__dict__", "__weakref__", "__array_priority__",
                                          "__hash__", "__signature__")]
    assert members == ["__init__", "__dir__", "__repr__", "copy", "tolist", "fromlist",
                       "fromvar", "transpose", "T", "reshape", "__getitem__", "item",
                       "_typename", "_typeenum", "__getattr__", "__setattr__", "_squeeze",
                       "_idxarr", "diagonal", "_indexed_data", "getAttr", "setAttr",
                       "prefetchAttr", "shape", "ndim", "size",
                       # the operators, comparisons and sum, added after MQuadExpr
                       "_toexpr", "__add__", "__radd__", "__sub__", "__rsub__", "__mul__",
                       "__rmul__", "__matmul__", "__rmatmul__", "__truediv__", "__pow__",
                       "__neg__", "__pos__", "__le__", "__ge__", "__eq__", "__ne__", "sum"]
    for absent in ("__len__", "__iter__", "__bool__", "__setitem__"):
        assert absent not in ns
    assert ns["__hash__"] is None
    assert isinstance(ns["fromlist"], staticmethod) and isinstance(ns["fromvar"], staticmethod)
    for prop in ("T", "_typename", "_typeenum", "shape", "ndim", "size"):
        assert isinstance(ns[prop], property)
    assert vz.MVar.__doc__.startswith("Matrix variable handle, acting as an array of Var objects.")
    assert vz.MVar.copy.__doc__.split("PURPOSE:")[1].strip().startswith("Create a copy of this MVar.")


def test_constructor_forms_and_their_warnings(grid):
    _, x, vs = grid
    cases = [  # argument, warning text, shape
        (vs[0], FROMVAR, (1,)),
        ([vs[0], vs[1]], FROMLIST, (2,)),
        (np.array(vs[:4], dtype=object).reshape(2, 2), None, (2, 2)),
    ]
    for arg, text, shape in cases:
        with warnings.catch_warnings(record=True) as w:
            warnings.simplefilter("always")
            y = vz.MVar(arg)
        assert [(c.category, str(c.message)) for c in w] == (
            [(DeprecationWarning, text)] if text else [])
        assert y.shape == shape and y._cmodel is vs[0]._cmodel
    arr = np.array(vs[:2], dtype=object)
    y = vz.MVar(arr)
    arr[0] = vs[5]
    assert y._vararr[0] is vs[0] and y._vararr is not arr and y._vararr.dtype == object


@pytest.mark.parametrize("make, shape", [
    (lambda vs: [], (0,)),
    (lambda vs: [[vs[0], vs[1]], [vs[2], vs[3]]], (2, 2)),
    (lambda vs: vs[0], ()),
    (lambda vs: (vs[0], vs[1]), (2,)),
    (lambda vs: vs, (6,)),
])
def test_fromlist_shapes(grid, make, shape):
    _, _, vs = grid
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        y = vz.MVar.fromlist(make(vs))
    assert y.shape == shape and y._vararr.dtype == object
    assert y._cmodel is (vs[0]._cmodel if y.size else None)
    assert handles(y) == list(np.array(make(vs), dtype=object).ravel())


def test_fromlist_refuses_the_first_element_that_is_no_var(grid):
    _, _, vs = grid
    with pytest.raises(ValueError) as e:
        vz.MVar.fromlist([vs[0], 1.5])
    assert str(e.value) == "MVar.fromlist expects a list of Vars, '1.5' is not valid input"
    with pytest.raises(ValueError) as e:  # numpy keeps the ragged inner lists
        vz.MVar.fromlist(np.array([[vs[0]], [vs[1], vs[2]]], dtype=object).tolist())
    assert str(e.value) == f"MVar.fromlist expects a list of Vars, '{[vs[0]]}' is not valid input"


def test_fromvar_copy_tolist_item(grid):
    _, x, vs = grid
    z = vz.MVar.fromvar(vs[4])
    assert z.shape == () and z.item() is vs[4] and z.tolist() is vs[4]
    assert vz.MVar.fromvar([vs[0], vs[1]]).shape == (2,)  # no type test
    c = x.copy()
    assert type(c) is vz.MVar and c._vararr is not x._vararr and handles(c) == vs
    assert not np.shares_memory(c._vararr, x._vararr)
    assert x.tolist() == [vs[:3], vs[3:]]
    with pytest.raises(ValueError):
        x[0].item()


def test_shape_properties_and_type_identity(grid):
    _, x, _ = grid
    assert (x.shape, x.ndim, x.size) == ((2, 3), 2, 6)
    assert (x._typename, x._typeenum) == ("MVar", 1)
    e = vz.MVar.fromlist([])
    assert (e.shape, e.ndim, e.size, e._cmodel) == ((0,), 1, 0, None)


def test_sequence_protocol(grid):
    _, x, vs = grid
    rows = list(x[0])
    assert [r.shape for r in rows] == [()] * 3 and [r.item() for r in rows] == vs[:3]
    assert list(vz.MVar.fromvar(vs[0])) == []
    with pytest.raises(TypeError):
        len(x)
    with pytest.raises(TypeError):
        hash(x)
    with pytest.raises(TypeError):
        x[0] = x[1]
    assert bool(vz.MVar.fromlist([])) is True


def test_printed_form_follows_the_index_states(model):
    m = model()
    m.setParam("UpdateMode", 0)
    a = [m.addVar(name=f"a{i}") for i in range(3)]
    m.update()
    b = m.addVar(name="b")  # awaiting update
    x = vz.MVar.fromlist(a + [b])
    head = lambda y: repr(y).split("\n")[0]  # noqa: E731
    assert head(x) == "<MVar (4,) *awaiting update*>"
    m.remove(a[2])
    assert head(x) == "<MVar (4,) *awaiting update* (some removed)>"
    assert head(x[:2]) == "<MVar (2,)>"
    m.update()
    assert head(x) == "<MVar (4,) (some removed)>"
    assert head(x[[0, 1, 3]]) == "<MVar (3,)>"
    body = repr(np.array(a + [b], dtype=object))
    assert repr(x).split("\n", 1)[1] == body[:body.rfind(",")] + ")"
    e = vz.MVar.fromlist([])
    assert repr(e) == "<MVar (0,)>\narray([])"


def test_dir_is_the_sorted_union(grid, model):
    m, x, vs = grid
    x._extra = 1
    names = dir(x)
    assert names == sorted(set(names))
    for n in ("_vararr", "_cmodel", "_extra", "getAttr", "reshape", "LB", "X", "VarName"):
        assert n in names
    assert "LB" not in dir(vz.MVar.fromlist([vs[0], model().addVar()]))  # mixed models


def test_attribute_syntax_routing(grid):
    _, x, _ = grid
    assert x.LB.tolist() == [[0, 1, 2], [3, 4, 5]]
    x.UB = 7
    x._note = "kept"
    assert x._note == "kept" and x.__dict__["_note"] == "kept"
    with pytest.raises(AttributeError, match="'vivazade.MVar' object has no attribute '_nothing'"):
        x._nothing
    with pytest.raises(AttributeError, match="'vivazade.MVar' object has no attribute 'shape'"):
        x.shape = (3, 2)
    assert x.shape == (2, 3)
    with pytest.raises(IndexError):
        setattr(x, "", 1)
    e = vz.MVar.fromlist([])
    e.shape = 5  # nothing examined, nothing written
    assert e.shape == (0,)


@pytest.mark.parametrize("name", ["__array_interface__", "__array_struct__", "__setstate__",
                                  "__getnewargs_ex__", "__len__"])
def test_special_names_never_reach_the_solver(grid, name):
    _, x, _ = grid
    for y in (x, vz.MVar.fromlist([])):
        with pytest.raises(AttributeError, match=f"'vivazade.MVar' object has no attribute '{name}'"):
            getattr(y, name)
    assert np.array(x, dtype=object).shape == ()  # numpy takes it as one object


def test_copy_copy_and_an_instance_without_fields(grid):
    _, x, vs = grid
    y = copy.copy(x)
    assert type(y) is vz.MVar and handles(y) == vs
    bare = vz.MVar.__new__(vz.MVar)
    with pytest.raises(AttributeError):
        bare.LB
    with pytest.raises(AttributeError):
        bare.shape
    assert "getAttr" in dir(bare)
    with pytest.raises(TypeError):  # the capsule has no pickled form
        pickle.dumps(x)


def test_subclass_keeps_its_own_members(grid):
    _, x, vs = grid
    seen = []

    class Mine(vz.MVar):
        def getAttr(self, attrname):
            seen.append(attrname)
            return super().getAttr(attrname)

    y = Mine(x._vararr)
    assert y.UB.shape == (2, 3) and seen == ["UB"]
    assert type(y[0]) is vz.MVar and handles(y[0]) == vs[:3]
