"""inspect.signature works on every module function and on every method of
the classes a program builds with, and what it shows is what the function
takes."""
import inspect
import math
import types

import pytest
import vivazade as vz
from vivazade import VRX

CLASSES = ["Model", "Var", "Constr", "SOS", "QConstr", "GenConstr", "LinExpr", "QuadExpr",
           "TempConstr", "Column", "tupledict", "tuplelist", "Env", "VelrixError"]


def module_functions():
    return sorted(n for n in dir(vz) if not n.startswith("_")
                  and isinstance(getattr(vz, n), types.BuiltinFunctionType))


def public_methods(cls):
    return sorted(n for n, v in vars(cls).items()
                  if callable(v) and (not n.startswith("_") or n == "__init__"))


PUBLIC = [("", n) for n in module_functions()] + [
    (c, n) for c in CLASSES for n in public_methods(getattr(vz, c))]


@pytest.fixture(scope="module")
def objects():
    """One object of each class, to reach the methods as a program does."""
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    x, y = m.addVar(name="x"), m.addVar(vtype=VRX.BINARY, name="y")
    c = m.addConstr(x + y <= 1)
    s = m.addSOS(VRX.SOS_TYPE1, [x, y])
    q = m.addQConstr(x * x <= 1)
    g = m.addGenConstrMax(x, [y]) if hasattr(m, "addGenConstrMax") else None
    m.update()
    objs = {"Model": m, "Var": x, "Constr": c, "SOS": s, "QConstr": q, "GenConstr": g,
            "LinExpr": x + 1, "QuadExpr": x * y, "TempConstr": x <= 1, "Column": vz.Column(),
            "tupledict": vz.tupledict(), "tuplelist": vz.tuplelist(), "Env": env,
            "VelrixError": vz.VelrixError(0, "x")}
    yield objs
    m.dispose()
    env.dispose()


def target(objects, owner, name):
    if not owner:
        return getattr(vz, name)
    if name == "__init__":
        return getattr(vz, owner)
    obj = objects[owner]
    if obj is None:
        pytest.skip(f"no {owner} at hand")
    return getattr(obj, name)


@pytest.mark.parametrize("owner, name", PUBLIC, ids=[f"{o or 'vivazade'}.{n}" for o, n in PUBLIC])
def test_every_public_callable_has_a_signature_it_keeps(objects, owner, name):
    fn = target(objects, owner, name)
    sig = inspect.signature(fn)
    params = list(sig.parameters.values())
    assert all(p.name != "self" for p in params)  # bound methods and classes drop it
    # Each name that may be given by keyword is one the function takes: with
    # it and an unknown keyword, the complaint is never about it.
    for p in params:
        if p.kind not in (p.POSITIONAL_OR_KEYWORD, p.KEYWORD_ONLY):
            continue
        with pytest.raises(TypeError) as info:
            fn(**{p.name: None, "no_such_keyword": None})
        assert f"argument '{p.name}'" not in str(info.value), str(info.value)


def test_module_functions_have_text_signatures():
    for name in module_functions():
        assert getattr(vz, name).__text_signature__ is not None, name


def test_docs_stay_as_they_were():
    # The signature line is the interpreter's own; the help text starts as before.
    assert vz.Model.addVar.__doc__.startswith("ROUTINE:\n  addVar(lb, ub, obj, vtype, name, column)")
    assert vz.quicksum.__doc__.startswith("ROUTINE:\n  quicksum(list)")
    assert vz.Model.__init__.__doc__ is None


def test_add_var_defaults_are_what_a_bare_call_gives():
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    sig = inspect.signature(m.addVar)
    plain = m.addVar()
    given = m.addVar(**{p.name: p.default for p in sig.parameters.values()})
    m.update()
    read = lambda v: (v.LB, v.UB, v.Obj, v.VType, v.VarName)  # noqa: E731
    assert read(given) == read(plain) == (0.0, math.inf, 0.0, "C", read(plain)[4])
    assert str(sig) == "(lb=0.0, ub=1e+100, obj=0.0, vtype='C', name='', column=None)"
    m.dispose()
    env.dispose()


