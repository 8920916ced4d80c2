import numpy as np
import pytest
import vivazade as vz


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


@pytest.fixture
def model(env):
    """A model of its own, disposed at the end."""
    made = []

    def make():
        m = vz.Model(env=env)
        made.append(m)
        return m
    yield make
    for m in made:
        m.dispose()


@pytest.fixture
def grid(model):
    """(model, MVar of shape (2, 3), its Vars in C order): variable i has
    bounds [i, 10 + i] and name v<i>, all placed by an update."""
    m = model()
    vs = [m.addVar(lb=i, ub=10 + i, name=f"v{i}") for i in range(6)]
    m.update()
    return m, vz.MVar.fromlist(vs).reshape(2, 3), vs

