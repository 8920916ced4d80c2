"""MConstr, MQConstr and MGenConstr as arrays of element handles:
construction, indexing, list conversion, the printed form, dir(), the
routing of attribute syntax and the count methods."""
import copy

import numpy as np
import pytest
import vivazade as vz

from mconstrlib import FAMILIES, add_elements, wrap

IDS = [f[0].__name__ for f in FAMILIES]


@pytest.fixture(params=FAMILIES, ids=IDS)
def fam(request):
    return request.param


def test_construction_keeps_the_array_and_the_first_model(fam, model):
    cls, elem, field, _, _ = fam
    m = model()
    els = add_elements(m, cls, 6)
    arr = np.empty(6, dtype=object)
    arr[:] = els
    arr = arr.reshape(2, 3)
    h = cls(arr)
    assert getattr(h, field) is arr and h._cmodel is m._cmodel
    keyword = "qconstrarr" if cls is vz.MQConstr else "constrarr"
    assert getattr(cls(**{keyword: arr}), field) is arr
    assert (h.shape, h.size, h.ndim) == ((2, 3), 6, 2)
    assert type(h).__module__ == "vivazade" and type(h).__bases__ == (object,)
    for shape in [(0,), (0, 3)]:
        e = cls(np.empty(shape, dtype=object))
        assert e._cmodel is None and e.shape == shape and e.tolist() == []
        with pytest.raises(ValueError):
            e.item()
    zero = cls(np.array(els[4]))
    assert zero.shape == () and zero.item() is els[4] and zero.tolist() is els[4]
    with pytest.raises(AssertionError):
        cls(els)
    with pytest.raises(AttributeError):  # the first element has no model field
        cls(np.array([object()], dtype=object))
    # properties are read-only, the class builds instances of the class asked
    with pytest.raises(AttributeError):
        type(h).shape.__set__(h, (6,))
    sub = type("Sub", (cls,), {})
    assert type(sub.fromlist(els[:2])) is sub


def test_indexing_forms(fam, model):
    cls, elem, field, _, _ = fam
    m = model()
    els = add_elements(m, cls, 6)
    h = wrap(cls, els, (2, 3))
    one = h[1, 2]
    assert type(one) is cls and one.shape == () and one.item() is els[5]
    assert one.tolist() is els[5]
    row = h[1]
    assert row.shape == (3,) and np.shares_memory(getattr(row, field), getattr(h, field))
    assert row.tolist() == els[3:]
    assert h[:, 1:2].shape == (2, 1) and h[0, 0:1].shape == (1,)
    picked = h[[1, 0], [0, 2]]  # advanced: a new array
    assert picked.tolist() == [els[3], els[2]]
    assert h[np.array([[True, False, True], [False, False, True]])].tolist() == [els[0], els[2], els[5]]
    with pytest.raises(IndexError):
        h[2]
    # a subclass' __getitem__ still answers with the family's own class
    sub = type("Sub", (cls,), {})
    assert type(sub(getattr(h, field))[0]) is cls
    # iteration falls back to __getitem__; len() is no member
    rows = list(h)
    assert [r.tolist() for r in rows] == [els[:3], els[3:]]
    assert [type(r) for r in rows] == [cls, cls]
    assert list(h[0][0]) == []  # 0-d: numpy's IndexError ends it at once
    with pytest.raises(TypeError):
        len(h)


def test_basic_slices_share_the_element_handles(fam, model):
    cls, elem, field, idx, _ = fam
    m = model()
    els = add_elements(m, cls, 4)
    h = wrap(cls, els, (2, 2))
    s = h[:, 1]
    assert s.tolist()[0] is h.tolist()[0][1] is els[1]
    m.update()
    assert s._idxarr().tolist() == [getattr(els[1], idx), getattr(els[3], idx)]
    # a change of an element's state shows through both handles
    m.remove(els[3])
    assert s._idxarr()[1] == h._idxarr()[1, 1] <= -2


