import ctypes

import pytest
import vivazade as vz

from solvermodel import SolverModel


@pytest.fixture(autouse=True)
def no_default_env(monkeypatch):
    """Every test starts and ends without a default environment."""
    monkeypatch.delenv("VIVAZADE_ALLOW_DEFAULTENV", raising=False)
    vz.disposeDefaultEnv()
    yield
    vz.disposeDefaultEnv()


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


@pytest.fixture
def solve(env):
    """solve(build, **params): a Model in `env` with the parameters set, built
    by build(model) and optimized; gives the model and what build returned."""
    def run(build, **params):
        m = vz.Model(env=env)
        for k, v in params.items():
            m.setParam(k, v)
        built = build(m)
        m.optimize()
        return m, built
    return run


@pytest.fixture
def adopted():
    """A Model adopting a solver model with x0..x2 and rows c0, c1 (the
    solver model is the Model's from then on)."""
    s = SolverModel(3, 2)
    m = vz.Model(cmodel=s.capsule)
    yield s, m
    m.dispose()
    s.ptr = None  # freed by the Model
    storelib_free_env(s)


def storelib_free_env(s):
    from solvermodel import lib
    lib.VRXfreeenv(s.env)


@pytest.fixture
def recording():
    """While the test runs, each HiGHS run records the options HiGHS held
    (test hook: storelib's vrx_highs_options_test)."""
    from storelib import lib
    from vrxlib import NO_HOOKS, TEST_HOOKS
    if not TEST_HOOKS:
        pytest.skip(NO_HOOKS)
    lib.vrx_highs_options_test(1, None, 0)
    yield
    lib.vrx_highs_options_test(0, None, 0)


@pytest.fixture
def refused_update():
    """refused_update(m): m.update() with the library's next update failing
    as out of memory (test hook vrx_update_fault_test); the VelrixError."""
    from solvermodel import lib
    hook = getattr(lib, "vrx_update_fault_test", None)
    if hook is None:
        pytest.skip("the library is not a test build (no vrx_update_fault_test)")
    hook.argtypes = [ctypes.c_int]
    hook.restype = None

    def run(m):
        hook(1)
        try:
            with pytest.raises(vz.VelrixError) as e:
                m.update()
        finally:
            hook(0)
        return e.value
    return run
