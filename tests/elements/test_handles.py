"""The five element handle classes: fields, index states, attribute
routing, dir(), subclasses."""
import pytest
import vivazade as vz

CLASSES = [
    (vz.Var, "_colno", "Var", 1),
    (vz.Constr, "_rowno", "Constr", 2),
    (vz.SOS, "_sosno", "SOS", 3),
    (vz.QConstr, "_qconstrno", "QConstr", 4),
    (vz.GenConstr, "_genconstrno", "GenConstr", 5),
]


@pytest.mark.parametrize("cls, field, typename, typeenum", CLASSES)
def test_instance_dict_holds_model_then_index(cls, field, typename, typeenum):
    token = object()
    h = cls(token, 7)
    assert list(h.__dict__.items()) == [("_cmodel", token), (field, 7)]
    h2 = cls(cmodel=None, **{field[1:]: "any"})
    assert getattr(h2, field) == "any"
    assert (h._typename, h._typeenum) == (typename, typeenum)
    assert cls.__mro__ == (cls, object)
    assert cls.__module__ == "vivazade" and "help(VRX.attr)" in cls.__doc__


@pytest.mark.parametrize("state, cindex", [(5, 5), (0, 0), (-1, -1), (-2, -2), (-3, 0), (-8, 5)])
@pytest.mark.parametrize("cls", [c[0] for c in CLASSES])
def test_cindex_of_index_states(cls, state, cindex):
    h = cls(None, state)
    assert h.__cindex__() == cindex
    if hasattr(cls, "index"):
        assert h.index == cindex


def test_index_property_only_where_specified():
    assert all(hasattr(c, "index") for c in (vz.Var, vz.Constr, vz.SOS))
    assert not any("index" in vars(c) for c in (vz.QConstr, vz.GenConstr))
    assert "sameAs" in vars(vz.Var) and "sameAs" in vars(vz.Constr)
    assert "sameAs" not in vars(vz.SOS)
    assert "__hash__" in vars(vz.Var) and vars(vz.Constr).get("__hash__") is None


def test_unknown_names_go_to_the_solver(sm):
    v = vz.Var(sm.capsule, 0)
    for name in ("_private", "__special__", "Nope"):
        with pytest.raises(AttributeError) as e:
            getattr(v, name)
        assert str(e.value) == f"'vivazade.Var' object has no attribute '{name}'"
    assert not hasattr(v, "__array__")
    assert v.lb == 0.0  # solver names match without regard to case


def test_assignment_routing(sm):
    v = vz.Var(sm.capsule, 0)
    v._mine = 3  # a field, no solver call even where the model is unknown
    vz.Var(None, 0)._anything = 1
    assert v.__dict__["_mine"] == 3
    v._typename = "patched"  # stored directly, the property not consulted
    assert v.__dict__["_typename"] == "patched"
    with pytest.raises(AttributeError, match="'vivazade.Var' object has no attribute 'mine'"):
        v.mine = 3
    with pytest.raises(AttributeError, match="'vivazade.Var' object has no attribute 'index'"):
        v.index = 3
    with pytest.raises(IndexError):
        setattr(v, "", 1)
    assert "mine" not in v.__dict__ and "index" not in v.__dict__


@pytest.mark.parametrize("cls, field, code, has, lacks", [
    (vz.Var, "_colno", 1, "LB", "RHS"),
    (vz.Constr, "_rowno", 2, "RHS", "LB"),
    (vz.SOS, "_sosno", 3, "IISSOS", "LB"),
    (vz.QConstr, "_qconstrno", 4, "QCRHS", "RHS"),
    (vz.GenConstr, "_genconstrno", 5, "GenConstrName", "RHS"),
])
def test_dir_lists_class_fields_and_attributes(sm, cls, field, code, has, lacks):
    h = cls(sm.capsule, 0)
    h._extra = 1
    names = dir(h)
    assert names == sorted(set(names))
    assert {"_cmodel", field, "_extra", "getAttr", "__cindex__", has} <= set(names)
    assert lacks not in names
    assert set(vz._attrlist(sm.capsule, code)) <= set(names)
    assert has in dir(cls(None, -1))  # no model: the library's table still answers


def test_subclass_takes_the_generic_path(sm):
    class Tagged(vz.Var):
        def getAttr(self, attrname):
            return ("seen", super().getAttr(attrname))

    t = Tagged(sm.capsule, 1)
    assert t.UB == ("seen", 10.0)
    assert repr(t) == "<velrix.Var ('seen', 'x1')>"
    assert hash(t) == 1 and t.index == 1
    assert vz._extract_varlike_cindex(t) == 1
    assert vz.Var(sm.capsule, 1).sameAs(t)


def test_rebound_primitive_is_used_by_handles(sm, monkeypatch):
    calls = []

    def fake(obj, attrname):
        calls.append(attrname)
        return 42

    monkeypatch.setattr(vz, "_getattr", fake)
    v = vz.Var(sm.capsule, 0)
    assert (v.UB, v.getAttr("LB")) == (42, 42)
    assert calls == ["UB", "LB"]


@pytest.mark.parametrize("cls", [c[0] for c in CLASSES])
def test_uninitialised_handle_fails_cleanly(cls):
    h = cls.__new__(cls)
    with pytest.raises(AttributeError, match="_cmodel"):
        h.LB
    with pytest.raises(AttributeError):
        h.__cindex__()
    import copy
    c = copy.copy(cls(None, 3))
    assert type(c) is cls and c.__dict__ == {"_cmodel": None, c.__dict__ and list(c.__dict__)[1]: 3}
