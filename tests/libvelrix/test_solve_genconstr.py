"""General constraints through the solve engine's text entry: every exact
kind is checked against the optimum found by enumerating all integer points
of a small box, under several objectives in both senses."""
import itertools
import math
import random

import pytest

from solve_text import INFEASIBLE, NOT_SUPPORTED, OPTIMAL, solve

# Each case: variable boxes (lo, hi, type), the "gen" lines, and the meaning
# of the constraints as a predicate on an integer point.
CASES = {
    # constant, a repeated operand
    "max": ([(-4, 4, "I"), (-2, 3, "I"), (-3, 1, "I")],
            "gen max 0 1.5 1 2 1\n",
            lambda x: x[0] == max(x[1], x[2], 1.5)),
    # no constant, the resultant among the operands: r >= x1
    "max_self": ([(-3, 3, "I"), (-2, 2, "I")],
                 "gen max 0 -inf 0 1\n",
                 lambda x: x[0] == max(x[0], x[1])),
    "max_no_operand": ([(-3, 3, "I")], "gen max 0 -2\n", lambda x: x[0] == -2),
    "min": ([(-4, 4, "I"), (-2, 3, "I"), (-3, 1, "I")],
            "gen min 0 0.5 2 1 2\n",
            lambda x: x[0] == min(x[1], x[2], 0.5)),
    "min_no_constant": ([(-4, 4, "I"), (-2, 3, "I"), (-3, 1, "I")],
                        "gen min 0 inf 1 2\n",
                        lambda x: x[0] == min(x[1], x[2])),
    # ABS, one per sign case of the argument
    "abs_mixed": ([(-1, 4, "I"), (-3, 2, "I")], "gen abs 0 1\n", lambda x: x[0] == abs(x[1])),
    "abs_positive": ([(-5, 5, "I"), (1, 3, "I")], "gen abs 0 1\n", lambda x: x[0] == abs(x[1])),
    "abs_negative": ([(-5, 5, "I"), (-3, -1, "I")], "gen abs 0 1\n", lambda x: x[0] == abs(x[1])),
    "abs_nonpositive": ([(-5, 5, "I"), (-2, 0, "I")], "gen abs 0 1\n", lambda x: x[0] == abs(x[1])),
    # AND / OR over continuous [0, 1] columns: binary by the constraint's meaning
    "and": ([(0, 1, "C"), (0, 1, "C"), (0, 1, "C"), (0, 1, "C")],
            "gen and 0 1 2 3 2\n",
            lambda x: x[0] == (x[1] and x[2] and x[3])),
    "or": ([(0, 1, "C"), (0, 1, "C"), (0, 1, "C")],
           "gen or 0 1 2\n",
           lambda x: x[0] == (x[1] or x[2])),
    "and_empty": ([(0, 1, "B")], "gen and 0\n", lambda x: x[0] == 1),
    "or_empty": ([(0, 1, "B")], "gen or 0\n", lambda x: x[0] == 0),
    # norms, with a repeated operand
    "norm0": ([(0, 4, "I"), (-2, 1, "I"), (0, 2, "I"), (-1, 0, "I")],
              "gen norm 0 0 1 2 3 1\n",
              lambda x: x[0] == 2 * (x[1] != 0) + (x[2] != 0) + (x[3] != 0)),
    "norm1": ([(0, 12, "I"), (-2, 1, "I"), (0, 2, "I"), (-1, 0, "I")],
              "gen norm 0 1 1 2 3 1\n",
              lambda x: x[0] == 2 * abs(x[1]) + abs(x[2]) + abs(x[3])),
    "norm_inf": ([(0, 5, "I"), (-3, 1, "I"), (0, 2, "I"), (-1, 0, "I")],
                 "gen norm 0 inf 1 2 3\n",
                 lambda x: x[0] == max(abs(x[1]), abs(x[2]), abs(x[3]))),
    "norm_empty": ([(-2, 2, "I")], "gen norm 0 1\n", lambda x: x[0] == 0),
    # indicator: both values, the three senses
    "ind_1_le": ([(0, 1, "B"), (-3, 3, "I"), (-2, 2, "I")],
                 "gen ind 0 1 < 1 1:1 2:2\n",
                 lambda x: not x[0] or x[1] + 2 * x[2] <= 1),
    "ind_0_ge": ([(0, 1, "B"), (-3, 3, "I"), (-2, 2, "I")],
                 "gen ind 0 0 > 2 1:1 2:-1\n",
                 lambda x: x[0] or x[1] - x[2] >= 2),
    "ind_1_eq": ([(0, 1, "B"), (-3, 3, "I"), (-2, 2, "I")],
                 "gen ind 0 1 = 1 1:1 2:1 1:1\n",  # a repeated term: 2 x1 + x2 = 1
                 lambda x: not x[0] or 2 * x[1] + x[2] == 1),
    "ind_0_eq": ([(0, 1, "B"), (-3, 3, "I"), (-2, 2, "I")],
                 "gen ind 0 0 = -1 1:1 2:-2\n",
                 lambda x: x[0] or x[1] - 2 * x[2] == -1),
    "ind_1_ge": ([(0, 1, "B"), (-3, 3, "I"), (-2, 2, "I")],
                 "gen ind 0 1 > 3 1:1 2:1\n",
                 lambda x: not x[0] or x[1] + x[2] >= 3),
    # the antecedent among the terms: z = 1 => x1 + 2 z <= 2
    "ind_self": ([(0, 1, "B"), (-3, 3, "I")],
                 "gen ind 0 1 < 2 1:1 0:2\n",
                 lambda x: not x[0] or x[1] + 2 * x[0] <= 2),
    # never satisfiable when active: fixes the antecedent to the other value
    "ind_empty_fails": ([(0, 1, "B"), (-2, 2, "I")], "gen ind 0 1 > 1\n",
                        lambda x: x[0] == 0),
    # always satisfied: no restriction
    "ind_always": ([(0, 1, "B"), (-2, 2, "I")], "gen ind 0 0 < 5 1:1\n", lambda x: True),
    # two general constraints sharing variables
    "max_and_abs": ([(-3, 3, "I"), (-3, 3, "I"), (0, 3, "I")],
                    "gen max 0 -inf 1\ngen abs 2 0\n",
                    lambda x: x[0] == x[1] and x[2] == abs(x[0])),
}


