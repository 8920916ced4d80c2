"""A MIP whose root relaxation is unbounded is answered UNBOUNDED, on every
path a search takes: plain, with threads, with a callback, as a priority
level.  HiGHS's search, its root LP not presolved a second time, branched on
such a MIP without end, finding a better point at every node.

The answer is shown by hand: a whole point that holds every row and bound,
and a direction of the relaxation that every row and bound lets it go along
while the objective falls.  A NodeLimit far beyond the few nodes the answer
takes stands in for a time limit: the endless search ends NODE_LIMIT."""
from fractions import Fraction

import pytest

from cblib import Recorder
from solve_text import NODE_LIMIT, UNBOUNDED, solve

# min -x0 + x1 - 4x2 + 5x3 - 4x4 + 5x5 - 5x6 - 5x7 + 4x8, x0 x1 x3 x8 integer
COST = [-1, 1, -4, 5, -4, 5, -5, -5, 4]
INF = float("inf")
BOUNDS = [(-1, 4), (0, 4), (-INF, 5), (-INF, 0), (-INF, 2), (0, 3), (-4, -2), (-INF, 7), (-INF, INF)]
INTEGER = [0, 1, 3, 8]
ROWS = [  # (terms, upper side)
    ({0: -3, 1: -1, 3: -2, 5: -2, 7: -2, 8: 2}, -1),
    ({1: 4, 2: 2, 3: -3, 5: -2, 7: -1, 8: 1}, 28),
    ({1: 2, 2: 1, 5: -4, 6: -1, 8: -2}, 6),
]
POINT = [0, 0, 0, 0, 0, 0, -2, 0, -1]
DIRECTION = [0, 0, -2, -1, 0, 0, 0, 0, -1]


def text():
    kind = ["I" if j in INTEGER else "C" for j in range(len(COST))]
    t = "".join(f"var {lo} {up} {c} {k}\n" for (lo, up), c, k in zip(BOUNDS, COST, kind))
    return t + "".join("row < %d %s\n" % (side, " ".join(f"{j}:{a}" for j, a in terms.items()))
                       for terms, side in ROWS)


def test_the_model_is_unbounded():
    """POINT + t * DIRECTION holds for every t >= 0 whole, and its objective
    falls by one per step."""
    assert all(POINT[j] == int(POINT[j]) and DIRECTION[j] == int(DIRECTION[j]) for j in INTEGER)
    for j, (lo, up) in enumerate(BOUNDS):
        assert lo <= POINT[j] <= up
        assert (DIRECTION[j] >= 0 or lo == -INF) and (DIRECTION[j] <= 0 or up == INF)
    for terms, side in ROWS:
        assert sum(Fraction(a) * POINT[j] for j, a in terms.items()) <= side
        assert sum(Fraction(a) * DIRECTION[j] for j, a in terms.items()) <= 0
    assert sum(c * d for c, d in zip(COST, DIRECTION)) == -1


def with_callback(m):
    # a callback that looks at every event and changes nothing
    with_callback.recorder = Recorder(m, lambda where, cbdata: None)


@pytest.mark.parametrize("extra, started", [
    ("", None),
    ("set Threads 4\n", None),
    ("", with_callback),
    # the second level: min x1 first (0 at POINT), then the cost
    (f"objn 2 1 0 0 0 1:1\nobjn 1 1 0 0 0 {' '.join(f'{j}:{c}' for j, c in enumerate(COST))}\n", None),
], ids=["plain", "threads", "callback", "priority level"])
def test_an_unbounded_relaxation_ends_unbounded(extra, started):
    r = solve(text() + extra + "set NodeLimit 100000\n", started=started)
    assert r.code == 0
    assert r.status == UNBOUNDED, r.status
    assert r.status != NODE_LIMIT
