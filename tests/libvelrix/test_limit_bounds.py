"""A bound reported at a limit holds: no point of the model beats it.

At NODE_LIMIT, ITERATION_LIMIT and the other limits HiGHS's search hands
back its bound as it stands.  Where that bound rests on nodes it pruned
without solving them, or on a problem whose objective has two or more
columns open on the side that improves it (HiGHS's conflict analysis has
pruned whole searches there), it is no evidence: the continuous
relaxation's bound takes its place, or none where the limits leave no
room to solve it.  The unproven-prunes fixture's optimum is worked out by exact
enumeration; the free integer model's bound is held against a whole point
of it, checked in exact fractions."""
from fractions import Fraction

import pytest

from solve_text import OPTIMAL, solve
from special_files import run_bounded
from test_unproven_prunes import INDEX_220

SUBOPTIMAL = 13


@pytest.mark.parametrize("limit", range(1, 200, 3))
def test_a_bound_at_a_node_limit_leaves_the_optimum_in(limit):
    """INDEX_220 maximized (optimum 15.75): HiGHS's search prunes nodes it
    could not solve, and its bound at NodeLimit 150 was 12.75, at 180 5.75."""
    optimum = INDEX_220.optimum()
    r = solve(INDEX_220.text(f"set NodeLimit {limit}\n"))
    assert r.code == 0
    if r.status in (OPTIMAL, SUBOPTIMAL) or r.solcount > 0:
        assert r.objval <= optimum + 1e-6
    if r.objbound == r.objbound:  # NaN: none
        assert r.objbound >= optimum - 1e-6


# Seven integer columns, all free; the objective lies in the cone of the
# rows (the relaxation is bounded), and every column with a cost is open on
# the side it improves.  With presolve off HiGHS's bound at NodeLimit 1000
# was -115.04, above the point below (-115.06).
FREE_SEVEN = ("var -inf inf 0.0 I\nvar -inf inf 12.0 I\nvar -inf inf 13.0 I\nvar -inf inf -1.0 I\n"
              "var -inf inf 0.0 I\nvar -inf inf -0.62 I\nvar -inf inf -2.8 I\n"
              "row < 12.58 5:2.0 3:1.0\nrow = 8.25 2:-4.0 0:-5.0 6:-1.65\n"
              "row < -28.94 2:2.0 5:-1.38 6:2.8\nrow > -44.05 2:5.0 1:4.0\n")
FREE_SEVEN_POINT = [508, 989, -800, 686, 0, -337, 395]


def exact_objective(text, x):
    """The objective at the whole point x, reckoned in exact fractions of
    the decimals written, after checking that x holds every row exactly."""
    lines = text.splitlines()
    for line in lines:
        if line.startswith("row"):
            _, sense, rhs, *terms = line.split()
            act = sum(Fraction(t.split(":")[1]) * x[int(t.split(":")[0])] for t in terms)
            assert {"<": act <= Fraction(rhs), ">": act >= Fraction(rhs), "=": act == Fraction(rhs)}[sense]
    return sum(Fraction(line.split()[3]) * v for line, v in zip((l for l in lines if l.startswith("var")), x))


def test_the_free_seven_point_holds():
    assert exact_objective(FREE_SEVEN, FREE_SEVEN_POINT) == Fraction("-115.06")


@pytest.mark.parametrize("limit", ["NodeLimit 1000", "NodeLimit 30", "IterationLimit 1000"])
def test_a_bound_at_a_limit_of_a_free_integer_model_holds(limit):
    point = float(exact_objective(FREE_SEVEN, FREE_SEVEN_POINT))
    got = run_bounded(f"from solve_text import solve\nr = solve({FREE_SEVEN!r} + 'set Presolve 0\\nset {limit}\\n')\n"
                      "print(json.dumps([r.code, r.objbound]))", timeout=300)
    assert isinstance(got, list), got
    code, bound = got
    assert code == 0
    if bound == bound:  # NaN: none
        assert bound <= point + 1e-6
