// The library's model object: the model store.
//
// Layout (what a solver hand-over reads):
//   - Columns: parallel arrays lb, ub, obj (doubles) and vtype (chars), one
//     entry per variable, in position order.  Bounds are stored with every
//     infinite value normalised to +-1e100 (kInf).
//   - Linear rows: one pool of terms for all rows (column position, nonzero
//     value; no repeated columns, no stored zeros; store/elements/row_store.hpp), with
//     parallel sense and rhs arrays.  A row kept two-sided (a range row without a slack column) has
//     its lower side in rangelo, otherwise rangelo is -kInf.  Row-wise (CSR)
//     is therefore a walk over the rows; the column-wise (CSC) transpose is
//     built on demand in one O(nnz) pass and cached until the next update.
//   - SOS sets, quadratic rows, general constraints: one record each.
//   - Objective: obj column, objcon, sense; quadratic objective terms as
//     triples; further objectives (index >= 1) and scenarios as records.
//   - Attributes without a field of their own live in per-kind Extras
//     (one lazily created column per attribute).
//
// Pending changes: everything a caller reads (counts, attributes, rows,
// columns) describes the state at the last VRXupdatemodel.  Elements added
// since are appended to the stores at once, beyond the committed counts, so
// position count+k names the k-th element of a kind added in this cycle.
// Changes to values (attribute writes, coefficient changes, objectives) are
// validated when made and queued in `changes`; deletions are queued per kind.
// update_model (model_update.cpp) applies, in this order: the queued value
// changes in call order, the range slack columns, the deletions, and the
// renumbering without gaps.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/attr_table.hpp"
#include "boundary/guard.hpp"
#include "solve/highs/warm.hpp"
#include "boundary/handles.hpp"
#include "solve/index.hpp"
#include "store/entry_lock.hpp"
#include "store/id_values.hpp"
#include "store/pod_array.hpp"
#include "store/elements/row_store.hpp"

namespace vrx {

inline constexpr double kInf = 1e100;     // infinite bound
inline constexpr double kUndef = 1e101;   // "no value" marker
// Counts a caller sets (velrix_c.h): at most this many objectives (one
// solving pass each) and scenarios.
inline constexpr int kMaxObjectives = 1024;
inline constexpr int kMaxScenarios = 100000;

struct QTerm {
  Index row;
  Index col;
  double val;
};

// Element names; no storage until the first non-empty name.
class NameColumn {
 public:
  const std::string &get(std::size_t i) const;
  void set(std::size_t i, const char *name);
  void set(std::size_t i, std::string name);
  void grow(std::size_t n) {  // make room for n elements when names exist
    if (!v_.empty() && v_.size() < n) v_.resize(n);
  }
  void compact(const std::vector<int> &newpos, std::size_t newsize);
  void truncate(std::size_t n) { if (v_.size() > n) v_.resize(n); }
  bool any() const { return !v_.empty(); }

 private:
  std::vector<std::string> v_;
};

// Values of one attribute for every element of a kind, created on first
// write.  Exactly one of the vectors is in use, chosen by the value type:
// d (double), i (int), s (string) or c (char).
struct ExtraColumn {
  int vtype = 2;
  double ddef = 0.0;
  int idef = 0;
  std::vector<double> d;
  std::vector<int> i;
  std::vector<std::string> s;
  std::vector<char> c;
};

class Extras {
 public:
  const ExtraColumn *find(int attr) const;
  ExtraColumn &get_or_make(int attr, std::size_t n);
  void compact(const std::vector<int> &newpos, std::size_t newsize);
  void truncate(std::size_t n);
  void clear() { cols_.clear(); }
  void erase(int attr) { cols_.erase(attr); }
  bool empty() const { return cols_.empty(); }

