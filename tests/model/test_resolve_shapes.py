"""Re-solves after columns and rows are added or removed (column generation,
cutting planes, a row or column dropped), and after coefficients and types
change: the model keeps its HiGHS instance and hands it only what changed.
Every re-solve is checked against the true optimum, found by enumerating
the vertices (an LP) or the integer points (a pure-integer MIP) of the same
data in exact arithmetic."""
import pytest
import vivazade as vz
from exact_twin import base


# Each change after a first solve; the model is then solved again and
# checked against the enumerated optimum of its data.
CHANGES = {
    "row appended": lambda t: t.add_row({0: 1, 1: -1, 2: 1}, "<", 3),
    "rows appended": lambda t: (t.add_row({0: 1, 2: 1}, "<", 4), t.add_row({1: 2, 2: -1}, ">", 1)),
    "equality row appended": lambda t: t.add_row({0: 1, 2: 1}, "=", 3),
    "row cutting off everything appended": lambda t: t.add_row({0: 1, 1: 1, 2: 1}, ">", 20),
    "column appended": lambda t: t.add_col(5, 3, [(0, 1), (3, 1)]),
    "columns appended": lambda t: (t.add_col(5, 3, [(0, 1), (3, 1)]), t.add_col(1, 2, [(1, 2), (2, 1)])),
    "column in no row appended": lambda t: t.add_col(1, 2),
    "column and a row with it appended": lambda t: (t.add_col(6, 3, [(0, 2)]), t.add_row({3: 1, 1: 1}, "<", 2)),
    "first row removed": lambda t: t.remove_row(0),
    "middle row removed": lambda t: t.remove_row(2),
    "last row removed": lambda t: t.remove_row(3),
    "two rows removed": lambda t: (t.remove_row(0), t.remove_row(1)),
    "first column removed": lambda t: t.remove_col(0),
    "middle column removed": lambda t: t.remove_col(1),
    "row removed, column appended": lambda t: (t.remove_row(1), t.add_col(5, 3, [(0, 1), (2, 1)])),
    "column removed, row appended": lambda t: (t.remove_col(2), t.add_row({0: 1, 1: 1}, "<", 3)),
    "row and column removed": lambda t: (t.remove_row(0), t.remove_col(0)),
    "row removed, another changed": lambda t: (t.remove_row(0), t.set_rhs(0, 5)),
    "coefficient added": lambda t: t.set_coef(1, 2, 1),
    "coefficient removed": lambda t: t.set_coef(0, 1, 0),
    "coefficient changed and a row appended": lambda t: (t.set_coef(2, 0, 1), t.add_row({1: 1}, "<", 1)),
    "bound changed and a column appended": lambda t: (t.set_ub(2, 1), t.add_col(2, 4, [(2, 1)])),
}


@pytest.mark.parametrize("integer", [False, True], ids=["LP", "MIP"])
@pytest.mark.parametrize("change", list(CHANGES))
def test_resolve_after_a_change_of_shape_reaches_the_true_optimum(env, change, integer):
    t = base(env, integer)
    t.check()
    CHANGES[change](t)
    t.check()


def test_an_lp_made_integer_reaches_the_integer_optimum(env):
    t = base(env)
    t.check()
    t.make_integer()
    t.check()
    assert t.m.IsMIP == 1


@pytest.mark.parametrize("integer", [False, True], ids=["LP", "MIP"])
def test_column_generation_and_cuts_round_by_round(env, integer):
    """Rounds of a column generation and then of cutting planes on one
    model: each re-solve starts from what the one before left."""
    t = base(env, integer)
    t.check()
    for obj, ub, coefs in [(5, 2, [(0, 1), (3, 2)]), (4, 3, [(1, 1), (2, 1)]), (7, 1, [(0, 3)])]:
        t.add_col(obj, ub, coefs)
        t.check()
    for coefs, rhs in [({0: 1, 3: 1}, 3), ({2: 1, 4: 1, 5: 1}, 3), ({0: 1, 1: 1, 2: 1, 3: 1}, 5)]:
        t.add_row(coefs, "<", rhs)
        t.check()
    t.remove_row(4)
    t.check()
    t.remove_col(3)
    t.check()


def range_rows(m):
    """max x + y, 1 <= x + 2y <= 4, x, y <= 3: optimum 3.5 at (3, 0.5)."""
    x, y = m.addVar(ub=3, obj=1, name="x"), m.addVar(ub=3, obj=1, name="y")
    m.ModelSense = -1
    m.addRange(x + 2 * y, 1, 4, name="r0")
    return 3.5


def semicontinuous(m):
    """max 2x + y, x + y <= 5, x in {0} or [2, 4], y <= 4: optimum 9 at
    (4, 1).  The semi-continuous column brings rows of its own after the
    model's rows."""
    x = m.addVar(lb=2, ub=4, obj=2, vtype="S", name="x")
    y = m.addVar(ub=4, obj=1, name="y")
    m.ModelSense = -1
    m.addConstr(x + y <= 5, name="r0")
    return 9.0


def var_named(m, name):
    return m.getVarByName(name)


# Rounds of changes, each with its optimum worked out by hand.
ROUNDS = {
    range_rows: [
        # 0 <= x - y <= 1 with x + 2y <= 4: (2, 1)
        (lambda m: m.addRange(var_named(m, "x") - var_named(m, "y"), 0, 1, name="r1"), 3.0),
        # the first range gone: x = y = 3 keeps x - y within [0, 1]
        (lambda m: m.remove(m.getConstrByName("r0")), 6.0),
        # a new column z <= 2 of cost 1 in the remaining range row: x - y - z in [0, 1], x = y = 3, z = 0
        (lambda m: m.addVar(ub=2, obj=1, column=vz.Column([-1.0], [m.getConstrByName("r1")])), 6.0),
    ],
    semicontinuous: [
        # x <= 1.5 leaves x = 0 only: y = 4
        (lambda m: m.addConstr(var_named(m, "x") <= 1.5, name="r1"), 4.0),
        # the row gone: back to (4, 1)
        (lambda m: m.remove(m.getConstrByName("r1")), 9.0),
        # a column w <= 1 of cost 3 in r0: x + y + w <= 5, (4, 0, 1)
        (lambda m: m.addVar(ub=1, obj=3, column=vz.Column([1.0], [m.getConstrByName("r0")])), 11.0),
    ],
}


@pytest.mark.parametrize("build", list(ROUNDS), ids=lambda f: f.__name__)
def test_rows_of_other_kinds_change_shape_round_by_round(env, build):
    m = vz.Model(env=env)
    first = build(m)
    m.optimize()
    assert m.ObjVal == pytest.approx(first, abs=1e-9)
    for change, optimum in ROUNDS[build]:
        change(m)
        m.optimize()
        assert m.Status == 2
        assert m.ObjVal == pytest.approx(optimum, abs=1e-9)
