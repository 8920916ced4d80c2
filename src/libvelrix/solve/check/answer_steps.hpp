// The steps after a HiGHS search, in the order they run, and the facts they
// share.  The answer a search ends with goes down kAnswerSteps row by row
// (confirm_answer, solve/check/confirm.hpp): a row runs where the answer
// under check has one of the statuses it runs on and the facts meet what it
// needs; it may write only the statuses and bounds its row names, and every
// such write goes through one place (Answer::rule), which holds it to the
// row.  The walk tests a row's columns; the row's function does not test
// them again, and runs no other row's function nor the walk: a row that
// searches again hands the search's answer back (StepEnd::kAgain) and the
// walk starts again from the top.  A row that settles the answer leaves
// only the rows that run AnswerOrder::kAlways.  The rows run
// AnswerOrder::kOnResult write the filled result after the walk, each
// write held to its row too (result_written).  A solve path that leaves a
// row out names itself in the row's `left_out` and says there what its
// answer then claims.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "solve/check/evidence.hpp"
#include "solve/check/row_points.hpp"
#include "solve/highs/highs_run.hpp"
#include "solve/lower/lowered.hpp"
#include "solve/problem.hpp"

namespace vrx {

// The rows of kAnswerSteps, in their order.
enum class AnswerStep : int {
  kRead,
  kPointsMet,
  kRowPoints,
  kWidened,
  kWidenedShort,
  kEvidence,
  kLpCertificate,
  kInfeasibleProof,
  kOpenMip,
  kInfeasibleSearch,
  kWidenedHanded,
  kOuterApprox,
  kSecondRun,
  kWidenedAfterSecond,
  kUnpresolved,
  kRecession,
  kOpenObjective,
  kRowPointsAgain,
  kHugeRows,
  kWideRows,
  kDoubtedBound,
  kCutoff,
  kBelowCutoff,
  kCapped,
  kInfOrUnbdRun,
  kShown,
  kResult,
  kPool,
  kLevels,
  kKeptStart,
  kOutsideSemi,
  kNoSolution,
  kRaisedDiagonal,
  kSemiCases,
};

// Statuses as bits of a row's `runs_on` and `sets` (status codes of
// problem.hpp); the bits above them stand for kinds of answer a status
// alone does not tell.
constexpr std::uint32_t status_bit(int status) { return std::uint32_t{1} << status; }
constexpr std::uint32_t kFailedRun = std::uint32_t{1} << 31;    // a run that failed or ended NUMERIC
constexpr std::uint32_t kMipInfOrUnbd = std::uint32_t{1} << 30; // an INF_OR_UNBD with integer columns, not failed
constexpr std::uint32_t kPointHeld = std::uint32_t{1} << 29;    // a SUBOPTIMAL point the checks held without a claim
constexpr std::uint32_t kAnyStatus = ~std::uint32_t{0};
constexpr std::uint32_t kLimitStatuses =
    status_bit(kStatusIterationLimit) | status_bit(kStatusNodeLimit) | status_bit(kStatusTimeLimit) |
    status_bit(kStatusSolutionLimit) | status_bit(kStatusInterrupted) | status_bit(kStatusUserObjLimit) |
    status_bit(kStatusWorkLimit) | status_bit(kStatusMemLimit);
constexpr std::uint32_t kClaims =
    status_bit(kStatusOptimal) | status_bit(kStatusInfeasible) | status_bit(kStatusUnbounded) |
    status_bit(kStatusInfOrUnbd);
constexpr std::uint32_t kNoEvidence = status_bit(kStatusSuboptimal) | status_bit(kStatusNumeric);

// What a row needs of the facts (bits of `needs`); the walk tests them
// (Answer::runs), the row's function does not test them again.
enum AnswerNeed : std::uint32_t {
  kNeedHeld = 1u << 0,             // the model HiGHS holds, read back (kRead)
  kNeedIntegers = 1u << 1,         // integer columns (the model HiGHS holds, or where it was not read, the lowered one)
  kNeedNoHessian = 1u << 2,        // ... no Hessian
  kNeedRowsUnresolved = 1u << 3,   // HiGHS's sums cannot resolve its rows (RowSums::unresolved)
  kNeedHugeTerms = 1u << 4,        // ... for a term or side of 2^40 or more (RowSums::huge)
  kNeedVerdictOk = 1u << 5,        // the evidence check passed
  kNeedVerdictFailed = 1u << 6,    // ... failed
  kNeedFirstRun = 1u << 7,         // the answer is the first run's
  kNeedPoint = 1u << 8,            // the answer has a point
  kNeedNoIntegers = 1u << 9,       // no integer columns
  kNeedHessian = 1u << 10,         // a Hessian
  kNeedNoCaps = 1u << 11,          // no semi-continuous column held at a cap (Lowered::capped)
  kNeedCaps = 1u << 12,            // ... some
  kNeedNoGeneral = 1u << 13,       // the problem has no general constraints
  kNeedUnprovenPrunes = 1u << 14,  // the run pruned nodes unproven (RunOutcome::unproven_prunes)
  kNeedNotFailed = 1u << 15,       // the run neither failed nor ended NUMERIC
  kNeedWidenAsked = 1u << 16,      // a row above handed the answer to the widened rows' search, not yet made
  kNeedPresolveDoubted = 1u << 17, // a presolved OPTIMAL of a problem whose presolve is doubtful (wants_unpresolved_search)
  kNeedOpenObjective = 1u << 18,   // two or more objective columns open on the side that improves it
  kNeedEnumerated = 1u << 19,      // kRowPoints enumerated every point, some of them held
  kNeedNotEnumerated = 1u << 20,   // ... did not
  kNeedHighsBound = 1u << 21,      // the answer's bound is HiGHS's search's, not the library's own
  kNeedDoubtedBound = 1u << 22,    // ... a finite one HiGHS's search gives no evidence for (doubted_bound)
  kNeedWorseThanCutoff = 1u << 23, // a point worse than the Cutoff, with a bound that leaves room below it
  kNeedBelowCutoff = 1u << 24,     // the answer is the search below the Cutoff's (kCutoff)
  kNeedDualReductionsOff = 1u << 25, // DualReductions 0
  kNeedUnshown = 1u << 26,         // a point no search showed the callback
  kNeedWideRows = 1u << 27,        // rows of wide integers (RowSums::wide; the model HiGHS holds read for it)
  kNeedNotHuge = 1u << 28,         // ... no term or side of 2^40 or more (RowSums::huge)
  kNeedNoPointMet = 1u << 29,      // no point, and none met on the way (RunOutcome::found)
  kNeedRoomLeft = 1u << 30,        // the solve's limits leave room (Answer::limit_reached)
  kNeedPointOrMet = 1u << 31,      // a point, or points met on the way (RunOutcome::found)
};

// The bounds a row may write (bits of `bounds`).
enum AnswerBound : std::uint32_t {
  kBoundNone = 1u << 0,         // no bound stands
  kBoundRun = 1u << 1,          // the bound of a run whose answer it takes
  kBoundRelaxation = 1u << 2,   // the continuous relaxation's Lagrangian bound (solve/check/unproven.hpp)
  kBoundPoints = 1u << 3,       // the best of the enumerated points (solve/check/row_points.hpp)
  kBoundWidened = 1u << 4,      // the widened relaxation's Lagrangian bound (solve/check/widened_rows.hpp)
  kBoundRelaxationLp = 1u << 5, // the relaxation's LP optimum (solve/check/objective_bounds.hpp)
  kBoundCapped = 1u << 6,       // the least of the capped columns' relaxations (solve/lower/semi_cap.hpp)
  kBoundKept = 1u << 7,         // the answer's own bound from before the row, kept
};

// When a row runs.
enum class AnswerOrder : unsigned char {
  kInTurn,    // in its turn, unless an earlier row settled the answer
  kAlways,    // in its turn, after a row that settled the answer too
  kOnResult,  // on the result filled from the answer (solve/solve.cpp, solve/multiobj.cpp), after every other row
};

// The solve paths, as far as they bear on the rows (bits of `left_out`).
enum AnswerPath : std::uint32_t {
  kPathNoCallback = 1u << 0,  // a solve without a callback
  kPathCallback = 1u << 1,    // a solve with one (SolveSettings::events), lazy rows or not
  kPathLevel = 1u << 2,       // a priority level of a multi-objective solve (solve/multiobj.cpp)
  kPathCutoff = 1u << 3,      // the search below the Cutoff (kCutoff)
  // the outer approximation's MIP masters (solve/quadratic/outer_one_round.cpp): they take
  // kOpenObjective's check only; the loop checks its points and bound itself
  kPathMasters = 1u << 4,
};
constexpr const char *kMastersWeaker = "the outer approximation's masters: the loop's own checks of its points and bound";

struct AnswerStepRow {
  AnswerStep step;
  const char *name;
  std::uint32_t runs_on;  // statuses of the answer under check it runs on
  std::uint32_t needs;    // AnswerNeed bits
  std::uint32_t sets;     // statuses it may write
  std::uint32_t bounds;   // AnswerBound bits it may write
  AnswerOrder order;
  std::uint32_t left_out; // AnswerPath bits of the paths that leave it out
  const char *what;       // what it does
  const char *weaker;     // on the paths that leave it out: what the answer then claims
};

// A row that searches again and hands the search's answer back to the
// walk (StepEnd::kAgain) may set any status: the rows set it, walking that
// answer from the top.
inline constexpr AnswerStepRow kAnswerSteps[] = {
    {AnswerStep::kRead, "read", kClaims | kMipInfOrUnbd | kFailedRun | status_bit(kStatusCutoff), 0, 0, kBoundNone,
     AnswerOrder::kInTurn, kPathMasters,
     "the model HiGHS holds read back, the library's own rows in place of HiGHS's copy of them (lazy rows "
     "and cuts as HiGHS holds them: a callback's answer is checked against the rows the model holds at the "
     "end); a MIP's points met on the way stay for the pool only where they hold it; an INF_OR_UNBD "
     "without integer columns is taken as HiGHS gives it, and where HiGHS holds no model nothing is checked "
     "(the rows run kAlways follow)",
     kMastersWeaker},
    {AnswerStep::kPointsMet, "points met", kLimitStatuses | status_bit(kStatusSuboptimal),
     kNeedIntegers | kNeedPointOrMet, status_bit(kStatusNumeric), kBoundNone, AnswerOrder::kInTurn, kPathMasters,
     "a limit's, an interruption's or a SUBOPTIMAL's point that misses the model HiGHS holds gives way to "
     "the best point met that holds it (none: no point, SUBOPTIMAL NUMERIC), and a limit's run without a "
     "point of its own (HiGHS rejected its incumbent) takes the best of them, so that a limit reached by "
     "the solutions found has the one it counted; otherwise such an answer is taken as HiGHS gives it",
     kMastersWeaker},
    {AnswerStep::kRowPoints, "row points", kAnyStatus,
     kNeedHeld | kNeedIntegers | kNeedRowsUnresolved | kNeedNoGeneral | kNeedNoCaps, status_bit(kStatusOptimal),
     kBoundPoints, AnswerOrder::kInTurn, kPathMasters,
     "a pure-integer problem whose points one equality row pins down (solve/check/row_points.hpp): their "
     "best replaces an answer that is missing, failed, or worse; settles it",
     kMastersWeaker},
    {AnswerStep::kWidened, "widened rows", kFailedRun,
     kNeedHeld | kNeedIntegers | kNeedNoHessian | kNeedRowsUnresolved,
     status_bit(kStatusOptimal) | status_bit(kStatusSuboptimal) | status_bit(kStatusUnbounded) | kLimitStatuses,
     kBoundWidened | kBoundRun | kBoundNone | kBoundRelaxation, AnswerOrder::kInTurn, kPathMasters,
     "a failed run searched again with the rows widened by 64 units in the last place of their size "
     "(solve/check/widened_rows.hpp): a point that holds the rows settles the answer, OPTIMAL where the "
     "widened Lagrangian bound holds it within the gap (UNBOUNDED where the relaxation then improves "
     "without end), else SUBOPTIMAL (the limit's status where the solve's limits left no room to bound it); "
     "on rows of wide integers, where that search meets no point, the widened rows about the relaxation's "
     "optimum (solve/check/centred_rows.hpp); SolutionLimit and BestObjStop stop these searches on points "
     "that hold the rows themselves, and such a stop settles the answer with its status at its point",
     kMastersWeaker},
    {AnswerStep::kWidenedShort, "widened rows, short of a point", kLimitStatuses,
     kNeedIntegers | kNeedNoHessian | kNeedWideRows | kNeedNoPointMet | kNeedRoomLeft,
     status_bit(kStatusOptimal) | status_bit(kStatusSuboptimal) | status_bit(kStatusUnbounded) | kLimitStatuses,
     kBoundWidened | kBoundRun | kBoundNone | kBoundRelaxation, AnswerOrder::kInTurn, kPathMasters,
     "a run that a limit stopped short of any point on rows of wide integers while the solve's limits leave "
     "room (a dive stopped before the time limit, highs/dive_watch.hpp; a first search that met no point "
     "within its node cap, solve.cpp): the widened rows searched about "
     "the relaxation's optimum (solve/check/centred_rows.hpp); a point that holds the rows settles the answer "
     "as under kWidened",
     kMastersWeaker},
    {AnswerStep::kEvidence, "evidence", kAnyStatus, kNeedHeld, 0, kBoundRelaxation, AnswerOrder::kInTurn,
     kPathMasters,
     "the status's evidence (solve/check/evidence.hpp): an OPTIMAL point with its integer columns whole "
     "(completed where they are not), on nodes pruned unproven the columns in no row moved to their best "
     "bounds, the continuous columns solved again at the integers and the relaxation's bound in place of "
     "HiGHS's, then the gap, the KKT conditions, the ray or the certificate, then the caller's general "
     "constraints; a CUTOFF of a search stopped at the Cutoff by its bound, where presolve is doubtful, "
     "the relaxation's bound past the Cutoff; the verdict goes to the rows below",
     kMastersWeaker},
    {AnswerStep::kLpCertificate, "LP certificate", status_bit(kStatusInfeasible) | status_bit(kStatusUnbounded),
     kNeedHeld | kNeedNoIntegers | kNeedVerdictFailed, 0, 0, AnswerOrder::kInTurn, kPathMasters,
     "an INFEASIBLE without integer columns whose HiGHS ray is missing or fails the check stands, settled, on "
     "the Farkas certificate of its elastic program (solve/check/farkas_lp.hpp) where that passes the same "
     "check, within what the run left of the limits; an UNBOUNDED LP whose HiGHS ray fails the check, on "
     "the improving direction of the program over the recession cones (solve/check/mip_ray.hpp) where that "
     "passes it",
     kMastersWeaker},
    {AnswerStep::kInfeasibleProof, "infeasible proof", status_bit(kStatusInfeasible),
     kNeedHeld | kNeedIntegers | kNeedVerdictFailed | kNeedUnprovenPrunes, 0, 0, AnswerOrder::kInTurn,
     kPathMasters,
     "an INFEASIBLE whose search pruned nodes unproven stands, settled, on a Farkas certificate of the "
     "relaxation or the exact integer rows",
     kMastersWeaker},
    {AnswerStep::kOpenMip, "open MIP", status_bit(kStatusUnbounded) | kMipInfOrUnbd,
     kNeedHeld | kNeedIntegers | kNeedNoHessian | kNeedNotFailed,
     status_bit(kStatusUnbounded) | status_bit(kStatusInfOrUnbd) | status_bit(kStatusInfeasible) | kLimitStatuses,
     kBoundNone, AnswerOrder::kInTurn, kPathMasters,
     "a point and an improving direction of the relaxation make it UNBOUNDED (solve/check/open_mip.hpp); "
     "a direction without a point INF_OR_UNBD (INFEASIBLE where a search finds none: on rows HiGHS's sums "
     "cannot resolve, only with a proof, else the verdict fails and kWidenedHanded's search decides); these "
     "settle it; no direction fails the verdict; a search for a direction stopped by what the runs left of "
     "the limits ends the solve with the limit's status",
     kMastersWeaker},
    {AnswerStep::kInfeasibleSearch, "infeasible search", status_bit(kStatusInfeasible),
     kNeedHeld | kNeedIntegers | kNeedVerdictOk, status_bit(kStatusUnbounded), kBoundNone, AnswerOrder::kInTurn,
     kPathMasters | kPathCutoff,
     "an INFEASIBLE without a proof (the proofs first, but none where the first run was itself the "
     "presolved search without an objective): a search for any point with presolve on, and "
     "where lowered structures or rows of entries far apart make presolve doubtful one with it off, "
     "bounded by the first run's work; a point and a direction make it UNBOUNDED, a point alone fails "
     "the verdict; on rows HiGHS's sums cannot resolve, none found fails it and kWidenedHanded's search "
     "decides",
     "below the Cutoff HiGHS's INFEASIBLE (no point better than the Cutoff) stands as its search says, "
     "unless it pruned nodes unproven: searches for any point there would branch without end on the open "
     "integer columns the first answer's bound leaves; the masters: the loop's own"},
    {AnswerStep::kWidenedHanded, "widened rows, handed over",
     status_bit(kStatusInfeasible) | status_bit(kStatusUnbounded) | kMipInfOrUnbd,
     kNeedHeld | kNeedIntegers | kNeedNoHessian | kNeedRowsUnresolved | kNeedWidenAsked,
     status_bit(kStatusOptimal) | status_bit(kStatusSuboptimal) | status_bit(kStatusUnbounded) | kLimitStatuses,
     kBoundWidened | kBoundRun | kBoundNone | kBoundRelaxation, AnswerOrder::kInTurn, kPathMasters,
     "kWidened's search where kOpenMip or kInfeasibleSearch found no point and nothing proves there is none "
     "on rows HiGHS's sums cannot resolve: a point it finds settles the answer as there; else the failed "
     "verdict goes on to the second run",
     kMastersWeaker},
    {AnswerStep::kOuterApprox, "outer approximation", kAnyStatus,
     kNeedHeld | kNeedVerdictFailed | kNeedHessian | kNeedNoCaps, kAnyStatus, kBoundNone, AnswerOrder::kInTurn,
     kPathMasters,
     "a convex QP whose answer lacks its evidence: solved again, a continuous one by the interior-point "
     "method first, else by outer approximation with the objective by cuts, which fills the whole result "
     "(no row follows); refused, NUMERIC",
     kMastersWeaker},
    {AnswerStep::kSecondRun, "second run", kAnyStatus, kNeedHeld | kNeedVerdictFailed,
     kClaims | kNoEvidence | kLimitStatuses | status_bit(kStatusCutoff), kBoundNone | kBoundRun | kBoundRelaxation,
     AnswerOrder::kInTurn, kPathMasters,
     "a fresh instance with presolve off at HiGHS's default tolerances (integers and rows held to 1e-9 "
     "where the first point failed only so), on what the first run left of the limits; its answer with "
     "its evidence, or one that agrees, is the answer and goes on to the rows below (where a run rejected "
     "whole points of its own on rows HiGHS's sums cannot resolve, kWidenedAfterSecond's search after "
     "them); a first point that holds and leans on no fraction, better than its bound, refutes it; "
     "INFEASIBLE where the "
     "exact integer rows admit no whole point and the runs' points are off their integers; else SUBOPTIMAL "
     "at a checked point or NUMERIC (the limit's status where the solve's limits stopped kWidened's search), "
     "the relaxation's bound where it was worked out, the runs' counts both runs'; on rows HiGHS's sums "
     "cannot resolve, without a checked point or where a run rejected whole points of its own, it hands "
     "the answer to kWidenedAfterSecond; settles",
     kMastersWeaker},
    {AnswerStep::kWidenedAfterSecond, "widened rows after the second run", kAnyStatus,
     kNeedHeld | kNeedIntegers | kNeedNoHessian | kNeedRowsUnresolved | kNeedWidenAsked,
     status_bit(kStatusOptimal) | status_bit(kStatusSuboptimal) | status_bit(kStatusUnbounded) | kLimitStatuses,
     kBoundWidened | kBoundRun | kBoundNone | kBoundRelaxation, AnswerOrder::kAlways, kPathMasters,
     "kWidened's search on what both runs left of the limits, where kSecondRun handed it the answer: a "
     "point better than the one at hand settles it as there; stopped by the solve's limits, the limit's "
     "status with the point at hand and the relaxation's bound",
     kMastersWeaker},
    {AnswerStep::kUnpresolved, "unpresolved search", status_bit(kStatusOptimal),
     kNeedHeld | kNeedVerdictOk | kNeedFirstRun | kNeedPoint | kNeedPresolveDoubted,
     status_bit(kStatusOptimal) | status_bit(kStatusSuboptimal) | kLimitStatuses,
     kBoundNone | kBoundRun | kBoundRelaxation, AnswerOrder::kInTurn, kPathMasters,
     "a presolved OPTIMAL of a problem with lowered structures or rows of entries far apart searched "
     "again with presolve off "
     "(solve/check/unpresolved.hpp); a better point refutes it and is the answer",
     kMastersWeaker},
    {AnswerStep::kRecession, "recession", status_bit(kStatusOptimal) | kPointHeld,
     kNeedHeld | kNeedIntegers | kNeedNoHessian, status_bit(kStatusUnbounded), kBoundNone, AnswerOrder::kInTurn,
     kPathMasters,
     "an OPTIMAL MIP (or kUnpresolved's point held without a claim) whose relaxation improves without "
     "end is UNBOUNDED (solve/check/mip_ray.hpp)",
     kMastersWeaker},
    {AnswerStep::kOpenObjective, "open objective", status_bit(kStatusOptimal),
     kNeedHeld | kNeedIntegers | kNeedNoHessian | kNeedPoint | kNeedOpenObjective,
     status_bit(kStatusOptimal) | kNoEvidence | kLimitStatuses,
     kBoundNone | kBoundRun | kBoundRelaxationLp | kBoundRelaxation, AnswerOrder::kInTurn, 0,
     "an OPTIMAL MIP whose objective has two or more columns open on the side that improves it "
     "(solve/check/objective_bounds.hpp): backed by the relaxation, else searched again with those "
     "columns bounded by its objective, within a few times the first run's work, whose checked answer is "
     "the answer unless the answer's point refutes its bound (then once more with presolve off); else "
     "SUBOPTIMAL.  Each optimal MIP master of "
     "the outer approximation takes this check too (its bound the relaxation's where it fails)",
     ""},
    {AnswerStep::kRowPointsAgain, "row points again", kAnyStatus, kNeedHeld | kNeedIntegers | kNeedEnumerated,
     status_bit(kStatusOptimal), kBoundPoints, AnswerOrder::kAlways, kPathMasters,
     "kRowPoints' enumerated points stand against the answer as against the first run's (a later run's "
     "answer worse than their best, or without a point that holds, gives way to it)",
     kMastersWeaker},
    {AnswerStep::kHugeRows, "huge rows", status_bit(kStatusOptimal),
     kNeedHeld | kNeedIntegers | kNeedHugeTerms | kNeedNotEnumerated | kNeedHighsBound,
     status_bit(kStatusSuboptimal) | kLimitStatuses, kBoundRelaxation | kBoundNone, AnswerOrder::kAlways,
     kPathMasters,
     "an OPTIMAL MIP on rows with a term or side of 2^40 or more, without kRowPoints' enumeration behind "
     "it, needs the relaxation's bound to hold it within the gap, else it is SUBOPTIMAL (the limit's status "
     "where the solve's limits left no room to solve the relaxation)",
     kMastersWeaker},
    {AnswerStep::kWideRows, "wide rows", status_bit(kStatusOptimal),
     kNeedHeld | kNeedIntegers | kNeedNoHessian | kNeedWideRows | kNeedNotHuge | kNeedNotEnumerated |
         kNeedHighsBound,
     status_bit(kStatusOptimal) | status_bit(kStatusSuboptimal), kBoundRelaxation | kBoundNone,
     AnswerOrder::kAlways, kPathMasters,
     "an OPTIMAL MIP on rows of wide integers (no term or side of 2^40 or more) takes the relaxation's bound "
     "where that holds it within the gap; else the widened rows searched about the relaxation's optimum "
     "(solve/check/centred_rows.hpp) refute it with a point better by more than the gap, OPTIMAL at that "
     "point where the relaxation's bound holds it within the gap, else SUBOPTIMAL; nothing refuting it, "
     "it stands",
     kMastersWeaker},
    {AnswerStep::kDoubtedBound, "doubted bound", kLimitStatuses | status_bit(kStatusSuboptimal),
     kNeedIntegers | kNeedNoHessian | kNeedDoubtedBound, 0, kBoundRelaxation | kBoundNone, AnswerOrder::kAlways,
     kPathMasters,
     "a bound of HiGHS's search that nothing backs at a status without a claim of optimality (its search "
     "pruned nodes unproven, two or more objective columns are open on the side that improves it, or a "
     "row has a term or side of 2^40 or more): the continuous relaxation's bound takes its place, none "
     "where that is not solved",
     kMastersWeaker},
    {AnswerStep::kCutoff, "cutoff search", status_bit(kStatusOptimal) | status_bit(kStatusSuboptimal),
     kNeedIntegers | kNeedPoint | kNeedWorseThanCutoff, kAnyStatus, kAnyStatus, AnswerOrder::kAlways,
     kPathLevel | kPathMasters | kPathCutoff,
     "a MIP's OPTIMAL worse than the Cutoff while its bound leaves room below it: searched again on the "
     "answer's instance with the objective held at the Cutoff (a point HiGHS takes within its tolerance "
     "above it meets it nowhere; where it rejected points past it and found none, held below it by ten "
     "times that tolerance), and that search's answer walks these rows from the top on "
     "kPathCutoff, where this row does not run; a SUBOPTIMAL worse than the Cutoff likewise, after a proof "
     "of the problem held below the Cutoff is sought (CUTOFF where one is found)",
     "a priority level has no Cutoff; the masters: the loop's own; below the Cutoff the search is not made "
     "again"},
    {AnswerStep::kBelowCutoff, "below the Cutoff", kAnyStatus, kNeedBelowCutoff,
     status_bit(kStatusCutoff) | status_bit(kStatusNumeric), kBoundKept | kBoundNone, AnswerOrder::kAlways,
     kPathLevel | kPathMasters,
     "the search below the Cutoff's answer: none there (INFEASIBLE, INF_OR_UNBD) is CUTOFF; after a "
     "SUBOPTIMAL first answer its CUTOFF has no more evidence than that answer (NUMERIC), and the first "
     "answer's bound is kept",
     "a priority level has no Cutoff; the masters: the loop's own"},
    {AnswerStep::kCapped, "capped columns", kAnyStatus, kNeedCaps, kLimitStatuses,
     kBoundCapped | kBoundRun | kBoundNone, AnswerOrder::kAlways, kPathMasters,
     "semi-continuous columns held at a cap (solve/lower/semi_cap.hpp): the relaxations beyond each cap "
     "join the bound; an answer they cannot confirm is refused",
     kMastersWeaker},
    {AnswerStep::kInfOrUnbdRun, "without the objective", status_bit(kStatusInfOrUnbd), kNeedDualReductionsOff,
     status_bit(kStatusUnbounded) | status_bit(kStatusInfeasible) | kLimitStatuses, kBoundNone | kBoundRun,
     AnswerOrder::kAlways, kPathMasters,
     "DualReductions 0: an INF_OR_UNBD settled by a run without the objective on the answer's instance "
     "(where it fails or its point misses a row, a MIP's search for any point with presolve off), "
     "UNBOUNDED where it has a point, INFEASIBLE where it has none (with integer columns, only on the "
     "integer rows or the relaxation's certificate: else INF_OR_UNBD stays)",
     kMastersWeaker},
    {AnswerStep::kShown, "shown to the callback", kAnyStatus, kNeedHeld | kNeedIntegers | kNeedPoint | kNeedUnshown,
     kAnyStatus, kAnyStatus, AnswerOrder::kAlways, kPathNoCallback | kPathMasters,
     "with a callback, an answer whose point the rows made (no search showed it to the callback) is "
     "offered to it as a new incumbent; where a lazy row cuts it off, the search goes again on a fresh "
     "instance with every lazy row, and its answer walks these rows from the top (each time with a lazy "
     "row more, which the point it answers holds)",
     "without a callback there is none to show"},
    {AnswerStep::kResult, "result", kAnyStatus, 0,
     status_bit(kStatusCutoff) | status_bit(kStatusNumeric) | status_bit(kStatusUserObjLimit), 0,
     AnswerOrder::kOnResult, 0,
     "the result filled from the answer (fill_result, solve/result.hpp): a point worse than the Cutoff "
     "goes (OPTIMAL, and SUBOPTIMAL with a bound no better, become CUTOFF; another SUBOPTIMAL NUMERIC); a "
     "SUBOPTIMAL point meeting BestObjStop, or bound meeting BestBdStop, is USER_OBJ_LIMIT",
     ""},
    {AnswerStep::kPool, "pool", status_bit(kStatusOptimal), 0, 0, 0, AnswerOrder::kOnResult,
     kPathLevel | kPathMasters,
     "PoolSearchMode 2 on a problem whose discrete columns are all binary (solve_single's search_pool): "
     "the pool filled with the next best solutions, one run at a time; each run's point must meet the "
     "model's rows, bounds and integers, and a point that does not, or a run that pruned nodes unproven, "
     "ends the pool; that each is the next best rests on its run's OPTIMAL",
     "a priority level keeps one solution; the masters: the loop's incumbent"},
    {AnswerStep::kLevels, "levels", kAnyStatus, 0, kAnyStatus, 0, AnswerOrder::kOnResult,
     kPathNoCallback | kPathCallback | kPathCutoff | kPathMasters,
     "a multi-objective solve's result (solve/multiobj.cpp): the status of the level that stopped the "
     "levels, else OPTIMAL, SUBOPTIMAL where a level's optimum was unproven; the last level's point",
     "only the multi-objective solve has levels"},
    {AnswerStep::kKeptStart, "kept start", kLimitStatuses, 0, 0, 0, AnswerOrder::kOnResult, 0,
     "a stop before any point of the solve's own keeps the caller's MIP start where it holds the model and "
     "meets the Cutoff (solve/check/kept_start.hpp): the stop's status stays, with that point",
     ""},
    {AnswerStep::kOutsideSemi, "semi domains", kAnyStatus, 0, status_bit(kStatusNumeric), 0,
     AnswerOrder::kOnResult, 0,
     "a point that leaves a semi column neither at 0 nor in its range (as the caller wrote it, "
     "solve/check/semi_domain.hpp) goes: OPTIMAL and SUBOPTIMAL become NUMERIC, and kSemiCases follows",
     ""},
    {AnswerStep::kNoSolution, "no solution", status_bit(kStatusSuboptimal), 0, status_bit(kStatusNumeric), 0,
     AnswerOrder::kOnResult, 0, "SUBOPTIMAL names a solution: without one the status is NUMERIC", ""},
    {AnswerStep::kRaisedDiagonal, "raised diagonal", status_bit(kStatusOptimal), 0,
     status_bit(kStatusSuboptimal), 0, AnswerOrder::kOnResult, 0,
     "a quadratic objective taken with a raised diagonal (PSDTol, Lowered::qshift): the model's own "
     "objective and bound, and OPTIMAL becomes SUBOPTIMAL where their gap passes MIPGap and MIPGapAbs",
     ""},
    {AnswerStep::kSemiCases, "semi cases", status_bit(kStatusNumeric), 0,
     status_bit(kStatusOptimal) | status_bit(kStatusInfeasible), 0, AnswerOrder::kOnResult, 0,
     "after kOutsideSemi: the problem solved again as that column's two cases (at 0, and a plain column "
     "over its range; solve/semi_split.hpp), each a solve of its own; where both end OPTIMAL or INFEASIBLE "
     "the better case is the answer",
     ""},
};

constexpr const AnswerStepRow &answer_step_row(AnswerStep step) { return kAnswerSteps[static_cast<int>(step)]; }

// A write of the result after the walk by a row run AnswerOrder::kOnResult:
// the status `now` over `was`.  In the test build a status the row does
// not name is refused (std::logic_error), as Answer::rule refuses one.
void result_written(AnswerStep step, int was, int now);

// Whether a MIP search of m may stop once its bound passes the Cutoff
// (SolveSettings::stop_past_cutoff): a Cutoff is set, and HiGHS's bound on
// m is evidence as for an OPTIMAL claim (not two or more objective columns
// open on the side that improves it, no rows HiGHS's sums cannot resolve;
// a presolve that may cut off points is checked after, kEvidence).
bool cutoff_stop_holds(const Lowered &m, const SolveSettings &s);

// The rows are listed in the order of AnswerStep.
constexpr bool answer_steps_in_order() {
  int k = 0;
  for (const AnswerStepRow &row : kAnswerSteps)
    if (static_cast<int>(row.step) != k++) return false;
  return true;
}
static_assert(answer_steps_in_order(), "kAnswerSteps lists the steps in the order of AnswerStep");

// The least |entry| of row `row` of m over its largest (1 for a row
// without entries).
double entries_apart(const Lowered &m, int row);

// Whether HiGHS's sums resolve the rows of the model HiGHS holds, by each
// of the three reasons they may not: a row side or term (a coefficient
// times its column's largest finite bound) reaching the size at which
// HiGHS's presolve no longer does (solve/highs/presolve_rules.hpp); a row
// whose side or term reaches kWideIntegerRow times the coefficient of an
// integer column in it (a row of wide integers); and an entry below
// kTinyBeside of its row's largest (HiGHS's searches have called rows of
// 1e-9 beside 6.1 infeasible, with and without presolve, where a whole
// point meets them exactly).  Worked out once, on first use.
struct RowSums {
  static constexpr double kTinyBeside = 1e-7;
  // HiGHS's search bounds an integer column by a row's other terms over
  // its coefficient, and rounds that bound to a whole value within its MIP
  // feasibility tolerance (1e-6).  The sums of a row's terms round by some
  // units in the last place of its size: where the row's size over the
  // coefficient reaches 2^30, four such units over the coefficient make
  // 2^-20, that tolerance, and the rounding can cut off a whole value that
  // meets the row exactly.  Rows of whole terms up to 999 on columns near
  // 2^31, built around a whole point, were called infeasible by HiGHS's
  // searches with presolve on and off, by those searches on the rows
  // below 2^33 of that measure alone, and at the rows' widened sides, and
  // some searches ended "optimal" 30% past the optimum.
  static constexpr double kWideIntegerRow = 0x1p30;
  // Entries more than this far apart in one row (9e-6 beside 7, 68000.5
  // beside 1) have had HiGHS's presolve call feasible problems infeasible,
  // with the objective and without it, though its sums resolve the rows.
  static constexpr double kSpreadBeside = 1e-4;
  // Entries more than this far apart in one row (7.7e-8 beside 5.6) have
  // had the coefficients HiGHS's presolve strengthens cut off a MIP's
  // optimum, which the search then claims as optimal.
  static constexpr double kStrengthenBeside = 1e-5;
  bool huge(const Lowered &held) { return measure(held), huge_ == 1; }
  bool tiny(const Lowered &held) { return measure(held), tiny_ == 1; }
  // a row reaching kWideIntegerRow times an integer column's coefficient
  bool wide(const Lowered &held) { return measure(held), wide_ == 1; }
  bool unresolved(const Lowered &held) { return huge(held) || tiny(held) || wide(held); }
  bool spread(const Lowered &held) { return measure(held), spread_ == 1; }
  // whether they resolve row i by itself
  static bool resolves_row(const Lowered &held, int i);
  bool strengthened(const Lowered &held) { return measure(held), strengthened_ == 1; }