 private:
  std::map<int, ExtraColumn> cols_;
};

struct SosSet {
  int type = 1;
  std::vector<int> ind;
  std::vector<double> weight;
};

struct QRow {
  std::vector<Term> lin;
  std::vector<QTerm> quad;
  char sense = '<';
  double rhs = 0.0;
};

// General constraint kinds (the values of the GenConstrType attribute).
enum GenKind : int {
  kGenMax = 0, kGenMin, kGenAbs, kGenAnd, kGenOr, kGenNorm, kGenIndicator,
  kGenPwl, kGenPoly, kGenExp, kGenExpA, kGenLog, kGenLogA, kGenPow, kGenSin,
  kGenCos, kGenTan, kGenLogistic
};

// One general constraint, stored exactly as given.  Field use by kind:
//   MAX/MIN: var1 resultant, vars operands, num constant
//   ABS: var1 resultant, var2 argument
//   AND/OR: var1 resultant, vars operands
//   NORM: var1 resultant, vars operands, num which
//   INDICATOR: var1 binary variable, ival binary value, vars/vals terms,
//              sense, num right-hand side
//   PWL: var1 x, var2 y, vals x points, vals2 y points
//   POLY: var1 x, var2 y, vals coefficients (highest power first)
//   EXP..LOGISTIC: var1 x, var2 y, num a (EXPA, LOGA, POW)
// A key variable deleted later is stored as -1 (its readers then fail).
struct GenConstr {
  int kind = kGenMax;
  int var1 = -1;
  int var2 = -1;
  int ival = 0;
  char sense = '<';
  double num = 0.0;
  std::vector<int> vars;
  std::vector<double> vals;
  std::vector<double> vals2;
  std::string options;
};

// Objectives with index 1 and up; objective 0 is the model's own objective
// (the obj column, objcon, the quadratic terms).
struct ObjectiveN {
  std::vector<double> coef;  // dense, grown on demand (missing entries are 0)
  double con = 0.0;
  int priority = 0;
  double weight = 1.0;
  double reltol = 0.0;
  double abstol = 1e-6;
  std::string name;
};

struct Objective0Attrs {
  int priority = 0;
  double weight = 1.0;
  double reltol = 0.0;
  double abstol = 1e-6;
  std::string name;
};

// Scenario changes: only entries that differ from the base model are kept;
// an absent entry reads as kUndef.
struct Scenario {
  std::unordered_map<int, double> lb, ub, obj, rhs;
  std::string name;
};

struct Pwl {
  std::vector<double> x, y;
};

// A queued value change, applied in call order at the next update.
struct Change {
  enum Op : std::uint8_t {
    kAttrDbl, kAttrInt, kAttrChar, kAttrStr, kCoef, kObjective, kObjectiveN,
    kPwl, kModelDbl, kModelInt, kModelStr
  };
  Op op;
  int attr;     // attribute id, or row for kCoef
  int index;    // element position, column for kCoef, record for the others
  int ival;     // integer value
  int sel;      // ObjNumber or ScenarioNumber in force at the call
  double dval;  // double value; string values index `strs`
  char cval;
};

struct ObjectiveSet {   // a queued VRXsetobjective
  int sense;
  int nvars_at_call;    // variables that existed then (later adds keep obj)
  std::vector<Term> lin;
  std::vector<QTerm> quad;
  double con;
};

struct ObjectiveNSet {  // a queued VRXsetobjectiven
  int index, priority, nvars_at_call;
  std::string name;
  std::vector<Term> lin;
  double weight, abstol, reltol, con;
};

struct PwlSet {
  int var;
  Pwl pwl;
};

// One scenario's answer in a multi-scenario solve (ScenNX, ScenNObjVal,
// ScenNObjBound, by ScenarioNumber): its best point (empty: none), the
// objective there (+-1e100 where it has none: +1e100 minimising when
// infeasible or stopped without one, -1e100 when unbounded) and its bound
// (-1e100 minimising where nothing better is known, +1e100 maximising).  A
// scenario the solve did not reach holds what the base solve found for it.
struct ScenarioAnswer {
  std::vector<double> x;
  double objval = 0.0;
  double objbound = 0.0;
};

// The objective's convexity test as last passed: the key of the quadratic
// terms and sense it judged, and what it found (optimize/run/opt_qtest.hpp).
struct QTestMark {
  bool valid = false;
  std::uint64_t key[2] = {0, 0};
  std::vector<char> definite;
};

// Solution values, filled by the solve (absent before one): the solve sets
// present and stores model values by attribute id in model_dbl/model_int and
// element values (one per committed element) in elem_dbl/elem_int.  Any
// update that changes the model drops them.
struct Solution {
  bool present = false;
  // Values selected by a parameter at read time: Xn and PoolObjVal by
  // SolutionNumber, ObjNVal by ObjNumber, the ScenN answers by
  // ScenarioNumber.
  std::vector<std::vector<double>> pool_x;
  std::vector<double> pool_obj;
  std::vector<double> objnval;
  // The answers of the scenarios solved, in scenario order.
  std::vector<ScenarioAnswer> scen;
  IdValues<double> model_dbl;
  IdValues<int> model_int;
  std::unordered_map<int, std::vector<double>> elem_dbl;
  std::unordered_map<int, std::vector<int>> elem_int;
  // The quality figures (MaxVio ... IntVioSum) of a solve are worked out at
  // their first read, by this function of the solve (null: done, or none to
  // do).  The committed model they measure against does not change while the
  // solution lives: an update that changes anything drops the solution.
  void (*quality)(VRXmodel *m, Solution &sol) = nullptr;
  // Likewise the sensitivity ranges (SAObjLow ... SARHSUp) of an LP solved
  // to an optimal basis: worked out at their first read from that basis.
  void (*sensitivity)(VRXmodel *m, Solution &sol) = nullptr;
  // Likewise Kappa of an LP solved on the model's kept HiGHS instance: from
  // that instance while it holds the basis of run kappa_run, else from the
  // stored basis.
  void (*kappa)(VRXmodel *m, Solution &sol) = nullptr;
  std::uint64_t kappa_run = 0;
  // Likewise each column's presolve fate (VarPreStat) of an LP or MIP.
  void (*prestat)(VRXmodel *m, Solution &sol) = nullptr;
};

struct Store {
  // columns (grown in place: store/pod_array.hpp)
  PodArray<double> lb, ub, obj;
  PodArray<char> vtype;
  NameColumn varnames;
  Extras varextras;
  // linear rows
  RowStore rows;  // one pool for all rows (store/elements/row_store.hpp)
  // per-row arrays, grown in place as the columns are
  PodArray<char> sense;
  PodArray<double> rhs, rangelo;
  NameColumn rownames;
  Extras rowextras;
  // SOS, quadratic rows, general constraints
  std::vector<SosSet> sos;
  Extras sosextras;
  std::vector<QRow> qrows;
  NameColumn qnames;
  Extras qextras;
  std::vector<GenConstr> gens;
  NameColumn gennames;
  Extras genextras;
  // objectives
  double objcon = 0.0;
  int modelsense = 1;
  std::vector<QTerm> qobj;
  Objective0Attrs obj0;
  std::vector<ObjectiveN> objn;  // objectives 1 .. NumObj-1
  int numobj = 1;
  std::unordered_map<int, Pwl> pwl;
  std::vector<Scenario> scen;
  std::string modelname;
};

struct Pending {
  std::vector<Change> changes;
  std::vector<std::string> strs;
  std::vector<ObjectiveSet> objsets;
  std::vector<ObjectiveNSet> objnsets;
  std::vector<PwlSet> pwlsets;
  std::vector<int> delvars, delrows, delsos, delq, delgen;
  std::vector<int> slackrows;  // range rows that get a slack column
  int numobj = -1, numscen = -1;  // NumObj/NumScenarios in force, -1: committed
  int updatemode = -1;  // UpdateMode of this cycle, read once (see cycle_updatemode)
  bool any() const {
    return !changes.empty() || !delvars.empty() || !delrows.empty() ||
           !delsos.empty() || !delq.empty() || !delgen.empty() ||
           !slackrows.empty();
  }
};

// Counts at the last update; reads see only these.
struct Committed {
  int vars = 0, rows = 0, sos = 0, qrows = 0, gens = 0;
};

struct ColumnIndex {  // cached CSC transpose of the committed rows
  bool valid = false;
  std::vector<std::size_t> beg;
  std::vector<int> row;
  std::vector<double> val;
};

}  // namespace vrx

