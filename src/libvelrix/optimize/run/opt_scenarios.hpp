// The scenarios of a multi-scenario model, solved one after another once
// the base model is solved.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "solve/engine.hpp"
#include "store/model.hpp"

namespace vrx {

class CallbackHub;

// The base problem with one scenario's changes, as the single-scenario model
// takes them: bounds, objective coefficients (of objective 0, the model's
// own) and right-hand sides (a two-sided row's upper side); a value beyond
// +-1e100 is infinite.
void apply_scenario(const Scenario &sc, SolveProblem &p);

// What a scenario's solve gives for ScenNX, ScenNObjVal and ScenNObjBound.
ScenarioAnswer scenario_answer(const SolveResult &r, int objsense);

struct ScenarioSolve {
  const std::vector<Scenario> &scenarios;
  const SolveProblem &base;
  const SolveSettings &settings;
  const std::vector<SolveSettings> &levels;  // multi-objective passes
  const LogFn &log;
  const std::atomic<bool> *terminate;
  CallbackHub *hub;  // null: no callback
};

// Solves every scenario after the base solve `result`, each warm-started
// from the base answer (an LP from its basis, a MIP from its point), and
// adds their runs to result's iteration, node, time and work figures.  The
// whole solve's limits (time, iterations, nodes, work) bound them all: a
// scenario reached once a limit is used up, or after an interruption, is
// not solved and gets what the base solve found for it (the best base point
// it admits, the base bound where it only narrows the base problem).
// result's status stays a settled one (OPTIMAL, INFEASIBLE, ...) only when
// every scenario was settled too; else it becomes the first scenario's stop
// (the limit or interruption, or SUBOPTIMAL).  Fails (code and text) when a
// scenario's solve does.
int solve_scenarios(const ScenarioSolve &in, SolveResult &result, std::vector<ScenarioAnswer> &answers,
                    std::string &error);

}  // namespace vrx
