import ctypes
import os

import pytest
import vivazade as vz

LIBS = os.path.join(os.path.dirname(vz.__file__), ".libs")
_lib = ctypes.CDLL(os.path.join(LIBS, "libvelrix110.so"))
_lib.VRXoptimize.argtypes = [ctypes.c_void_p]
_get = ctypes.pythonapi.PyCapsule_GetPointer
_get.restype = ctypes.c_void_p
_get.argtypes = [ctypes.py_object, ctypes.c_char_p]


def solve(m):
    """Solves the model through the library (the module-side optimize lands
    separately) and returns its objective value."""
    rc = _lib.VRXoptimize(_get(m._cmodel, None))
    assert rc == 0
    return m.ObjVal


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