struct _VRXmodel {
  std::string errormsg;  // last error text of this model
  VRXenv *env = nullptr; // the model's own copy of its environment
  VRXenv *creator = nullptr;  // the caller's environment it was made with (may be freed)
  vrx::Store s;
  vrx::Pending p;
  vrx::Committed n;
  vrx::Solution sol;
  vrx::QTestMark qtest;  // a solve of the same quadratic objective tests it no more
  bool changed = false;  // something was added since the last update
  // caches, rebuilt on demand
  vrx::ColumnIndex csc;
  std::unique_ptr<std::unordered_map<std::string, int>> varbyname, rowbyname;
  std::string strbuf;                  // strings returned by the getters
  std::vector<std::string> strlistbuf;
  std::vector<int> scratch, slot;      // per-column marks for merging terms
  int stamp = 0;
  // Every entry point but VRXterminate holds `entry` for its work; a solve
  // holds it only to claim the model, to load the problem and to store the
  // result.  `busy` is set from the claim to the end of the solve (or of a
  // tuning run): changes are then refused.  Reads under `entry`, so none sees
  // a half-stored result.
  vrx::CopyableEntryLock entry;
  bool busy = false;
  // Set once the model is in the handle registry, cleared by the free (under
  // `entry`): a call that pinned the model before the free finds it so, and
  // so does a thread that remembers the model (t_live_model).
  std::atomic<bool> live{false};
  vrx::HandlePins pins;  // boundary/handles.hpp
  // optimization
  std::atomic<bool> terminate{false};  // set by VRXterminate, any thread
  // The solves made for the model that run now (SolveRunning): VRXterminate
  // raises `terminate` only while one runs; the first to start lowers it
  // before it counts itself, and the last to end lowers it after, so a
  // terminate made while nothing runs stops nothing and one made once a
  // solve has started stops it.
  std::atomic<int> solves_running{0};
  bool signal_armed = false;           // VRXsetsignal before the next solve
  std::vector<VRXenv *> concurrentenvs, multiobjenvs;  // owned by the model
  // the optimization callback (VRXsetcallbackfunc); a copy has none
  VRXcallback cbfunc = nullptr;
  void *cbusrdata = nullptr;
  // tuning results, best first: parameter settings (name, value)
  std::vector<std::vector<std::pair<std::string, double>>> tuneresults;
  // the HiGHS instance of the last solve, for a re-solve to start from; a
  // copy has none
  std::unique_ptr<vrx::WarmSlot, vrx::WarmSlotDeleter> warm;

