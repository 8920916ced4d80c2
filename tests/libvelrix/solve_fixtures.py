"""Fixtures for tests that solve: an environment with output off and a model
on it, both freed after the test.  Test files bring them in by importing
`env` and `model` from here (a file's own fixture of the same name wins over
the started-but-chatty `env` of conftest)."""
import pytest

from storelib import lib, new_env, new_model


@pytest.fixture
def env():
    e = new_env()
    assert lib.VRXsetintparam(e, b"OutputFlag", 0) == 0
    yield e
    lib.VRXfreeenv(e)


@pytest.fixture
def model(env):
    m = new_model(env)
    yield m
    lib.VRXfreemodel(m)