def test_fromlist(fam, model):
    cls, elem, field, _, _ = fam
    m, other = model(), model()
    els = add_elements(m, cls, 4)
    assert cls.fromlist([[els[0], els[1]], [els[2], els[3]]]).shape == (2, 2)
    empty = cls.fromlist([])
    assert empty.shape == (0,) and empty._cmodel is None
    bare = cls.fromlist(els[2])
    assert bare.shape == () and bare.item() is els[2]
    mixed = cls.fromlist([add_elements(other, cls, 1)[0], els[0]])
    assert mixed._cmodel is other._cmodel and mixed.shape == (2,)
    keyword = {"MConstr": "constrlist", "MQConstr": "qconstrlist", "MGenConstr": "genconstrlist"}
    assert cls.fromlist(**{keyword[cls.__name__]: [els[1]]}).tolist() == [els[1]]
    # a variable, and an element of another kind: the first offender is named
    cross = vz.MQConstr if cls is vz.MConstr else vz.MConstr
    for wrong in (m.addVar(), add_elements(m, cross, 1)[0]):
        with pytest.raises(ValueError) as err:
            cls.fromlist([[els[0], wrong], [wrong, 3]])
        assert str(err.value) == (f"{cls.__name__}.fromlist expects a list of "
                                  f"{elem.__name__}s, '{wrong}' is not valid input")


@pytest.mark.parametrize("mode", [1, 0])
def test_printed_form_through_the_model_life(fam, model, mode):
    cls, elem, field, idx, count = fam
    m = model()
    m.setParam("UpdateMode", mode)
    m.update()
    name = cls.__name__
    els = add_elements(m, cls, 6)
    h = wrap(cls, els, (2, 3))
    assert repr(h) == str(h) == f"<{name} (2, 3) *awaiting model update*>"
    m.update()
    assert repr(h) == f"<{name} (2, 3)>"
    late = add_elements(m, cls, 1)
    assert repr(wrap(cls, late)) == f"<{name} (1,) *awaiting model update*>"
    assert repr(wrap(cls, late, ())) == f"<{name} () *awaiting model update*>"
    m.update()
    m.remove(els[4])
    assert repr(h) == f"<{name} (2, 3) (some removed)>"
    pending = add_elements(m, cls, 1)
    both = cls.fromlist([pending[0], els[4]])
    assert repr(both) == f"<{name} (2,) *awaiting model update* (some removed)>"
    m.update()
    assert repr(h) == f"<{name} (2, 3) (some removed)>"
    assert repr(cls(np.empty((0, 3), dtype=object))) == f"<{name} (0, 3)>"


def test_placed_linear_rows_beyond_the_count_await_the_update(model):
    """Linear rows get their position when added: a single new row sits at
    the count itself, which is the test's edge."""
    m = model()
    m.setParam("UpdateMode", 1)
    els = add_elements(m, vz.MConstr, 2)
    m.update()
    new = m.addLConstr(m.getVars()[0], ">", 0.0)
    assert new._rowno == 2
    h = vz.MConstr.fromlist([els[0], new])
    assert h._numrows() == 2 and repr(h) == "<MConstr (2,) *awaiting model update*>"
    m.update()
    assert h._numrows() == 3 and repr(h) == "<MConstr (2,)>"


def test_index_array_and_counts(fam, model):
    cls, elem, field, idx, count = fam
    m = model()
    m.setParam("UpdateMode", 0)
    els = add_elements(m, cls, 4)
    h = wrap(cls, els, (2, 2))
    a = h._idxarr()
    assert a.dtype == np.int32 and a.shape == (2, 2) and a.tolist() == [[-1, -1], [-1, -1]]
    m.update()
    assert h._idxarr().tolist() == [[0, 1], [2, 3]]
    m.remove(els[1])
    assert h._idxarr().tolist() == [[0, -4], [2, 3]]  # raw: removal pending at position 1
    assert h._idxarr() is not h._idxarr()
    m.update()
    assert h._idxarr().tolist() == [[0, -2], [1, 2]]
    if count:
        assert getattr(h, count)() == 3
        assert getattr(cls(np.empty(0, dtype=object)), count)() is None
    else:
        assert not hasattr(cls, "_numrows") and not hasattr(cls, "_numqconstrs")


def test_dir_lists_fields_members_and_solver_names(fam, model):
    cls, elem, field, idx, count = fam
    m = model()
    els = add_elements(m, cls, 2)
    m.update()
    h = wrap(cls, els)
    h._mine = 1
    names = dir(h)
    assert names == sorted(set(names))
    own = {"MConstr": "RHS", "MQConstr": "QCRHS", "MGenConstr": "GenConstrName"}[cls.__name__]
    foreign = {"MConstr": "QCRHS", "MQConstr": "RHS", "MGenConstr": "RHS"}[cls.__name__]
    for n in ("_mine", "_cmodel", field, "getAttr", "tolist", "shape", own):
        assert n in names
    assert foreign not in names