def model_text(boxes, gens, obj, sense):
    text = f"sense {sense}\n" + "set OutputFlag 0\n"
    for (lo, hi, t), c in zip(boxes, obj):
        text += f"var {lo} {hi} {c} {t}\n"
    return text + gens


def enumerate_best(boxes, pred, obj, sense):
    best = None
    for x in itertools.product(*[range(lo, hi + 1) for lo, hi, _ in boxes]):
        if pred(x):
            v = sum(c * xi for c, xi in zip(obj, x))
            if best is None or (v > best if sense == "max" else v < best):
                best = v
    return best


@pytest.mark.parametrize("name", sorted(CASES))
def test_exact_kinds_match_enumeration(name):
    boxes, gens, pred = CASES[name]
    rnd = random.Random(name)
    for trial in range(4):
        obj = [rnd.choice([-3, -2, -1, 1, 2, 3]) for _ in boxes]
        sense = "max" if trial % 2 else "min"
        best = enumerate_best(boxes, pred, obj, sense)
        r = solve(model_text(boxes, gens, obj, sense))
        assert r.code == 0, r.get("error")
        assert r.status == OPTIMAL
        assert r.ismip == 1
        assert r.objval == pytest.approx(best, abs=1e-6), (obj, sense)
        x = [round(v) for v in r.x]
        assert r.x == pytest.approx(x, abs=1e-6)
        assert pred(tuple(x)), (obj, sense, r.x)
        assert len(r.x) == len(boxes)  # helper columns never show


# HiGHS holds a MIP search's rows and integrality to IntFeasTol: neither an
# integer at a fraction within it nor a row missed by it may make an operand
# count as nonzero.  (IntFeasTol, Presolve)
TOLERANCES = [(1e-9, 1), (1e-5, 1), (1e-5, 0), (1e-3, 1), (1e-3, 0), (0.1, 1), (0.1, 0)]


