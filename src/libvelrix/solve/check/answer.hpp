// The answer check while it walks kAnswerSteps (solve/check/answer_steps.hpp):
// what a check is given, the rows' steps, and the one place that writes an
// outcome's status and bound (Answer::rule).  Shared by confirm.cpp (the
// walk, the writes, the evidence) and the files of the steps that run
// HiGHS again (answer_runs.cpp, answer_searches.cpp).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "solve/check/answer_steps.hpp"
#include "solve/check/confirm.hpp"
#include "solve/check/evidence.hpp"
#include "solve/check/infeasible_mip.hpp"
#include "solve/engine.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"

namespace vrx {

// What a row concludes of an outcome.  Answer::rule is the only writer of
// an outcome's status and bound, and holds each ruling to its row.
struct Ruling {
  enum class Kind {
    kClaim,       // a status without a point, a bound, duals or a basis (UNBOUNDED, INFEASIBLE, ...)
    kNoEvidence,  // no evidence: SUBOPTIMAL at a kept point, else NUMERIC; no bound
    kBound,       // a bound in place of the run's
    kStopped,     // a limit or an interruption: the point stands (keep_point), the claim and bound go
    kAdopt,       // another run's outcome is the answer
    kOptimum,     // the enumerated points' best is the optimum, their objective the bound
  };
  Kind kind = Kind::kClaim;
  int model_status = 0;          // kClaim, kStopped: HiGHS's model status written
  int stop_status = 0;           // kStopped: the library's status of the stop
  bool keep_point = false;       // kNoEvidence, kStopped
  double bound = 0.0;            // kBound
  std::uint32_t bound_kind = 0;  // kBound, kAdopt: AnswerBound
  bool own_bound = false;        // kBound: the library's own bound; pruned-unproven nodes no longer count
  RunOutcome *from = nullptr;    // kAdopt: moved into the answer
  std::unique_ptr<HighsRun> *instance = nullptr;  // kAdopt: the instance that holds it (null: the same)
  const RowPoints *points = nullptr;              // kOptimum
  bool shown = false;  // kAdopt: a search whose incumbents the callback saw (run_with_callback_rows)

  static Ruling claim(int model_status) {
    Ruling r;
    r.model_status = model_status;
    return r;
  }
  static Ruling no_evidence(bool keep_point) {
    Ruling r;
    r.kind = Kind::kNoEvidence;
    r.keep_point = keep_point;
    return r;
  }
  static Ruling with_bound(double bound, std::uint32_t kind, bool own) {
    Ruling r;
    r.kind = Kind::kBound;
    r.bound = bound;
    r.bound_kind = kind;
    r.own_bound = own;
    return r;
  }
  static Ruling stopped(int model_status, int stop_status, bool keep_point) {
    Ruling r;
    r.kind = Kind::kStopped;
    r.model_status = model_status;
    r.stop_status = stop_status;
    r.keep_point = keep_point;
    return r;
  }
  static Ruling adopt(RunOutcome &from, std::unique_ptr<HighsRun> *instance, bool shown,
                      std::uint32_t bound_kind = kBoundRun) {
    Ruling r;
    r.kind = Kind::kAdopt;
    r.from = &from;
    r.instance = instance;
    r.shown = shown;
    r.bound_kind = bound_kind;
    return r;
  }
  static Ruling optimum(const RowPoints &points) {
    Ruling r;
    r.kind = Kind::kOptimum;
    r.points = &points;
    r.bound_kind = kBoundPoints;
    return r;
  }
};

// How a row ends.
enum class StepEnd {
  kOn,       // the rows below follow
  kSettled,  // the answer is settled: only the rows run AnswerOrder::kAlways follow
  kStop,     // no row follows (the result filled, or an error)
  // the row searched again and made that search's answer the one under
  // check (AnswerFacts::again_path names its path): the walk starts again
  // from the top
  kAgain,
};

class Answer {
 public:
  using Clock = std::chrono::steady_clock;
  Answer(const SolveProblem &p, const Lowered &m, const SolveSettings &s, const LogFn &log,
         const std::atomic<bool> *terminate, Clock::time_point started, HighsRun &run, RunOutcome &o,
         SolveResult &r, Confirmed &c, std::uint32_t path)
      : p_(p), m_(m), s_(s), log_(log), terminate_(terminate), started_(started), run_(run), o_(o), r_(r), c_(c),
        path_(path) {}

  // Walks kAnswerSteps.
  EngineError walk();

 private:
  // the facts a walk starts with, on `path`
  void start(AnswerFacts &f, std::uint32_t path) const;
  // the instance that holds the answer under check: the first run's, or
  // the one a row's run left it in (Confirmed::fresh)
  HighsRun &answer_run();
  // the model HiGHS holds, read back where no row read it (null: none)
  const Lowered *held_model(AnswerFacts &f);

