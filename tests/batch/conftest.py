"""Batch jobs through the module: a private job store per test (batchlib's
`store`, which also waits until no worker of it runs) and an environment
that uses it."""
import pytest

from batchjobs import store_env
from batchlib import store  # noqa: F401


@pytest.fixture
def env(store):  # noqa: F811
    e = store_env(store)
    yield e
    e.dispose()