@pytest.mark.parametrize("tol, presolve", TOLERANCES)
def test_zero_norm_counts_whole_nonzeros_at_any_integrality_tolerance(tol, presolve):
    # min -x0 - 2 x1 + 3 x2 + x3, x0 = 2 [x1 != 0] + [x2 != 0] + [x3 != 0]:
    # -6 at (3, 1, 0, -1) by enumeration; counting x2 = 0 gives -7
    boxes, gens, pred = CASES["norm0"]
    obj = [-1, -2, 3, 1]
    assert enumerate_best(boxes, pred, obj, "min") == -6
    r = solve(model_text(boxes, gens, obj, "min") + f"set IntFeasTol {tol}\nset Presolve {presolve}\n")
    assert r.status == OPTIMAL and r.objval == pytest.approx(-6.0, abs=1e-6)
    assert pred(tuple(round(v) for v in r.x))


@pytest.mark.parametrize("tol, presolve", TOLERANCES)
def test_zero_norm_of_continuous_zeros_is_zero(tol, presolve):
    # x1..x3 continuous in [0, 1] with x1 + x2 + x3 <= 0 are all zero: the
    # largest count is 0 (a count of 3 would take zeros for nonzeros)
    text = ("sense max\nset OutputFlag 0\nvar 0 3 1 I\n" + "var 0 1 0\n" * 3 +
            "row < 0 1:1 2:1 3:1\ngen norm 0 0 1 2 3\n")
    r = solve(text + f"set IntFeasTol {tol}\nset Presolve {presolve}\n")
    assert r.status == OPTIMAL and r.objval == pytest.approx(0.0, abs=1e-6)


def test_continuous_max_takes_the_largest_bound():
    """r = max(x0, x1, 2) with x0 in [-5, 3], x1 in [-4, 7]: maximizing r
    gives 7; minimizing r - x0 gives 0 at any x0 >= 2 >= x1 ... with x0 + x1
    pinned to 1, r = max(x0, 1 - x0, 2) is smallest (2) for x0 in [-1, 2]."""
    base = "var -inf inf {c}\nvar -5 3 0\nvar -4 7 0\ngen max 0 2 1 2\nset OutputFlag 0\n"
    r = solve("sense max\n" + base.format(c=1))
    assert r.status == OPTIMAL and r.objval == pytest.approx(7.0)
    assert r.x[2] == pytest.approx(7.0)
    r = solve(base.format(c=1) + "row = 1 1:1 2:1\n")
    assert r.objval == pytest.approx(2.0)
    assert -1 - 1e-6 <= r.x[1] <= 2 + 1e-6


def test_infeasible_combination_is_reported():
    # r = |x| with x in [-3, 3] and r <= -1
    r = solve("var -inf -1 0\nvar -3 3 0\ngen abs 0 1\nset OutputFlag 0\n")
    assert r.code == 0 and r.status == INFEASIBLE


# y = f(x) through (0,0), (1,1), (1,3), (3,5): a jump at 1, slopes 1 and 1;
# beyond the points it continues with slope 1 on both sides.
JUMP = "gen pwl 0 1 0:0 1:1 1:3 3:5\n"


@pytest.mark.parametrize("text, objval, x", [
    # maximize y on x <= 1: the upper value of the jump at 1
    ("sense max\nvar -2 5 0\nvar -inf inf 1\nrow < 1 0:1\n", 3.0, [1.0, 3.0]),
    # minimize y on x >= 1: the lower value of the jump
    ("var -2 5 0\nvar -inf inf 1\nrow > 1 0:1\n", 1.0, [1.0, 1.0]),
    # x left of the first point: f(-2) = -2
    ("var -2 5 0\nvar -inf inf 1\n", -2.0, [-2.0, -2.0]),
    # x right of the last point: f(5) = 5 + 2 = 7
    ("sense max\nvar -2 5 0\nvar -inf inf 1\n", 7.0, [5.0, 7.0]),
    # on a segment: x = 2 gives 4
    ("var -2 5 0\nvar -inf inf 1\nrow = 2 0:1\n", 4.0, [2.0, 4.0]),
    # minimize y - 3x: f(x) - 3x is smallest at the right end: 7 - 15
    ("var -2 5 -3\nvar -inf inf 1\n", -8.0, [5.0, 7.0]),
])
def test_pwl_constraint_with_jump_and_outside_points(text, objval, x):
    r = solve(text + JUMP + "set OutputFlag 0\n")
    assert r.code == 0, r.get("error")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(objval, abs=1e-6)
    assert r.x == pytest.approx(x, abs=1e-6)


