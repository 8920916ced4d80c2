"""The module state and the interpreters of one process.

The module loads in the main interpreter only (the solver's entry points
enter the main interpreter), and a subinterpreter's import is refused with
that reason, whichever imports first.  The native types live in the module
state, where the collector sees them, and their instances hold them once."""
import gc
import importlib.util
import subprocess
import sys
import textwrap

import pytest

import vivazade

# Subinterpreters sharing the main interpreter's lock: _xxsubinterpreters
# (3.11, 3.12), _interpreters (3.13 on).
if importlib.util.find_spec("_interpreters") is None:
    pytest.importorskip("_xxsubinterpreters")

REFUSAL = ("Interpreter change detected - this module can only be loaded into one "
           "interpreter per process.")

# max x + y, x + 2y <= 4, 3x + y <= 6: the vertex x = 1.6, y = 1.2, objective 2.8.
SOLVE = """
import vivazade as vz
env = vz.Env(params={"OutputFlag": 0})
m = vz.Model(env=env)
x = m.addVar(name="x")
y = m.addVar(name="y")
m.setObjective(x + y, vz.VRX.MAXIMIZE)
m.addConstr(x + 2 * y <= 4)
m.addConstr(3 * x + y <= 6)
m.optimize()
solved = (m.Status, m.ObjVal, x.X, y.X)
"""

IMPORT = """
try:
    import vivazade
    refused = None
except ImportError as e:
    refused = (str(e), getattr(e, "__notes__", []))
"""


def in_subinterpreter(code, out):
    """Source that runs `code` in a new subinterpreter sharing the main one's
    lock, which writes the repr of its variable named by `out` to stdout's
    file descriptor."""
    body = code + f"\nimport os\nos.write(1, (repr({out}) + '\\n').encode())\n"
    return ("try:\n"
            "    import _interpreters as si\n"
            "    i = si.create('legacy')\n"
            "except ImportError:\n"
            "    import _xxsubinterpreters as si\n"
            "    i = si.create(isolated=False)\n"
            f"failed = si.run_string(i, {body!r})\n"
            "assert failed is None, failed\n"
            "si.destroy(i)\n")


def run_python(code):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return [eval(line) for line in done.stdout.splitlines()]


def check_solved(solved):
    status, obj, x, y = solved
    assert status == vivazade.VRX.OPTIMAL
    assert obj == pytest.approx(2.8) and (x, y) == (pytest.approx(1.6), pytest.approx(1.2))


@pytest.mark.parametrize("script", [
    # the main interpreter first, then a subinterpreter
    "import vivazade\n" + in_subinterpreter(IMPORT, "refused") + SOLVE,
    # a subinterpreter first (with the solver's log on), then the main one
    in_subinterpreter(IMPORT + "if refused is None:\n    vivazade.Model().optimize()\n",
                      "refused") + SOLVE,
], ids=["main-first", "subinterpreter-first"])
def test_subinterpreter_is_refused_with_its_reason_and_main_solves(script):
    refused, solved = run_python(script + "print(repr(solved))\n")
    message, notes = refused
    assert message == REFUSAL
    assert len(notes) == 1 and "main interpreter only" in notes[0]
    check_solved(solved)


def test_collector_sees_the_native_types_the_module_state_holds():
    td = vivazade.tupledict({(1, 2): 3})
    iterator_type = type(iter(td))
    assert iterator_type.__module__ == "vivazade"
    assert iterator_type in gc.get_referents(vivazade)
    member_type = type(vivazade.Model.__dict__["dispose"])
    assert member_type in gc.get_referents(vivazade)


@pytest.mark.parametrize("name", [
    "LinExpr", "QuadExpr",                                    # expressions
    "Var", "Constr", "SOS", "QConstr", "GenConstr",           # handles
    "MVar", "MLinExpr", "MQuadExpr", "MConstr", "MQConstr", "MGenConstr",  # matrix
])
def test_collector_sees_the_classes_through_the_module_state(name):
    # The module's namespace is one referent (its dictionary); a class among
    # the referents themselves is one the state holds and visits.
    cls = getattr(vivazade, name)
    assert cls in gc.get_referents(vivazade)


def test_collector_sees_the_numpy_and_scipy_objects_the_matrix_part_caches():
    np = pytest.importorskip("numpy")
    sparse = pytest.importorskip("scipy.sparse")
    m = vivazade.Model(env=vivazade.Env(params={"OutputFlag": 0}))
    x = m.addMVar((2,))
    m.addMConstr(np.eye(2), x, "<", np.ones(2))
    m.update()
    assert m.getA().shape == (2, 2)
    referents = gc.get_referents(vivazade)
    assert np.ndarray in referents
    assert any(r is sparse for r in referents)


def test_each_method_member_holds_one_reference_to_its_type():
    member_type = type(vivazade.Model.__dict__["dispose"])
    members = sum(1 for o in gc.get_objects() if type(o) is member_type)
    assert members > 100
    # the members' references, the state's, this frame's and a few more
    assert sys.getrefcount(member_type) < members + 20
