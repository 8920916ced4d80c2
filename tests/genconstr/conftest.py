import pytest
import vivazade as vz

from gclib import make_model


@pytest.fixture(autouse=True)
def no_default_env():
    vz.disposeDefaultEnv()
    yield
    vz.disposeDefaultEnv()


@pytest.fixture
def m():
    """x, y, z in [-10, 10] and binaries b, c, placed by an update."""
    e, model = make_model()
    for n in "xyz":
        model.addVar(lb=-10, ub=10, name=n)
    for n in "bc":
        model.addVar(vtype="B", name=n)
    model.update()
    yield model
    model.dispose()
    e.dispose()


@pytest.fixture
def other():
    e, model = make_model()
    model.addVar(name="o")
    model.update()
    yield model
    model.dispose()
    e.dispose()

