import sys

import pytest
import vivazade


@pytest.fixture(autouse=True)
def no_default_env(monkeypatch):
    """Every test starts and ends without a default environment."""
    monkeypatch.delenv("VIVAZADE_ALLOW_DEFAULTENV", raising=False)
    vivazade.disposeDefaultEnv()
    yield
    vivazade.velrix._velrix__interactive = False
    vivazade.disposeDefaultEnv()


@pytest.fixture
def env():
    e = vivazade.Env()
    yield e
    e.dispose()


class StandInModel:
    """What the environment code needs of a model: its solver handle, its
    own environment and close()."""

    def __init__(self):
        self._cmodel = object()
        self._env = vivazade.Env()
        self.closed = 0

    def close(self):
        self.closed += 1
        self._cmodel = None


@pytest.fixture
def main_models(monkeypatch):
    """Two models bound in the main script under three names (b twice)."""
    monkeypatch.setattr(vivazade, "Model", StandInModel, raising=False)
    main = sys.modules["__main__"]
    a, b = StandInModel(), StandInModel()
    for name, model in (("zz_model_a", a), ("zz_model_b", b), ("zz_model_b2", b)):
        monkeypatch.setattr(main, name, model, raising=False)
    yield a, b
    for m in (a, b):
        m._env.dispose()
