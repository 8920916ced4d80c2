"""Unbounded continuous models whose ray the interior-point method makes
exact, or finds by its direction program where its own run gives none: the
status, the ray checked in exact arithmetic against the model as written,
no weaker path behind the method, and the limits read on the added run."""
import ctypes
from fractions import Fraction

import pytest

from solve_text import ITERATION_LIMIT, UNBOUNDED, solve
from vrxlib import NO_HOOKS, TEST_HOOKS, lib

INF = float("inf")
WORK_LIMIT = 16


class Model:
    """A small model: columns (lb, ub, obj), rows (sense, rhs, {j: v},
    {(i, j): v}) with quadratic terms v x_i x_j, and its sense."""

    def __init__(self, cols, rows, maximize):
        self.cols, self.rows, self.maximize = cols, rows, maximize

    def text(self):
        out = ["set OutputFlag 1", "set InfUnbdInfo 1"] + (["sense max"] if self.maximize else [])
        out += [f"var {lb} {ub} {c}" for lb, ub, c in self.cols]
        for sense, rhs, lin, quad in self.rows:
            terms = [f"{j}:{v}" for j, v in lin.items()] + [f"{i}:{j}:{v}" for (i, j), v in quad.items()]
            out.append(f"{'qrow' if quad else 'row'} {sense} {rhs} " + " ".join(terms))
        return "\n".join(out) + "\n"

    def check_ray(self, ray):
        """Whether ray is a direction of unboundedness, in exact arithmetic:
        the bounds' and rows' recession (a row's quadratic part at d at most
        zero, its linear part not growing where that part is zero; an
        equality's linear part at zero) and a strictly better objective."""
        d = [Fraction(v) for v in ray]
        assert any(d)
        for (lb, ub, _), v in zip(self.cols, d):
            assert lb == -INF or v >= 0
            assert ub == INF or v <= 0
        for sense, _, lin, quad in self.rows:
            lin_at = sum(Fraction(v) * d[j] for j, v in lin.items())
            quad_at = sum(Fraction(v) * d[i] * d[j] for (i, j), v in quad.items())
            if sense == "=":
                assert lin_at == 0 and quad_at == 0
                continue
            if sense == ">":
                lin_at, quad_at = -lin_at, -quad_at
            assert quad_at <= 0
            assert quad_at < 0 or lin_at <= 0
        slope = sum(Fraction(c) * v for (_, _, c), v in zip(self.cols, d))
        assert slope > 0 if self.maximize else slope < 0


# A cone |x3| <= x2 beside a convex row 12 (x1 + x2)^2 and a row that holds
# x2's square down: along the ray x0 the rows' curvature is exactly zero,
# while the method's direction has x2 and x3 off zero; held at zero by the
# convex rows, x2 (the cone's side) takes x3 (its square) with it.
CONE_SIDE_HELD = Model(
    [(-INF, INF, 3), (-INF, INF, 4), (0, INF, 0), (-INF, INF, 0)],
    [("<", 0, {}, {(3, 3): 1, (2, 2): -1}),
     ("<", 604.31, {3: 2.5}, {(1, 1): 12, (1, 2): 24, (2, 2): 12}),
     (">", 18.89, {0: 5.5, 1: -6}, {(2, 2): -1})],
    maximize=True)

# A rotated cone x0^2 + x2^2 + x3^2 <= x1 x7 with x7 bounded on both sides:
# the iterations go to and fro without progress, their direction off the
# cone by its squares, which a ray keeps at zero.
NO_PROGRESS_ROTATED = Model(
    [(-INF, INF, 0), (4.37, INF, 0), (-INF, INF, 5.37), (-INF, INF, 0), (-INF, INF, 2),
     (-9, INF, -7.63), (-INF, INF, 3.5), (1, 9.1, 3), (-INF, INF, -2), (-INF, INF, 0)],
    [("<", 0, {}, {(2, 2): 1, (0, 0): 1, (3, 3): 1, (1, 7): -1}),
     ("<", -77, {0: 6.1, 1: -4, 2: -7, 8: -8}, {}),
     ("<", 47.69, {0: -5, 1: 2, 3: 5, 5: -2, 8: 8.5, 9: -8}, {})],
    maximize=True)