def test_pwl_with_integer_x_matches_enumeration():
    """y = f(x) with x integer in [-3, 6] and a non-convex f; minimize and
    maximize c x + y, checked against every x."""
    pts = [(-1, 2), (0, -1), (2, 3), (2, 0), (4, 1)]
    f_vals = {}
    for xv in range(-3, 7):
        vals = []
        for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
            if x0 < xv < x1:
                vals.append(y0 + (y1 - y0) * (xv - x0) / (x1 - x0))
        vals += [py for px, py in pts if px == xv]
        if xv < -1:
            vals.append(2 + (-3) * (xv + 1))
        if xv > 4:
            vals.append(1 + 0.5 * (xv - 4))
        f_vals[xv] = vals
    gen = "gen pwl 0 1 " + " ".join(f"{a}:{b}" for a, b in pts) + "\n"
    for c in (-2, -0.5, 0, 1, 3):
        for sense in ("min", "max"):
            best = [c * xv + y for xv, ys in f_vals.items() for y in ys]
            best = max(best) if sense == "max" else min(best)
            r = solve(f"sense {sense}\nvar -3 6 {c} I\nvar -inf inf 1\n" + gen + "set OutputFlag 0\n")
            assert r.status == OPTIMAL
            assert r.objval == pytest.approx(best, abs=1e-6), (c, sense)


# --- function constraints -------------------------------------------------

FUNCS = [
    # kind line, x range, f
    ("exp 0 1", (-1.0, 2.0), math.exp),
    ("expa 0 1 2", (-1.0, 3.0), lambda v: 2.0 ** v),
    ("log 0 1", (0.5, 4.0), math.log),
    ("loga 0 1 10", (1.0, 50.0), math.log10),
    ("pow 0 1 2", (-2.0, 3.0), lambda v: v * v),
    ("pow 0 1 0.5", (0.0, 4.0), math.sqrt),
    ("pow 0 1 -1", (0.5, 3.0), lambda v: 1.0 / v),
    ("sin 0 1", (-2.0, 3.0), math.sin),
    ("cos 0 1", (-1.0, 4.0), math.cos),
    ("tan 0 1", (-1.2, 1.2), math.tan),
    ("logistic 0 1", (-4.0, 4.0), lambda v: 1.0 / (1.0 + math.exp(-v))),
    ("poly 0 1 1 -2 0 3", (-2.0, 2.0), lambda v: v ** 3 - 2 * v * v + 3),
]


def function_model(line, rng, at, extra=""):
    lo, hi = rng
    return (f"var {lo} {hi} 0\nvar -inf inf 1\nrow = {at!r} 0:1\ngen {line}{extra}\n"
            "set OutputFlag 0\n")


@pytest.mark.parametrize("line, rng, f", FUNCS)
@pytest.mark.parametrize("pieces", [2, 5])
def test_equal_pieces_put_the_solution_on_the_chord(line, rng, f, pieces):
    lo, hi = rng
    width = (hi - lo) / pieces
    for frac in (0.3, 0.77, 1.5, pieces - 0.6):
        at = lo + frac * width
        k = min(int(frac), pieces - 1)
        a, b = lo + k * width, lo + (k + 1) * width
        chord = f(a) + (f(b) - f(a)) * (at - a) / (b - a)
        r = solve(function_model(line, rng, at, f" FuncPieces={pieces}"))
        assert r.code == 0, r.get("error")
        assert r.status == OPTIMAL
        assert r.x[1] == pytest.approx(chord, abs=1e-6), at