  _VRXmodel() = default;
  _VRXmodel(const _VRXmodel &o);  // deep copy without caches
  _VRXmodel &operator=(const _VRXmodel &) = delete;
};

namespace vrx {

// Handle check: the model behind a pointer the library handed out, or null.
// The last model this thread found in the registry is remembered, and the
// thread holds a pin on it (boundary/handles.hpp) until it remembers
// another or ends: the object stays in place, so a repeated check is its
// own `live` flag, without the registry's lock, and stays right after the
// model is freed.  Kept for its measured gain: asking the registry every
// time made `v.X` and `v.LB` reads 1.15-1.16x slower
// (bench/user_figures.py, best of 9 interleaved rounds) and VRXaddvar from
// C 1.6x the instructions (bench/core_icount.py).  What it keeps: a freed
// model's emptied object (its slot) per thread at most.
[[gnu::tls_model("initial-exec")]] inline thread_local VRXmodel *t_live_model = nullptr;
VRXmodel *live_model_lookup(VRXmodel *m);  // the registry's answer, remembered
void forget_live_model() noexcept;         // lets go of the remembered model
inline VRXmodel *live_model(VRXmodel *m) {
  if (m && m == t_live_model) return m->live.load(std::memory_order_acquire) ? m : nullptr;
  return live_model_lookup(m);
}
// A pin for one call on a live model (let go of with unpin): taken on the
// remembered model directly, which this thread holds pinned already, else
// through the registry.  False (no pin) for null, freed and foreign
// pointers.  (A model freed by another thread meanwhile is refused under its
// lock.)
inline bool pin_model(VRXmodel *m) {
  if (!(m && m == t_live_model && m->live.load(std::memory_order_relaxed)) &&
      !live_model_lookup(m))
    return false;
  pin_again(m);
  return true;
}
// Lets go of a pin_model pin when the scope ends (after the locks taken in
// it).
class ModelPin {
 public:
  explicit ModelPin(VRXmodel *m) noexcept : m_(m) {}
  ~ModelPin() { unpin(m_); }
  ModelPin(const ModelPin &) = delete;
  ModelPin &operator=(const ModelPin &) = delete;