  // the rows (in the order of kAnswerSteps)
  StepEnd read(AnswerFacts &f);
  StepEnd points_met(AnswerFacts &f);
  void hold_points_met(AnswerStep step, const Lowered &held, AnswerFacts &f, RunOutcome &o, int status);
  StepEnd row_points(AnswerFacts &f);
  StepEnd widened(AnswerStep step, AnswerFacts &f);
  StepEnd evidence(AnswerFacts &f);
  StepEnd lp_certificate(AnswerFacts &f);
  // an UNBOUNDED LP's evidence where HiGHS's ray is refused: an improving
  // direction of the program over the recession cones that passes the ray
  // check (solve/check/mip_ray.hpp)
  bool lp_direction_holds(const AnswerFacts &f);
  StepEnd infeasible_proof(AnswerFacts &f);
  StepEnd open_mip(AnswerFacts &f);
  StepEnd infeasible_search(AnswerFacts &f);
  StepEnd outer_approx(AnswerFacts &f);
  StepEnd second_run(AnswerFacts &f);
  StepEnd widened_after_second(AnswerFacts &f);
  StepEnd widened_short(AnswerFacts &f);
  StepEnd wide_rows(AnswerFacts &f);
  StepEnd unpresolved(AnswerFacts &f);
  StepEnd recession(AnswerFacts &f);
  StepEnd open_objective(AnswerFacts &f);
  StepEnd row_points_again(AnswerFacts &f);
  StepEnd huge_rows(AnswerFacts &f);
  StepEnd doubted(AnswerFacts &f);
  StepEnd cutoff(AnswerFacts &f);
  StepEnd below_cutoff(AnswerFacts &f);
  StepEnd capped(AnswerFacts &f);
  StepEnd inf_or_unbd_run(AnswerFacts &f);
  StepEnd shown(AnswerFacts &f);
  StepEnd run_step(AnswerStep step, AnswerFacts &f);

  // whether a row runs on the answer under check, by its row's columns
  bool runs(const AnswerStepRow &row, AnswerFacts &f);
  // kNeedDoubtedBound
  bool doubted_bound(AnswerFacts &f);
  // whether the solve's path leaves the row out
  bool left_out(AnswerStep step, const AnswerFacts &f) const { return (answer_step_row(step).left_out & f.path) != 0; }

  // The one writer of an outcome's status and bound: `out` (the answer, or
  // a run's outcome under check) as `r` says, held to step's row.
  void rule(AnswerStep step, AnswerFacts &f, RunOutcome &out, Ruling r);

  // the checks the rows share; each writes as the row `step` that asks
  // for it (a row never runs another row)
  Verdict check(AnswerStep step, AnswerFacts &f, HighsRun &with, RunOutcome &out);
  Verdict check_claim(AnswerStep step, AnswerFacts &f, HighsRun &with, RunOutcome &out);
  Verdict cutoff_evidence(AnswerStep step, AnswerFacts &f, RunOutcome &out);
  void settle_unproven(AnswerStep step, AnswerFacts &f, RunOutcome &out);
  void bound_unproven(AnswerStep step, AnswerFacts &f, RunOutcome &out);
  bool recedes(AnswerFacts &f);
  bool settle(AnswerStep step, AnswerFacts &f, RunOutcome &out);
  bool settle_row_points(AnswerStep step, AnswerFacts &f);
  // (centred_only: only the search about the relaxation's optimum)
  bool widened_search(AnswerStep step, AnswerFacts &f, double at_hand, bool centred_only = false);
  RunOutcome centred_search(const Lowered &held, const Lowered &wide, const SolveSettings &rs, bool &centred);
  // hands the answer to the widened rows' search of a later row
  void hand_to_widened(AnswerFacts &f, double at_hand);
  bool infeasible_proven(AnswerFacts &f, bool rows_only = false);
  bool resolved_rows_infeasible(AnswerFacts &f);
  PointSearch as_point(AnswerFacts &f, PointSearch found);
  void unbacked(AnswerStep step, AnswerFacts &f, const std::string &why);
  void search_bounded(AnswerFacts &f, const Lowered &bounded, bool second, bool tighter, const std::string &what);

  double left() const;
  SolveSettings checks(const AnswerFacts &f) const;
  SolveSettings unpresolved_search(const AnswerFacts &f) const;
  bool presolve_doubtful(AnswerFacts &f) const;
  bool was_point_search(const AnswerFacts &f) const;
  // The status of the limit the check's runs reached (what the runs the
  // answer counts spent, or `by` spent, and `iterations` more of the
  // check's own), or of the time or the interruption that stopped them; 0
  // where none did.
  int limit_reached(const AnswerFacts &f, double iterations) const { return limit_reached(*f.counted, iterations); }
  int limit_reached(const RunOutcome &by, double iterations) const;
  void say(const std::string &line) const {
    if (log_ && s_.OutputFlag) log_(line + "\n");
  }

  const SolveProblem &p_;
  const Lowered &m_;
  const SolveSettings &s_;
  const LogFn &log_;
  const std::atomic<bool> *terminate_;
  Clock::time_point started_;
  HighsRun &run_;
  RunOutcome &o_;
  SolveResult &r_;
  Confirmed &c_;
  std::uint32_t path_;  // AnswerPath bits the caller gave
  EngineError error_;  // a row that failed (out of memory, HiGHS refusing the model)
};

// HiGHS's own words on a failed or unfinished run.
std::string failure_text(const RunOutcome &o);

// The settings of a run after a failed check where the first point failed
// only with its integer columns whole or its gap: integer columns and rows
// held to 1e-9.
SolveSettings tight_integrality(const SolveSettings &s);

}  // namespace vrx