@pytest.mark.parametrize("line, rng, f", FUNCS)
@pytest.mark.parametrize("mode, err", [(0, 1e-3), (-1, 1e-2), (-2, 1e-3)])
def test_error_target_holds_against_the_true_function(line, rng, f, mode, err):
    lo, hi = rng
    ats = [lo + (hi - lo) * t for t in (0.0, 0.013, 0.21, 0.333, 0.5, 0.618, 0.9, 0.987, 1.0)]
    # one model: a copy of x, y and the constraint per point
    text = "set OutputFlag 0\n" + f"set FuncPieces {mode}\nset FuncPieceError {err}\n"
    name, *args = line.split()
    for i, at in enumerate(ats):
        text += f"var {lo} {hi} 0\nvar -inf inf {(-1) ** i}\nrow = {at!r} {2 * i}:1\n"
        rest = " ".join(args[2:])
        text += f"gen {name} {2 * i} {2 * i + 1} {rest}\n"
    r = solve(text)
    assert r.code == 0, r.get("error")
    assert r.status == OPTIMAL
    for i, at in enumerate(ats):
        # relative errors are held down to |f| = 1e-4; 1e-6 for the solver's
        # own tolerances where the function is steep
        bound = err * max(abs(f(at)), 1e-4) if mode == -2 else err
        assert abs(r.x[2 * i + 1] - f(at)) <= bound + 1e-6, at


@pytest.mark.parametrize("line, rng, f", FUNCS)
@pytest.mark.parametrize("ratio", [0, 1])
def test_piece_ratio_gives_under_and_over_estimates(line, rng, f, ratio):
    lo, hi = rng
    for t in (0.1, 0.45, 0.8):
        at = lo + (hi - lo) * t
        r = solve(function_model(line, rng, at, f" FuncPieces=3 FuncPieceRatio={ratio}"))
        assert r.status == OPTIMAL
        y = r.x[1]
        if ratio == 0:
            assert y <= f(at) + 1e-7
        else:
            assert y >= f(at) - 1e-7


def test_piece_length_and_constraint_settings_override_parameters():
    # FuncPieces 1 with length 0.5 on [0, 2]: breakpoints 0, 0.5, 1, 1.5, 2
    chord = lambda a, b, v: math.exp(a) + (math.exp(b) - math.exp(a)) * (v - a) / (b - a)
    r = solve(function_model("exp 0 1", (0.0, 2.0), 0.7, " FuncPieces=1 FuncPieceLength=0.5"))
    assert r.x[1] == pytest.approx(chord(0.5, 1.0, 0.7), abs=1e-6)
    # the parameter asks for 2 pieces; the constraint's own setting (4) wins
    r = solve("set FuncPieces 2\n" + function_model("exp 0 1", (0.0, 2.0), 0.7, " FuncPieces=4"))
    assert r.x[1] == pytest.approx(chord(0.5, 1.0, 0.7), abs=1e-6)
    # without one the parameter holds
    r = solve("set FuncPieces 2\n" + function_model("exp 0 1", (0.0, 2.0), 0.7))
    assert r.x[1] == pytest.approx(chord(0.0, 1.0, 0.7), abs=1e-6)


def test_norm2_within_the_error_bound():
    # r = ||(x0, x1)||_2 with x pinned to (3, -4) and to (1, 2)
    for a, b in ((3.0, -4.0), (1.0, 2.0), (0.0, 0.0)):
        r = solve(f"var 0 10 0\nvar -5 5 0\nvar -5 5 0\nrow = {a} 1:1\nrow = {b} 2:1\n"
                  "gen norm 0 2 1 2\nset OutputFlag 0\n")
        assert r.status == OPTIMAL
        assert r.x[0] == pytest.approx(math.hypot(a, b), abs=5e-3)


def test_residual_is_logged_after_the_solve():
    r = solve("var 0 2 0\nvar -inf inf 1\nrow = 0.7 0:1\ngen exp 0 1 FuncPieces=2 name=growth\n")
    lines = [l for l in r.log if "general constraint residual" in l]
    assert len(lines) == 1 and "'growth'" in lines[0]
    # chord error at 0.7 on [0, 1]
    expected = abs(1 + (math.e - 1) * 0.7 - math.exp(0.7))
    assert float(lines[0].split()[4]) == pytest.approx(expected, rel=1e-2)


# --- refusals ---------------------------------------------------------------