 private:
  VRXmodel *m_;
};

// 0 for a live model; VRX_ERROR_NULL_ARGUMENT for null and
// VRX_ERROR_INVALID_ARGUMENT for a freed or foreign pointer (no error text
// can be recorded on a model that does not exist).
// The model whose entry point runs on this thread, checked live under its
// entry lock by guard_model (a free clears it): checks of it inside the
// entry point need no registry lookup.
[[gnu::tls_model("initial-exec")]] inline thread_local VRXmodel *t_entered_model = nullptr;

inline int check_model(VRXmodel *m) {
  if (!m) return VRX_ERROR_NULL_ARGUMENT;
  if (m == t_entered_model) return 0;
  return live_model(m) ? 0 : VRX_ERROR_INVALID_ARGUMENT;
}

// Sets t_entered_model for one entry point and puts the outer one back.
class EnteredModel {
 public:
  explicit EnteredModel(VRXmodel *m) : outer_(t_entered_model) { t_entered_model = m; }
  ~EnteredModel() { t_entered_model = outer_; }
  EnteredModel(const EnteredModel &) = delete;
  EnteredModel &operator=(const EnteredModel &) = delete;

 private:
  VRXmodel *outer_;
};

// The per-element attribute columns of an object type.
inline Extras &extras_of(VRXmodel *m, int otype) {
  switch (otype) {
    case kVar: return m->s.varextras;
    case kConstr: return m->s.rowextras;
    case kSos: return m->s.sosextras;
    case kQConstr: return m->s.qextras;
    default: return m->s.genextras;
  }
}
inline const Extras &extras_of(const VRXmodel *m, int otype) {
  return extras_of(const_cast<VRXmodel *>(m), otype);
}

// Records the last error text of a model and returns code.
int fail(VRXmodel *m, int code, const std::string &text);
// The same for the guards' failure paths: never throws.
void note_model_failure(VRXmodel *m, int code, const char *text) noexcept;

// Checks shared by the adders.
inline bool bad_number(double v) { return v != v; }  // NaN
// infinities and beyond-1e100 to +-kInf
inline double norm_bound(double v) { return v >= kInf ? kInf : v <= -kInf ? -kInf : v; }
// NaN, infinite, or at or beyond kInf in magnitude.
inline bool bad_coefficient(double v) { return !(v < kInf && v > -kInf); }
int check_terms(VRXmodel *m, const char *what, int n, const int *ind,
                const double *val, int limit);
// Checks a deletion list against [0, limit) and queues it for the next
// update; `what` names the element in the out-of-range message.
int queue_deletions(VRXmodel *m, int numdel, const int *ind, int limit, const char *what,
                    std::vector<int> &pending);
// Merges repeated indices (sum, first occurrence kept), drops zeros.
void merge_terms(VRXmodel *m, std::vector<Term> &t);
int total_vars(const VRXmodel *m);
// Merges quadratic triples of one product ((i,j) and (j,i)), drops zeros.
void merge_qterms(std::vector<QTerm> &t);
int check_qterms(VRXmodel *m, const char *what, int n, const int *row,
                 const int *col, const double *val, int limit);

// Appends columns after validating everything (adders and VRXnewmodel).
int add_columns(VRXmodel *m, int num, int numnz, const int *beg,
                const int *ind, const double *val, const double *obj,
                const double *lb, const double *ub, const char *vtype,
                const char *const *names);
// The parameter UpdateMode as this update cycle sees it: read by the first
// successful add of a variable or linear row in the cycle (or earlier by a
// range row that may get a slack column) and kept until the update, so a
// caller that caches it per cycle counts range slack columns alike.
int read_cycle_updatemode(VRXmodel *m);  // the first read of the cycle
inline int cycle_updatemode(VRXmodel *m) {
  return m->p.updatemode >= 0 ? m->p.updatemode : read_cycle_updatemode(m);
}
bool valid_vtype(char c);
bool valid_sense(char c);
void queue(VRXmodel *m, Change c);

// Applies one queued attribute change (attr/attr_write.cpp).
void apply_attr_change(VRXmodel *m, const Change &c);
// Applies queued objectives (store_objective.cpp).
void apply_objective(VRXmodel *m, const ObjectiveSet &o);
void apply_objectiven(VRXmodel *m, const ObjectiveNSet &o);

// Moves v[i] to v[newpos[i]] for kept entries and cuts v to newsize.
template <class V>
void compact_vec(V &v, const std::vector<int> &newpos, std::size_t newsize) {
  for (std::size_t i = 0; i < v.size() && i < newpos.size(); ++i)
    if (newpos[i] >= 0 && static_cast<std::size_t>(newpos[i]) != i)
      v[newpos[i]] = std::move(v[i]);
  if (v.size() > newsize) v.resize(newsize);
}

// Applies the queued work; all or nothing (store/model_update.cpp).
void update_model(VRXmodel *m);
#ifdef VIVAZADE_TESTING
// Test hook: the n-th step of the next updates (n >= 1) fails as if out of
// memory; 0 turns it off.
void fail_update_at_step(long n);
#endif
void invalidate_caches(VRXmodel *m);
// The committed rows column-wise (built on first use, cached until the next
// update that changes the model); for column reads and solver hand-over.
const ColumnIndex &column_index(VRXmodel *m);

// The sizes of everything an adder appends to, so that a call that runs out
// of memory half-way can be cut back to where it started.
class StoreMark {
 public:
  explicit StoreMark(const VRXmodel *m)
      : vars_(m->s.lb.size()), rows_(m->s.rows.size()), sos_(m->s.sos.size()),
        qrows_(m->s.qrows.size()), gens_(m->s.gens.size()),
        changes_(m->p.changes.size()), strs_(m->p.strs.size()),
        objsets_(m->p.objsets.size()), objnsets_(m->p.objnsets.size()),
        pwlsets_(m->p.pwlsets.size()), slackrows_(m->p.slackrows.size()),
        del_{m->p.delvars.size(), m->p.delrows.size(), m->p.delsos.size(),
             m->p.delq.size(), m->p.delgen.size()} {}
  void restore(VRXmodel *m) const;

