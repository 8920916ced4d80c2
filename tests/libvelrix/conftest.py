"""Fixtures shared by the library tests: a started environment, freed after
the test.  Files that need a model build it on this environment."""
import pytest

from storelib import lib, new_env


@pytest.fixture
def env():
    e = new_env()
    yield e
    lib.VRXfreeenv(e)