@pytest.mark.parametrize("text, words", [
    ("var -inf inf 0\nvar 0 inf 0\nvar 0 1 0\ngen max 0 -inf 1 2\n",
     ["general constraint 0", "variable 1", "upper bound"]),
    ("var -inf inf 0\nvar -inf 3 0\nvar 0 1 0\ngen min 0 inf 1 2\n",
     ["variable 1", "lower bound"]),
    ("var 0 inf 0\nvar -inf 2 0\ngen abs 0 1 name=mag\n",
     ["general constraint 'mag'", "variable 1", "lower bound"]),
    ("var 0 1 0 B\nvar 0 inf 0\ngen ind 0 1 < 3 1:2\n", ["variable 1", "upper bound"]),
    ("var 0 1 0 B\nvar 0 inf 0\ngen ind 0 1 > 3 1:-2\n", ["variable 1", "upper bound"]),
    ("var 0 5 0\nvar -inf inf 0\ngen pwl 0 1 1:1 2:2\ngen pwl 1 0 0:0 1:1\n",
     ["general constraint 1", "variable 1", "lower bound"]),
    ("var 0 5 0\nvar 0 5 0\ngen max 0 -inf\n", ["neither an operand nor a constant"]),
    ("var 0 5 0\nvar 0 5 0\ngen min 1 inf\n", ["neither an operand nor a constant"]),
    ("var -1 5 0\nvar -inf inf 0\ngen log 0 1\n", ["positive lower bound"]),
    ("var 0 5 0\nvar -inf inf 0\ngen loga 0 1 2\n", ["positive lower bound"]),
    ("var -1 5 0\nvar -inf inf 0\ngen pow 0 1 0.5\n", ["non-integer exponent"]),
    ("var 0 5 0\nvar -inf inf 0\ngen pow 0 1 -2\n", ["negative exponent"]),
    ("var 1 2 0\nvar -inf inf 0\ngen tan 0 1\n", ["pole"]),
    ("var -5 -4 0\nvar -inf inf 0\ngen tan 0 1\n", ["pole"]),
    ("var 0 2e6 0\nvar -inf inf 0\ngen exp 0 1\n", ["FuncMaxVal"]),
    ("var 0 20 0\nvar -inf inf 0\ngen exp 0 1\n", ["FuncMaxVal"]),
    ("var 0 inf 0\nvar -inf inf 0\ngen sin 0 1\n", ["variable 0", "upper bound"]),
    ("var 0 1 0\nvar -inf inf 0\ngen exp 0 1 FuncNonlinear=1\n", ["FuncNonlinear"]),
    ("set FuncNonlinear 1\nvar 0 1 0\nvar -inf inf 0\ngen exp 0 1\n", ["FuncNonlinear"]),
    ("var 0 1 0\nvar -inf inf 0\ngen exp -1 1\n", ["x variable was deleted"]),
    ("var 0 1 0\nvar -inf inf 0\ngen max -1 -inf 0\n", ["resultant variable was deleted"]),
    ("var 0 1 0\ngen ind -1 1 < 0 0:1\n", ["antecedent variable was deleted"]),
    ("var 0 1 0\nvar 0 1 0\ngen abs 0 -1\n", ["argument variable was deleted"]),
    ("var 0 1 0\nvar 0 2 0\ngen exp 0 1 FuncPieces=1 FuncPieceLength=1e-6\n", ["pieces"]),
])
def test_refusals_name_the_constraint_and_the_cause(text, words):
    r = solve(text + "set OutputFlag 0\n")
    assert r.code == NOT_SUPPORTED
    for w in words:
        assert w in r.error, r.error
    assert "x" not in r


def test_fixed_sign_needs_no_bounds_and_no_binary():
    # x >= 0 unbounded: |x| = x, a plain LP
    r = solve("var -inf inf 1\nvar 2 inf 1\ngen abs 0 1\nset OutputFlag 0\n")
    assert r.status == OPTIMAL and r.ismip == 0
    assert r.x == pytest.approx([2.0, 2.0])
    # 1-norm over non-negative and non-positive columns: a plain LP too
    r = solve("var -inf inf 1\nvar 1 inf 0\nvar -inf -2 0\ngen norm 0 1 1 2\nset OutputFlag 0\n")
    assert r.status == OPTIMAL and r.ismip == 0
    assert r.objval == pytest.approx(3.0)