# A rotated cone x3^2 <= x1 x2 whose side x2 a convex row holds: along a
# ray x2 stays, and so must x3, which the method's direction moves.
ROTATED_SIDE_HELD = Model(
    [(-INF, INF, 6), (4, INF, -4), (0, INF, -9), (-9, INF, 9)],
    [("<", 0, {}, {(3, 3): 1, (1, 2): -1}),
     ("<", 1624.44, {1: -2.75}, {(2, 2): 12})],
    maximize=True)

# A rotated cone x3^2 + x2^2 + x5^2 <= x1 x4 with x1 in [0, 5], beside a
# row with a concave square: no progress, and a ray along x4.
NO_PROGRESS_PRODUCT = Model(
    [(-INF, INF, 0), (0, 5, 8), (-INF, INF, 4.1), (-INF, INF, -6), (0, INF, -7), (-INF, INF, 0)],
    [("<", 0, {}, {(3, 3): 1, (2, 2): 1, (5, 5): 1, (1, 4): -1}),
     (">", 142.64, {0: 3.5, 1: 1, 2: 4, 3: -8, 4: -1}, {(5, 5): -4}),
     ("<", 6.3, {2: 8, 3: 5.9, 5: 6}, {}),
     (">", -58.79, {0: 6, 1: 4.9, 2: -3, 4: -4, 5: -8}, {})],
    maximize=False)

FIXTURES = {
    "cone-side-held": CONE_SIDE_HELD,
    "rotated-side-held": ROTATED_SIDE_HELD,
    "no-progress-rotated": NO_PROGRESS_ROTATED,
    "no-progress-product": NO_PROGRESS_PRODUCT,
}


def by_the_method(r):
    return not any("the other path follows" in line or line.startswith("Outer approximation") for line in r.log)


def solve_with_first_run_stuck(text):
    """The model solved with its first run of the method made to end as
    iterations without progress leave it, with no iterate to read."""
    lib.vrx_interior_fail_test.argtypes = [ctypes.c_int]
    lib.vrx_interior_fail_test(1)
    try:
        return solve(text)
    finally:
        lib.vrx_interior_fail_test(0)


@pytest.mark.parametrize("stuck", [False, pytest.param(True, marks=pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS))],
                         ids=["as-run", "first-run-stuck"])
@pytest.mark.parametrize("name", FIXTURES)
def test_the_method_answers_unbounded_with_an_exact_ray(name, stuck):
    # stuck: no direction from the run at all; the rows without the
    # objective have a point, and the direction program's optimum is the ray
    model = FIXTURES[name]
    r = solve_with_first_run_stuck(model.text()) if stuck else solve(model.text())
    assert r.status == UNBOUNDED
    assert by_the_method(r), r.log
    if stuck:
        assert any("unbounded: the direction program's ray" in line for line in r.log)
    model.check_ray(r.ray)


@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
@pytest.mark.parametrize("param", ["BarIterLimit", "IterationLimit", "WorkLimit"])
def test_the_direction_programs_run_reads_the_limits(param):
    # after the stuck run, the rows without the objective and then the
    # direction program's run, the last: a limit one iteration short of
    # them all ends that run
    text = CONE_SIDE_HELD.text()
    free = solve_with_first_run_stuck(text)
    assert free.status == UNBOUNDED
    short = free.bariter - 1
    r = solve_with_first_run_stuck(text + f"set {param} {short / 1000 if param == 'WorkLimit' else short}\n")
    assert r.status == (WORK_LIMIT if param == "WorkLimit" else ITERATION_LIMIT)
    assert r.bariter == short
    assert r.solcount == 0
    assert not any("unbounded" in line for line in r.log)
