import pytest
import vivazade as vz
from vivazade import VRX


@pytest.fixture(autouse=True)
def no_default_env():
    vz.disposeDefaultEnv()
    yield
    vz.disposeDefaultEnv()


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


@pytest.fixture
def model(env):
    m = vz.Model("m", env=env)
    yield m
    m.dispose()


@pytest.fixture
def lp(model):
    # max 3x + 2y  s.t. c0: x + y <= 4, c1: x + 3y <= 6, x <= 3: x = 3, y = 1, 11.
    x = model.addVar(name="x", ub=3)
    y = model.addVar(name="y")
    model.addConstr(x + y <= 4, name="c0")
    model.addConstr(x + 3 * y <= 6, name="c1")
    model.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
    model.update()
    return model


@pytest.fixture
def printed(capsys):
    """Turns the model's log to the console and gives a reader of the lines
    written since the last read."""
    def start(m):
        m.setParam("OutputFlag", 1)
        capsys.readouterr()

    def lines():
        return capsys.readouterr().out.split("\n")[:-1]

    lines.start = start
    return lines


class Recorder(vz.Model):
    """A Model whose message keeps every line it is given."""

    def message(self, msg):
        self._lines.append(msg)


@pytest.fixture
def recorder(env):
    m = Recorder("rec", env=env)
    m._lines = []
    yield m
    m.dispose()
