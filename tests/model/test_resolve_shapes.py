"""Re-solves after columns and rows are added or removed (column generation,
cutting planes, a row or column dropped), and after coefficients and types
change: the model keeps its HiGHS instance and hands it only what changed.
Every re-solve is checked against the true optimum, found by enumerating
the vertices (an LP) or the integer points (a pure-integer MIP) of the same
data in exact arithmetic."""
import pytest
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