@pytest.mark.parametrize("fn, text", [
    (vz.Model, "(name='', env=None, cmodel=None)"),
    (vz.quicksum, "(list)"),
    (vz.read, "(filename, env=None)"),
    (vz.Model.optimize, "(self, callback=None)"),
    (vz.Model.addVars, "(self, *indexes, lb=0.0, ub=1e+100, obj=0.0, vtype='C', name='')"),
    (vz.Model.addConstr, "(self, lhs, sense=None, rhs=None, name='')"),
    (vz.LinExpr, "(arg1=0.0, arg2=None)"),
    (vz.LinExpr.addTerms, "(self, /, newcoeffs, newvars)"),
])
def test_signatures_of_the_first_calls_a_user_makes(fn, text):
    assert str(inspect.signature(fn)) == text


def own_members():
    """Every public class of the module with each public callable it (or a
    base of this module) defines, and __init__; members a class inherits
    unchanged from a base of the interpreter's (StringIO.detach, ...) are the
    interpreter's business."""
    def defined_here(cls, name):
        owner = next(b for b in cls.__mro__ if name in vars(b))
        return owner.__module__ == "vivazade"
    out = []
    for cname in sorted(n for n in dir(vz) if not n.startswith("_")):
        cls = getattr(vz, cname)
        if not isinstance(cls, type):
            continue
        for name in sorted(dir(cls)):
            if (name.startswith("_") and name != "__init__") or not defined_here(cls, name):
                continue
            member = getattr(cls, name)
            if callable(member) and not isinstance(member, type):
                out.append((cname, name))
    return out


OWN = own_members()


def test_the_walk_reaches_the_whole_api():
    reached = {f"{c}.{n}" for c, n in OWN}
    assert {"MVar.reshape", "MLinExpr.zeros", "MGenConstr.fromlist", "GenExprNorm.__init__",
            "CallbackClass.callback", "ParamClass.__init__", "velrix.read", "Model.optimize"} <= reached
    assert "VRXStringIO.detach" not in reached


@pytest.mark.parametrize("owner, name", OWN, ids=[f"{o}.{n}" for o, n in OWN])
def test_every_public_class_and_method_has_a_signature(owner, name):
    cls = getattr(vz, owner)
    inspect.signature(cls)
    fn = getattr(cls, name)
    sig = inspect.signature(fn)
    kinds = {p.kind for p in sig.parameters.values()}
    if kinds & {inspect.Parameter.POSITIONAL_ONLY, inspect.Parameter.VAR_POSITIONAL,
                inspect.Parameter.VAR_KEYWORD}:
        return
    # Every name shown is one the function binds: given all of them by
    # keyword with one unknown keyword, the complaint is about the unknown one.
    kw = {p: None for p in sig.parameters if p != "self"}
    # (tupledict hands its calls on to dict's, which look at the object
    # first and may refuse every keyword at once.)
    blank = vz.tupledict() if owner == "tupledict" else None
    args = (blank,) if "self" in sig.parameters and name != "__init__" else ()
    with pytest.raises(TypeError, match="no_such_keyword|takes no keyword arguments"):
        (cls if name == "__init__" else fn)(*args, **kw, no_such_keyword=None)


@pytest.mark.parametrize("fn, text", [
    (vz.MVar, "(arr)"),
    (vz.MVar.fromlist, "(varlist)"),
    (vz.MVar.reshape, "(self, *shape, order='C')"),
    (vz.MVar.diagonal, "(self, offset=0, axis1=0, axis2=1)"),
    (vz.MLinExpr, "(wraponly=None, matmulparts=None, b=None)"),
    (vz.MLinExpr.zeros, "(shape)"),
    (vz.MQConstr.fromlist, "(qconstrlist)"),
    (vz.MGenConstr.setAttr, "(self, attrname, value)"),
    (vz.GenExprMax, "(argvars, constant)"),
    (vz.CallbackClass.callback, "(self, model, cbdata, where)"),
    (vz.ParamClass, "(env)"),
    (vz.velrix.read, "(modelname, env=None)"),
    (vz.velrix.version, "()"),
])
def test_signatures_of_the_matrix_and_service_classes(fn, text):
    assert str(inspect.signature(fn)) == text


def test_class_method_signature_binds_on_a_subclass_too():
    class Sub(vz.MLinExpr):
        pass
    assert str(inspect.signature(Sub.zeros)) == "(shape)"
    assert isinstance(Sub.zeros((2,)), Sub)
