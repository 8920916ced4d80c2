"""Models for the module's callback tests: small MIPs built through the
library and adopted by a Model, and small helpers."""
import ctypes

import pytest
import vivazade as vz

from solvermodel import SolverModel
from storelib import lib


def small_mip(sm):
    """max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer in [0, 10]:
    root relaxation (3, 1.5) with 21, optimum (4, 0) with 20."""
    for obj in (5.0, 4.0):
        assert lib.VRXaddvar(sm.ptr, 0, None, None, obj, 0.0, 10.0, b"I", None) == 0
    sm.add_row([(0, 6.0), (1, 4.0)], rhs=24.0)
    sm.add_row([(0, 1.0), (1, 2.0)], rhs=6.0)
    assert lib.VRXsetintattr(sm.ptr, b"ModelSense", -1) == 0
    env = lib.VRXgetenv(sm.ptr)
    assert lib.VRXsetintparam(env, b"OutputFlag", 0) == 0
    assert lib.VRXsetintparam(env, b"Presolve", 0) == 0
    sm.update()


@pytest.fixture
def mip():
    sm = SolverModel(0)
    small_mip(sm)
    m = vz.Model(cmodel=sm.capsule)
    yield m
    m.dispose()
    lib.VRXfreeenv(sm.env)


@pytest.fixture
def other():
    sm = SolverModel(2)
    m = vz.Model(cmodel=sm.capsule)
    yield m
    m.dispose()
    lib.VRXfreeenv(sm.env)


def expect_error(fn, code, text):
    with pytest.raises(vz.VelrixError) as e:
        fn()
    assert (e.value.errno, e.value.message) == (code, text)


def vz_ptr(model):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    return get(model._cmodel, None)


