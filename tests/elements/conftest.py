import pytest

from solvermodel import SolverModel


@pytest.fixture
def sm():
    """A solver model with variables x0..x2 (bounds [0, 10]) and rows c0, c1."""
    s = SolverModel(3, 2)
    yield s
    s.free()
