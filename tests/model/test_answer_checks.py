"""The answer checks on models handed over from the store (the hand-over
frees its copies of the rows before HiGHS runs, so the checks read the
model back from HiGHS).  The models are the engine tests' fixtures
(tests/libvelrix/test_answer_checks.py), with their true answers."""
import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


@pytest.fixture
def logged(tmp_path):
    """A model on an environment that logs to a file only, and its lines."""
    path = tmp_path / "solve.log"
    env = vz.Env(params={"OutputFlag": 1, "LogToConsole": 0, "LogFile": str(path)})
    m = vz.Model(env=env)
    yield m, lambda: path.read_text().splitlines()
    m.dispose()
    env.dispose()


def test_an_optimal_that_its_own_bound_contradicts(logged):
    """max 2z, 2x + 4.08y + 2z = 2, x >= 0, y integer, z <= 7: 14 at y = -3,
    z = 7, x = 0.12 (z <= 7 caps the objective at 14)."""
    m, lines = logged
    x, y, z = m.addVar(), m.addVar(lb=-INF, vtype="I"), m.addVar(lb=-INF, ub=7)
    m.addConstr(2 * x + 4.08 * y + 2 * z == 2)
    m.setObjective(2 * z, VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(14.0, abs=1e-6)
    assert m.ObjBound == pytest.approx(14.0, abs=1e-6)
    assert y.X == pytest.approx(-3.0) and z.X == pytest.approx(7.0)
    assert any(line.startswith("Answer check: MIP gap") for line in lines())


def test_an_unbounded_qp_called_optimal(logged):
    """max 3x - 12y^2, y + z >= 8, x free, 0 <= y <= 10, z >= -3: x grows
    without limit at y = 0, z = 8."""
    m, lines = logged
    x, y, z = m.addVar(lb=-INF), m.addVar(ub=10), m.addVar(lb=-3)
    m.addConstr(y + z >= 8)
    m.setObjective(3 * x - 12 * y * y, VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == VRX.UNBOUNDED
    assert any(line.startswith("Interior point: unbounded; the direction and a point hold") for line in lines())
    # the ray: x grows, y stays (its bounds), z does not fall (y + z >= 8)
    dx, dy, dz = x.UnbdRay, y.UnbdRay, z.UnbdRay
    assert dx == pytest.approx(1.0) and dy == 0.0 and dz >= 0.0


def test_a_bounded_qp_called_unbounded(logged):
    """min 0.5 (x + y)^2 - 4.99x - 3.52y + 3, x, y >= 0: -9.45005 at (4.99, 0)."""
    m, _ = logged
    x, y = m.addVar(), m.addVar()
    m.setObjective(0.5 * (x + y) * (x + y) - 4.99 * x - 3.52 * y + 3)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(-9.45005, abs=1e-5)
    assert [x.X, y.X] == pytest.approx([4.99, 0.0], abs=5e-3)