def test_start_values_extend_to_the_helper_columns():
    """A hard 0-1 model whose only known solution is the given point, with
    general constraints on top whose helpers the start fixes: with no time
    for any search, the completed start is the answer."""
    from solve_text import TIME_LIMIT, market_split
    point = [(j * 7) % 3 % 2 for j in range(40)]
    text, a = market_split(feasible_point=point)
    # columns 40.. : r = max(x0..x4), t = |x5 - x6| through d, y = f(x7 + 2 x8)
    text += "var -inf inf 0\nvar -1 1 0\nvar -inf inf 0\nvar 0 3 0\nvar -inf inf 0\n"
    text += "row = 0 41:1 5:-1 6:1\nrow = 0 43:1 7:-1 8:-2\n"
    text += "gen max 40 -inf 0 1 2 3 4\ngen abs 42 41\ngen pwl 43 44 0:0 1:2 1:3 3:1\n"
    text += "gen norm 42 1 41\ngen and 0 0\n"
    d = point[5] - point[6]
    s = point[7] + 2 * point[8]
    f = {0: 0, 1: 2, 2: 2, 3: 1}[s]
    full = point + [max(point[:5]), d, abs(d), s, f]
    text += "".join(f"start {j} {v}\n" for j, v in enumerate(full))
    r = solve(text + "set TimeLimit 0\nset OutputFlag 0\n")
    assert r.status == TIME_LIMIT and r.solcount >= 1
    assert r.x == pytest.approx(full, abs=1e-6)


# max r, r = ||(x0, x1, x2, x5)||_2, with rows that put the vertices off
# the operands' breakpoints: refinement rounds, then a run with presolve off
# that checks the last round's presolved optimum.
NORM_ROUNDS = ("sense max\nvar -1.3 2.1 0\nvar -1.7 2.3 0\nvar -1.1 1.9 0\nvar 0 10 1\nvar -3 3 0.01 I\n"
               "var -2.2 2.9 0\n"
               "row = 1.3 0:1 1:1 2:1 4:0.37\nrow < 0.7 0:2 1:-1 5:0.3\nrow > -0.9 5:1 2:0.6 4:-0.2\n"
               "gen norm 3 2 0 1 2 5\n")


def keeps_the_norm_rounds(x):
    rows = [(x[0] + x[1] + x[2] + 0.37 * x[4], "=", 1.3), (2 * x[0] - x[1] + 0.3 * x[5], "<", 0.7),
            (x[5] + 0.6 * x[2] - 0.2 * x[4], ">", -0.9)]
    held = all({"=": abs(a - b) <= 1e-6, "<": a <= b + 1e-6, ">": a >= b - 1e-6}[s] for a, s, b in rows)
    norm = math.sqrt(x[0] ** 2 + x[1] ** 2 + x[2] ** 2 + x[5] ** 2)
    return held and abs(x[3] - norm) <= 1e-6 and abs(x[4] - round(x[4])) <= 1e-5


@pytest.mark.parametrize("limit, status", [("IterationLimit", 7), ("NodeLimit", 8)])
def test_a_limit_the_norm_rounds_reach_ends_with_its_status(limit, status):
    """Limits count over every round and every run of the rounds: one below
    what the whole solve spends ends it with the limit's status, never
    OPTIMAL past the limit (the run that checks the last round's optimum
    took the limits as the round had found them, and overran them)."""
    whole = solve(NORM_ROUNDS)
    assert whole.status == OPTIMAL
    spent = whole.itercount if limit == "IterationLimit" else whole.nodecount
    r = solve(NORM_ROUNDS + f"set {limit} {int(spent) - 1}\n")
    assert r.code == 0 and r.status == status
    if r.solcount:
        assert keeps_the_norm_rounds(r.x)


@pytest.mark.parametrize("param, status", [("SolutionLimit 1", 10), ("BestObjStop 4", 15)])
def test_a_stop_on_the_norm_rounds_solutions_counts_points_that_keep_the_norm(param, status):
    """A stop on the solutions counts the points that keep the norm, never
    a round's (a relaxation's, whose objective passes the problem's)."""
    r = solve(NORM_ROUNDS + f"set {param}\n")
    assert r.code == 0 and r.status == status and r.solcount >= 1
    assert keeps_the_norm_rounds(r.x)
    if status == 15:
        assert r.objval >= 4.0
