"""addGenConstrMax/Min/Abs/And/Or/Norm: what reaches the library (read back
after an update), the refusals in the order the arguments meet them, and
that a refusal adds nothing."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

from gclib import vars_of


def placed(m, g):
    m.update()
    return g


@pytest.mark.parametrize("build, expect", [
    # operands: variables by name, numbers fold into the constant
    (lambda m, x, y, z: m.addGenConstrMax(z, [x, 3, y, 5.5]), ("Max", ["x", "y"], 5.5)),
    (lambda m, x, y, z: m.addGenConstrMax(z, [x, 3, y, 5.5], 10), ("Max", ["x", "y"], 10.0)),
    (lambda m, x, y, z: m.addGenConstrMax(z, [4, 2]), ("Max", [], 4.0)),
    (lambda m, x, y, z: m.addGenConstrMax(z, []), ("Max", [], -1e100)),
    (lambda m, x, y, z: m.addGenConstrMax(z, [x, float("nan"), "2.5", True]), ("Max", ["x"], 2.5)),
    (lambda m, x, y, z: m.addGenConstrMin(z, [x, 3]), ("Min", ["x"], 3.0)),
    (lambda m, x, y, z: m.addGenConstrMin(z, (x, y)), ("Min", ["x", "y"], 1e100)),
    (lambda m, x, y, z: m.addGenConstrMin(z, [x, True, 0.5]), ("Min", ["x"], 0.5)),
    (lambda m, x, y, z: m.addGenConstrMax(z, [x, x, z]), ("Max", ["x", "x", "z"], -1e100)),
    (lambda m, x, y, z: m.addGenConstrMax(z, vz.tupledict({1: y, 2: x})), ("Max", ["y", "x"], -1e100)),
    (lambda m, x, y, z: m.addGenConstrMax(z, {x: 1, y: 2}), ("Max", ["x", "y"], -1e100)),
    (lambda m, x, y, z: m.addGenConstrNorm(z, [x, y], 2), ("Norm", ["x", "y"], 2.0)),
    (lambda m, x, y, z: m.addGenConstrNorm(z, [x, y], VRX.INFINITY), ("Norm", ["x", "y"], math.inf)),
    (lambda m, x, y, z: m.addGenConstrNorm(z, [x], 1), ("Norm", ["x"], 1.0)),
], ids=lambda v: "" if callable(v) else None)
def test_operands_reach_the_library(m, build, expect):
    x, y, z = vars_of(m)[:3]
    g = placed(m, build(m, x, y, z))
    kind, names, third = expect
    res, ops, value = getattr(m, "getGenConstr" + kind)(g)
    assert res is z and [v.VarName for v in ops] == names
    assert value == third and type(value) is float


def test_logical_and_abs_builders(m):
    x, y, z, b, c = vars_of(m)
    ga = m.addGenConstrAnd(b, [c, c], name="both")
    go = m.addGenConstrOr(b, vz.tupledict({0: c}))
    gb = m.addGenConstrAbs(z, x, "absx")
    m.update()
    assert m.getGenConstrAnd(ga) == (b, [c, c])
    assert m.getGenConstrOr(go) == (b, [c])
    assert m.getGenConstrAbs(gb) == (z, x)
    assert [g.GenConstrName for g in (ga, go, gb)] == ["both", "", "absx"]


def test_names_none_text_and_bytes(m):
    x, y, z = vars_of(m)[:3]
    gs = [m.addGenConstrMax(z, [x], name=n) for n in (None, "", "größe", b"raw")]
    m.update()
    assert [g.GenConstrName for g in gs] == ["", "", "größe", "raw"]


def test_new_handle_waits_for_update(m):
    x, y, z = vars_of(m)[:3]
    before = len(m.getGenConstrs())
    g = m.addGenConstrMax(z, [x, y])
    assert g.__cindex__() == -1 and m._Model__genconstrs[-1] is g
    assert len(m.getGenConstrs()) == before
    m.update()
    assert m.getGenConstrs()[-1] is g and g.__cindex__() == before


def errs(exc, code=None, text=None):
    return exc, code, text


NOT_IN_MODEL = errs(vz.VelrixError, VRX.ERROR_NOT_IN_MODEL, "Variable not in model")
INVALID_ITEM = errs(vz.VelrixError, VRX.ERROR_INVALID_ARGUMENT, "Invalid data in vars array")


@pytest.mark.parametrize("call, expect", [
    (lambda m, x, y, z, o: m.addGenConstrMax(z, [x], 1, "n", 5), errs(TypeError)),
    (lambda m, x, y, z, o: m.addGenConstrMax(z, [x], bogus=1), errs(TypeError, None, "addGenConstrMax() got an unexpected keyword argument 'bogus'")),
    (lambda m, x, y, z, o: m.addGenConstrMax(3, [x]), errs(TypeError, None, "3 is not a variable")),
    (lambda m, x, y, z, o: m.addGenConstrMax(o, [x]), NOT_IN_MODEL),
    (lambda m, x, y, z, o: m.addGenConstrMax(z, [x, o]), NOT_IN_MODEL),
    (lambda m, x, y, z, o: m.addGenConstrMax(z, [x, "abc"]), INVALID_ITEM),
    (lambda m, x, y, z, o: m.addGenConstrMax(z, [x, [y]]), INVALID_ITEM),
    (lambda m, x, y, z, o: m.addGenConstrMax(z, [x], "3"), errs(TypeError)),
    (lambda m, x, y, z, o: m.addGenConstrMax(z, (v for v in [x])), errs(TypeError)),
    (lambda m, x, y, z, o: m.addGenConstrMax(z, None), errs(TypeError)),
    (lambda m, x, y, z, o: m.addGenConstrAnd(z, [x, 1]), INVALID_ITEM),
    (lambda m, x, y, z, o: m.addGenConstrOr(z, [1.0]), INVALID_ITEM),
    (lambda m, x, y, z, o: m.addGenConstrNorm(z, [x, 2], 2), INVALID_ITEM),
    (lambda m, x, y, z, o: m.addGenConstrNorm(z, [x], "2"), errs(TypeError)),
    (lambda m, x, y, z, o: m.addGenConstrNorm(z, [x], 2, 7), errs(AttributeError)),
    (lambda m, x, y, z, o: m.addGenConstrAbs(z, o), NOT_IN_MODEL),
    (lambda m, x, y, z, o: m.addGenConstrAbs(z, x, 3.5), errs(AttributeError)),
    (lambda m, x, y, z, o: m.addGenConstrMax(z, [x], name="a\0b"), errs(ValueError)),
    # the first failing step decides: the resultant before the operands
    (lambda m, x, y, z, o: m.addGenConstrMax(o, [x, "abc"]), NOT_IN_MODEL),
    # the operands before the name, the name before Norm's selector
    (lambda m, x, y, z, o: m.addGenConstrNorm(z, [x, 2], "2", 7), INVALID_ITEM),
    (lambda m, x, y, z, o: m.addGenConstrNorm(z, [x], "2", 7), errs(AttributeError)),
], ids=lambda v: "" if callable(v) else None)
def test_refusals_add_nothing(m, other, call, expect):
    x, y, z = vars_of(m)[:3]
    o = other.getVars()[0]
    exc, code, text = expect
    n = len(m._Model__genconstrs)
    with pytest.raises(exc) as e:
        call(m, x, y, z, o)
    if code is not None:
        assert e.value.errno == code
    if text is not None:
        assert str(e.value) == text
    assert len(m._Model__genconstrs) == n
    m.update()
    assert m.NumGenConstrs == 0


def test_unplaced_variable_is_refused_under_update_mode_0():
    e = vz.Env(params={"OutputFlag": 0, "UpdateMode": 0})
    m = vz.Model(env=e)
    x, z = m.addVar(), m.addVar()
    with pytest.raises(vz.VelrixError) as err:
        m.addGenConstrMax(z, [x])
    assert (err.value.errno, str(err.value)) == (VRX.ERROR_NOT_IN_MODEL, "Variable not in model")
    m.dispose()
    e.dispose()


def test_iterable_longer_than_its_length_is_refused(m):
    x, y, z = vars_of(m)[:3]

    class Liar:
        def __len__(self):
            return 1

        def __iter__(self):
            return iter([x, y, x])

    with pytest.raises(vz.VelrixError) as e:
        m.addGenConstrMax(z, Liar())
    assert str(e.value) == "Invalid data in vars array"
    assert len(m._Model__genconstrs) == 0


def test_library_refusal_keeps_the_registry(m):
    """A PWL whose x values decrease is refused by the library: the code and
    its text come back, no handle is added."""
    x, y = vars_of(m)[:2]
    with pytest.raises(vz.VelrixError) as e:
        m.addGenConstrPWL(x, y, [2, 1], [0, 0])
    assert e.value.errno != 0 and str(e.value)
    assert len(m._Model__genconstrs) == 0


def test_disposed_model(m):
    x, y, z = vars_of(m)[:3]
    m.dispose()
    for call in (lambda: m.addGenConstrMax(z, [x]), lambda: m.addGenConstrPWL(x, y, [0, 1], [0, 1]),
                 lambda: m.addGenConstrIndicator(x, 1, y <= 1), lambda: m.addGenConstrExp(x, y)):
        with pytest.raises(vz.VelrixError) as e:
            call()
        assert (e.value.errno, str(e.value)) == (0, "Model has already been freed")


def test_builders_refuse_while_another_thread_solves():
    """A 4 x 30 market split keeps the solver busy; while it runs, every
    builder is refused with the busy error and adds no handle."""
    import random
    import threading

    from gclib import make_model
    e, m = make_model()
    rnd = random.Random(5)
    x = m.addVars(30, vtype=VRX.BINARY)
    s = m.addVars(4)
    for r in range(4):
        a = [rnd.randint(0, 99) for _ in range(30)]
        m.addConstr(vz.quicksum(a[j] * x[j] for j in range(30)) + s[r] == sum(a) // 2)
    m.setObjective(vz.quicksum(s[r] for r in range(4)))
    started = threading.Event()

    def cb(model, where):
        if where == VRX.Callback.MIP:
            started.set()

    solver = threading.Thread(target=m.optimize, args=(cb,))
    solver.start()
    try:
        assert started.wait(60)
        z, y = x[0], x[1]
        n = len(m._Model__genconstrs)
        for call in (lambda: m.addGenConstrMax(z, [y]), lambda: m.addGenConstrExp(z, y),
                     lambda: m.addGenConstrIndicator(z, 1, y <= 0), lambda: m.addConstr(z == vz.or_(y))):
            with pytest.raises(vz.VelrixError) as err:
                call()
            assert (err.value.errno, str(err.value)) == (10017, "Optimization in progress")
        assert len(m._Model__genconstrs) == n
    finally:
        m.terminate()
        solver.join(60)
    m.dispose()
    e.dispose()
