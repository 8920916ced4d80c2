import pytest
import vivazade as vz


@pytest.fixture(autouse=True)
def no_default_env():
    vz.disposeDefaultEnv()
    yield
    vz.disposeDefaultEnv()


def _model(**params):
    p = {"OutputFlag": 0}
    p.update(params)
    e = vz.Env(params=p)
    return e, vz.Model(env=e)


@pytest.fixture
def m():
    e, model = _model()
    yield model
    model.dispose()
    e.dispose()


@pytest.fixture
def m0():
    """A model under UpdateMode 0."""
    e, model = _model(UpdateMode=0)
    yield model
    model.dispose()
    e.dispose()


@pytest.fixture
def other():
    e, model = _model()
    yield model
    model.dispose()
    e.dispose()