 private:
  void measure(const Lowered &held);
  signed char huge_ = -1, tiny_ = -1, wide_ = -1, spread_ = -1, strengthened_ = -1;
};

// The facts the rows share: each row takes them and leaves them for the
// rows after it.
struct AnswerFacts {
  std::uint32_t path = 0;  // AnswerPath bits of the solve
  // the answer the first run is about to report
  int status = 0;
  bool failed = false;       // the first run failed or ended NUMERIC
  bool inf_or_unbd = false;  // an INF_OR_UNBD answer with integer columns
  // the model HiGHS holds, read back (kRead), or only for a row that looks
  // at it without a claim to check (held_read; held_valid where HiGHS held one)
  bool read = false;
  bool held_read = false, held_valid = false;
  Lowered held;
  RowSums sums;
  // the evidence check of the first run's answer (kEvidence)
  Verdict verdict;
  bool integral_failed = false;  // a point failed with whole integer columns
  bool general_failed = false;   // a point missed a general constraint, polished or not
  // the outcome whose runs' counts the checks' own runs take what is left
  // of the limits after (Answer::checks)
  const RunOutcome *counted = nullptr;
  // where the answer under check came from
  bool second = false;         // the second run (kSecondRun)
  bool tighter = false;        // ... with integers and rows held to 1e-9
  bool point_checked = false;  // the unpresolved search's point, held without a claim
  // what the rows found
  bool not_open = false;        // the relaxation has no improving direction
  std::vector<double> point;    // a point that refutes the answer
  int proven = -1;              // infeasibility proven (Answer::infeasible_proven), once worked out
  int rows_proven = -1;         // ... by the integer rows alone
  // a search found a point within the tolerances that is no point of the
  // problem (Answer::as_point): a run that finds none at those tolerances is wrong
  bool near_point = false;
  bool widened_tried = false;  // kWidened's search ran (or could not)
  // a row handed the answer to the widened rows' search (kWidenedHanded,
  // kWidenedAfterSecond), which takes only a point better than at_hand
  bool widen = false;
  double widen_at_hand = std::numeric_limits<double>::infinity();
  int widened_stopped = 0;     // the limit that stopped it short of a point (or left it no room)
  bool rows_tried = false;  // kRowPoints enumerated (or could not)
  RowPoints points;         // what it found
  bool enumerated = false;  // ... every point, some of them held
  // with a callback: the last point a search showed it (kShown)
  std::vector<double> shown;
  // the relaxation's bound (relaxation_bound), once a run's bound was unproven
  double relaxed_bound = std::numeric_limits<double>::quiet_NaN();
  // the answer's bound is the library's own (the relaxation's or the widened
  // rows' Lagrangian), not HiGHS's search's
  bool own_bound = false;
  // the search below the Cutoff (kCutoff): the answer under check is its
  // search's, after a first answer that claimed an optimum or not, with
  // that answer's bound; kept while the walk starts again
  struct BelowCutoff {
    bool active = false;
    bool claimed = false;
    double bound = -std::numeric_limits<double>::infinity();
  } below;
  // a row that searched again (StepEnd::kAgain) names the path its
  // search's answer walks the rows on
  std::uint32_t again_path = 0;
};

}  // namespace vrx