 private:
  std::size_t vars_, rows_, sos_, qrows_, gens_, changes_, strs_, objsets_,
      objnsets_, pwlsets_, slackrows_, del_[5];
};

// The text of a change refused while the model solves.
inline constexpr const char *kBusyText =
    "The model is being optimized: it cannot be changed, copied, freed or solved "
    "again until that solve ends";

// Runs an entry point's body with its failures answered (guard_model): a
// change that fails is cut back to `mark` when there is one.
template <class F>
auto run_model_body(VRXmodel *m, const StoreMark *mark, F &body) noexcept -> decltype(body()) {
  using R = decltype(body());
  try {
    return body();
  } catch (const std::bad_alloc &) {
    if (mark) mark->restore(m);
    note_model_failure(m, VRX_ERROR_OUT_OF_MEMORY, failure_text(VRX_ERROR_OUT_OF_MEMORY));
    return failure_value<R>(VRX_ERROR_OUT_OF_MEMORY);
  } catch (...) {
    if (mark) mark->restore(m);
    note_model_failure(m, VRX_ERROR_INTERNAL, failure_text(VRX_ERROR_INTERNAL));
    return failure_value<R>(VRX_ERROR_INTERNAL);
  }
}

// The body of every model entry point (see boundary/guard.hpp).  The handle
// is pinned for the whole call and checked under the model's entry lock; a
// null, freed or foreign handle runs the body without a lock so that its
// own check answers.  A change (Use::kChange) that fails is cut back to the
// sizes recorded before it; Use::kAppend records none (its body undoes its
// own partial work).
template <class F>
auto guard_model(VRXmodel *m, Use use, F &&body) noexcept -> decltype(body()) {
  using R = decltype(body());
  if (use == Use::kAny || !pin_model(m)) return guard(body);
  const ModelPin pinned(m);  // let go of after the entry lock
  try {
    std::unique_lock<EntryMutex> lock(m->entry.mu);
    if (!m->live.load(std::memory_order_relaxed)) {  // freed by another thread meanwhile
      lock.unlock();
      return guard(body);
    }
    if ((use == Use::kChange || use == Use::kAppend) && m->busy) {
      note_model_failure(m, VRX_ERROR_OPTIMIZATION_IN_PROGRESS, kBusyText);
      return failure_value<R>(VRX_ERROR_OPTIMIZATION_IN_PROGRESS);
    }
    if (use == Use::kSolve) lock.unlock();  // the body claims the model itself
    EnteredModel entered(m);
    if (use == Use::kChange) {
      const StoreMark mark(m);
      return run_model_body(m, &mark, body);
    }
    return run_model_body(m, nullptr, body);
  } catch (...) {  // the lock itself failed
    return failure_value<R>(VRX_ERROR_INTERNAL);
  }
}

// For hot entry points whose usual case needs none of the guard's set-up: a
// first attempt, then the general path, both functions of the entry point's
// own arguments.  `quick(args...)` (noexcept) either does the whole call and
// answers true, which the entry point answers as success (0), or changes
// nothing and answers false; then `general(args...)` runs the call as above
// (an out-of-line function whose body is a guard_model call).  The arguments
// pass on in registers, so the attempt builds no closure in memory.  The
// attempt checks what it relies on itself (handle, lock, busy model).
template <class... A>
inline int guard_model(bool (*quick)(A...) noexcept, int (*general)(A...) noexcept,
                       A... args) noexcept {
  if (quick(args...)) return 0;
  return general(args...);
}

// Runs work inside an entry point guarded with Use::kAppend so that an
// exception leaving it first cuts the store back to the sizes before it.
template <class F>
int cut_back_on_failure(VRXmodel *m, F &&work) {
  StoreMark mark(m);
  try {
    return work();
  } catch (...) {
    mark.restore(m);
    throw;
  }
}

// Runs one step of work on a model; running out of memory cuts the store
// back to the state before the call.  Inside that model's entry point the
// exception goes on to guard_model, which cuts the store back (a change) and
// answers; elsewhere it ends here with the code.
template <class F>
int guarded(VRXmodel *m, F &&work) {
  if (m == t_entered_model) return work();
  StoreMark mark(m);
  try {
    return work();
  } catch (const std::bad_alloc &) {
    mark.restore(m);
    note_model_failure(m, VRX_ERROR_OUT_OF_MEMORY, "Out of memory");
    return VRX_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    mark.restore(m);
    note_model_failure(m, VRX_ERROR_INTERNAL, "Internal error");
    return VRX_ERROR_INTERNAL;
  }
}

}  // namespace vrx
