"""feasRelaxS and feasRelax: argument checks, the penalty arrays the library
receives (seen through the relaxed optimum), the rebuilt registry."""
import pytest
import vivazade as vz

from filemodels import KNAPSACK, SHORT, from_lp, optimize

VRX = vz.VRX


@pytest.fixture
def short(tmp_path, env):
    m = from_lp(tmp_path, SHORT, env)
    yield m
    m.dispose()


# x + y >= 10 with x <= 3, y <= 4, everything at penalty 1: the shortfall 3
# taken on the row or on the upper bounds.  With the minimum kept and the
# objective min x + y restored: 7 where the row may give, else 10.
@pytest.mark.parametrize("vrelax,crelax,after", [
    (False, True, 7.0),
    (True, False, 10.0),
    (True, True, 7.0),
])
def test_feasrelaxs_linear_minimum(short, vrelax, crelax, after):
    assert short.feasRelaxS(0, True, vrelax, crelax) == pytest.approx(3.0)
    assert optimize(short) == pytest.approx(after)


def test_cardinality_penalty_goes_through_indicators(short):
    assert short.feasRelaxS(2, False, False, True) == 0.0
    assert short.NumGenConstrs == 1 and short.NumBinVars == 1
    assert len(short.getGenConstrs()) == short.NumGenConstrs
    assert optimize(short) == pytest.approx(1.0)    # one row violated


def test_cardinality_minimum_then_objective(short):
    # the row alone gives way (x + y >= 0 then): one violation, then min x + y
    assert short.feasRelaxS(2, True, False, True) == pytest.approx(1.0)
    assert optimize(short) == pytest.approx(0.0)


def test_cardinality_with_unbounded_violations_takes_the_big_m(short):
    # with their bounds free nothing limits how far x and y may move but
    # FeasRelaxBigM: one upper bound moves (y to 7 or x to 6)
    assert short.feasRelaxS(2, True, True, False) == pytest.approx(1.0)
    assert short.NumGenConstrs == 4
    assert [v.UB for v in short.getVars()[2:6]] == [1e6] * 4


def test_cardinality_with_unbounded_violations_and_no_big_m_is_refused(short):
    short.Params.FeasRelaxBigM = VRX.INFINITY
    with pytest.raises(vz.VelrixError, match="finite bound on the violation") as e:
        short.feasRelaxS(2, False, True, False)
    assert e.value.errno == VRX.ERROR_NOT_SUPPORTED
    assert short.NumVars == 2 and short.NumGenConstrs == 0
    assert short.feasRelaxS(0, True, True, False) == pytest.approx(3.0)


@pytest.mark.parametrize("vrelax,crelax,squared", [(False, True, 9.0), (True, False, 4.5)])
def test_quadratic_penalty_objective(short, vrelax, crelax, squared):
    assert short.feasRelaxS(1, False, vrelax, crelax) == 0.0
    assert optimize(short) == pytest.approx(squared)


def test_feasrelax_with_explicit_penalties(short):
    x, y = short.getVars()
    # only x's upper bound may move, at 2 per unit: x = 6
    assert short.feasRelax(0, True, [x], None, [2.0], None, None) == pytest.approx(6.0)


def test_feasrelax_row_penalty_and_last_duplicate_wins(short):
    need = short.getConstrs()[0]
    assert short.feasRelax(0, True, None, None, None, [need, need], [7.0, 5.0]) == \
        pytest.approx(15.0)


def test_feasrelax_listed_variables_without_penalties_relax_nothing(short):
    x, y = short.getVars()
    with pytest.raises(vz.VelrixError):
        short.feasRelax(0, True, [x, y], None, None, None, None)   # still infeasible


def test_registry_is_rebuilt_with_new_handles(short):
    old = short.getVars()
    short.feasRelaxS(0, False, False, True)
    new = short.getVars()
    assert len(new) == short.NumVars > len(old)
    assert not any(n is o for n in new for o in old)
    assert [v.VarName for v in new[:2]] == ["x", "y"]
    assert old[0].index == 0      # kept its position, out of the registry


@pytest.mark.parametrize("call", [
    lambda m: m.feasRelaxS(0, False, False, False),
    lambda m: m.feasRelax(0, False, None, None, None, None, None),
    lambda m: m.feasRelax(0, False, [], [], [], [], []),
])
def test_nothing_to_relax_returns_integer_zero(short, call):
    assert call(short) == 0 and type(call(short)) is int
    assert short.NumVars == 2


@pytest.mark.parametrize("call,text", [
    (lambda m: m.feasRelaxS(3, False, True, True), "Invalid argument of relaxobjtype"),
    (lambda m: m.feasRelax(-1, False, m.getVars(), None, None, None, None),
     "Invalid argument of relaxobjtype"),
    (lambda m: m.feasRelax(0, False, None, [1.0], None, None, None),
     "Length of penalty list differs from length of variable list"),
    (lambda m: m.feasRelax(0, False, m.getVars(), None, [1.0], None, None),
     "Length of penalty list differs from length of variable list"),
    (lambda m: m.feasRelax(0, False, None, None, None, m.getConstrs(), []),
     "Length of penalty list differs from length of constraint list"),
])
def test_argument_errors(short, call, text):
    with pytest.raises(vz.VelrixError, match=text) as e:
        call(short)
    assert e.value.errno == 0
    assert short.NumVars == 2


def test_elements_of_another_model_are_refused_before_the_call(tmp_path, env, short):
    other = from_lp(tmp_path, KNAPSACK, env, name="other.lp")
    vars_before = short.getVars()
    for call, text in (
            (lambda: short.feasRelax(0, False, other.getVars()[:1], [1.0], [1.0], None, None),
             "Variable not in model"),
            (lambda: short.feasRelax(0, False, None, None, None, other.getConstrs()[1:], [1.0]),
             "Constraint not in model")):
        with pytest.raises(vz.VelrixError, match=text) as e:
            call()
        assert e.value.errno == VRX.ERROR_NOT_IN_MODEL
    assert short.NumVars == 2 and short.getVars() == vars_before
    other.dispose()


def test_negative_penalty_is_refused_by_the_library(short):
    x, _ = short.getVars()
    with pytest.raises(vz.VelrixError) as e:
        short.feasRelax(0, False, [x], None, [-1.0], None, None)
    assert e.value.errno == VRX.ERROR_INVALID_ARGUMENT
    assert short.NumVars == 2 and len(short.getVars()) == 2


def test_disposed_model_fails_in_the_update(short):
    short.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        short.feasRelaxS(0, False, True, True)


def test_objtype_and_minrelax_are_converted_like_python_does(short):
    # 1.5 passes the range check and becomes 1 (squared); 7 counts as true
    assert short.feasRelaxS(1.5, False, False, True) == 0.0
    assert optimize(short) == pytest.approx(9.0)


def test_minrelax_is_taken_by_truth_value(short):
    assert short.feasRelaxS(0, 7, False, True) == pytest.approx(3.0)


def test_refused_penalty_conversion_changes_nothing(short):
    x, _ = short.getVars()
    with pytest.raises((TypeError, ValueError)):
        short.feasRelax(0, True, [x], ["many"], None, None, None)
    assert short.NumVars == 2 and short.getVars()[0] is x


def test_element_without_cindex_is_refused_before_the_call(short):
    with pytest.raises(AttributeError):
        short.feasRelax(0, True, [object()], [1.0], None, None, None)
    assert short.NumVars == 2