def test_attribute_syntax_routing(fam, model, monkeypatch):
    cls, elem, field, idx, count = fam
    m = model()
    els = add_elements(m, cls, 2)
    m.update()
    h = wrap(cls, els)
    seen = []
    monkeypatch.setattr(cls, "getAttr", lambda self, n: seen.append(("get", n)) or 7)
    monkeypatch.setattr(cls, "setAttr", lambda self, n, v: seen.append(("set", n, v)))
    assert h.RHS == 7 and h._absent == 7
    h.RHS = 3
    h._field = 4
    assert h.__dict__["_field"] == 4 and h._field == 4
    # fields, members and properties never reach getAttr
    assert h.shape == (2,) and getattr(h, field) is not None and h._cmodel is m._cmodel
    assert seen == [("get", "RHS"), ("get", "_absent"), ("set", "RHS", 3)]
    with pytest.raises(IndexError):
        setattr(h, "", 1)
    # special names are no solver attributes
    for probe in ("__array_interface__", "__len__", "__deepcopy__"):
        with pytest.raises(AttributeError):
            getattr(h, probe)
    assert seen[3:] == []


def test_copies_and_bare_instances_never_recurse(fam, model):
    cls, elem, field, idx, count = fam
    m = model()
    h = wrap(cls, add_elements(m, cls, 2))
    c = copy.copy(h)
    assert getattr(c, field) is getattr(h, field)
    bare = cls.__new__(cls)
    with pytest.raises(AttributeError):
        bare.RHS
    assert "getAttr" in dir(bare)


def test_identity_equality_and_hash(fam, model):
    cls, elem, field, idx, count = fam
    m = model()
    els = add_elements(m, cls, 2)
    a, b = wrap(cls, els), wrap(cls, els)
    assert a == a and a != b and hash(a) != hash(b) and len({a, b}) == 2


def test_member_order_and_help_texts():
    order = ["__init__", "__dir__", "__repr__", "__getitem__", "__getattr__", "__setattr__",
             "item", "_idxarr", None, "tolist", "fromlist", "getAttr", "setAttr",
             "prefetchAttr", "shape", "size", "ndim", "_typename", "_typeenum"]
    for cls, count in ((vz.MConstr, "_numrows"), (vz.MQConstr, "_numqconstrs")):
        want = [count if n is None else n for n in order]
        assert [k for k in vars(cls) if k in want] == want
    gen = ["__init__", "__dir__", "__repr__", "shape", "size", "ndim", "item", "tolist",
           "fromlist", "_typename", "_typeenum", "__getitem__", "_idxarr", "getAttr",
           "setAttr", "__getattr__", "__setattr__"]
    assert [k for k in vars(vz.MGenConstr) if k in gen + ["prefetchAttr"]] == gen
    assert vz.MConstr.__doc__.startswith("Matrix constraint handle, acting as an array of Constr objects.")
    assert "QConstr objects" in vz.MQConstr.__doc__ and vz.MGenConstr.__doc__ is None
    assert "fromlist(qconstrlist)" in vz.MQConstr.fromlist.__doc__
    assert "fromlist(genconstrlist)" in vz.MGenConstr.fromlist.__doc__
    assert vz.MConstr.item.__doc__ is None and vz.MGenConstr.item.__doc__
    for cls, code in ((vz.MConstr, 2), (vz.MQConstr, 4), (vz.MGenConstr, 5)):
        h = cls(np.empty(0, dtype=object))
        assert (h._typename, h._typeenum) == (cls.__name__, code)
    names = list(vars(vz))
    assert names.index("MConstr") < names.index("MQConstr") < names.index("MGenConstr")


def test_remove_and_error_texts_take_the_real_classes(fam, model):
    cls, elem, field, idx, count = fam
    m = model()
    els = add_elements(m, cls, 3)
    m.update()
    h = wrap(cls, els)
    with pytest.raises(AttributeError):
        h.getAttr("NoSuchAttr")  # leaves the library's error text in the model
    err = vz.VelrixError(10005, h)
    assert err.errno == 10005 and str(err) == str(vz.VelrixError(10005, m)) != ""
    m.remove(h[1:])
    m.update()
    assert h._idxarr().tolist() == [0, -2, -2]
