"""Fixtures shared by the library tests: a started environment, freed after
the test (files that need a model build it on this environment), and the
interior-point method's runs made to fail and its problems handed on, so
that the paths integer and multi-objective problems take answer them (test
builds only)."""
import ctypes

import pytest

from storelib import lib, new_env


@pytest.fixture
def env():
    e = new_env()
    yield e
    lib.VRXfreeenv(e)


@pytest.fixture
def interior_fails():
    # the method's runs stall, and the problem goes on to the paths integer
    # and multi-objective problems take
    from vrxlib import lib as hooks
    hooks.vrx_interior_fail_test.argtypes = [ctypes.c_int]
    hooks.vrx_interior_handover_test.argtypes = [ctypes.c_int]
    hooks.vrx_interior_fail_test(1 << 30)
    hooks.vrx_interior_handover_test(1)
    yield
    hooks.vrx_interior_fail_test(0)
    hooks.vrx_interior_handover_test(0)
