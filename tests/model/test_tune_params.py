"""The Tune parameters: how many trials each parameter set gets, what the
tuning log shows, and what ranks the sets.  The log lines are counted, never
timed; the ranking by objective is checked on a model whose first solution
is worse than its optimum (worked out by enumeration)."""
import itertools

import pytest
import vivazade as vz
from vivazade import VRX

# the candidate settings a single model is tuned with (besides its own)
CANDIDATES = 6

WEIGHTS = [23, 31, 29, 44, 53, 38, 63, 85, 89, 82]
PROFITS = [92, 57, 49, 68, 60, 43, 67, 84, 87, 72]
CAPACITY = 165
OPTIMUM = max(sum(p for p, b in zip(PROFITS, pick) if b)
              for pick in itertools.product((0, 1), repeat=len(WEIGHTS))
              if sum(w for w, b in zip(WEIGHTS, pick) if b) <= CAPACITY)


def knapsack(env):
    m = vz.Model(env=env)
    x = m.addVars(len(WEIGHTS), vtype=VRX.BINARY)
    m.addConstr(vz.quicksum(WEIGHTS[i] * x[i] for i in x) <= CAPACITY)
    m.setObjective(vz.quicksum(PROFITS[i] * x[i] for i in x), VRX.MAXIMIZE)
    return m


@pytest.fixture
def logged(tmp_path):
    """An environment logging to a file only; gives (env, read lines)."""
    path = tmp_path / "tune.log"
    env = vz.Env(params={"LogToConsole": 0, "LogFile": str(path), "TuneTimeLimit": 1e6,
                         "TuneTargetTime": 0})
    yield env, lambda: path.read_text().splitlines()
    env.dispose()


@pytest.mark.parametrize("output, trials, trial_lines, solve_logs", [
    (0, 1, 0, False),
    (1, 1, 0, False),
    (2, 1, 1 + CANDIDATES, False),
    (2, 2, 2 * (1 + CANDIDATES), False),
    (3, 2, 2 * (1 + CANDIDATES), True),
])
def test_trials_and_output(logged, output, trials, trial_lines, solve_logs):
    env, lines = logged
    m = knapsack(env)
    m.Params.TuneOutput = output
    m.Params.TuneTrials = trials
    before = len(lines())
    m.tune()
    new = lines()[before:]
    tuning = [line for line in new if line.startswith("Tuning:")]
    assert len([line for line in tuning if ", trial " in line]) == trial_lines
    assert bool(tuning) == (output >= 1)
    banners = [line for line in new if line.startswith("vivazade ")]
    assert len(banners) == (trial_lines if solve_logs else 0)


def stopped_early(env, params, *sets):
    """The knapsack in `env` with `params` and SolutionLimit 1, which stops
    at a first solution below the optimum; each of `sets` (parameter
    changes) goes to a tuning environment of its own, with the limit lifted."""
    env.setParam("SolutionLimit", 1)
    for name, value in params.items():
        env.setParam(name, value)
    for k, changes in enumerate(sets):
        tune_env = env.getTuneEnv(k)
        tune_env.setParam("SolutionLimit", 2000000000)
        for name, value in changes.items():
            tune_env.setParam(name, value)
    m = knapsack(env)
    m.optimize()
    assert m.Status == VRX.SOLUTION_LIMIT and m.ObjVal < OPTIMUM and m.MIPGap > 0.05
    return m


def optimal_after_first_result(m):
    m.getTuneResult(0)
    assert m.Params.SolutionLimit == 2000000000
    m.optimize()
    assert m.Status == VRX.OPTIMAL and m.ObjVal == pytest.approx(OPTIMUM)


@pytest.mark.parametrize("criterion, kept", [(0, 0), (2, 1)])
def test_criterion_objective_keeps_the_set_that_reaches_the_optimum(logged, criterion, kept):
    # The tuning environment's set lifts the limit and reaches the optimum.
    # By run time (criterion 0) the set ends otherwise than the model's own
    # parameters and is not kept; by the objective (2) it is the better one.
    env, _ = logged
    m = stopped_early(env, {"TuneCriterion": criterion}, {})
    env.tuneModels([m])
    assert m.TuneResultCount == kept
    if kept:
        optimal_after_first_result(m)


@pytest.mark.parametrize("target, kept", [(0.0, 2), (0.05, 1)])
def test_target_gap_ends_the_tuning_at_the_first_set_that_reaches_it(logged, target, kept):
    # By the gap (criterion 1): both tuning environments' sets close the
    # model's gap.  Without a target both are kept; with one the tuning ends
    # after the first.
    env, lines = logged
    m = stopped_early(env, {"TuneCriterion": 1, "TuneTargetMIPGap": target}, {}, {"Presolve": 0})
    env.tuneModels([m])
    assert m.TuneResultCount == kept
    assert ("Tuning: the target is reached" in lines()) == (target > 0)


@pytest.mark.parametrize("cleanup, kept_interval", [(0.0, True), (0.5, False)])
def test_cleanup_drops_the_change_that_does_not_help(logged, cleanup, kept_interval):
    # By the objective: the set lifts SolutionLimit (which reaches the
    # optimum) and spaces the log lines (which changes no objective); the
    # clean-up drops the second change, never the first.
    env, _ = logged
    m = stopped_early(env, {"TuneCriterion": 2, "TuneCleanup": cleanup}, {"DisplayInterval": 30})
    env.tuneModels([m])
    assert m.TuneResultCount == 1
    optimal_after_first_result(m)
    assert (m.Params.DisplayInterval == 30) == kept_interval
