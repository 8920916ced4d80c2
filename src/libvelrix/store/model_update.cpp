// The update: applies everything queued since the last one, all or nothing.
//
// It runs in two phases.  The first may run out of memory: it applies the
// queued value changes and the range slack columns, recording first what
// each one overwrites (single values, or a copy of a part that a change
// rewrites as a whole; the rows keep their own record), and prepares the
// deletions (new positions, the keyed maps renumbered, the rebuilt row pool)
// without touching the store.  The second phase cannot fail: it compacts
// the store in place and puts the prepared parts in.  A failure in the first
// phase puts back everything recorded, so the model is exactly as it was,
// its queued work included.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>

#include "store/model.hpp"

namespace vrx {

namespace {

#ifdef VIVAZADE_TESTING
// Test hook (fail_update_at_step): the steps left before one fails.
std::atomic<long> g_fail_in{0};

void step() {
  if (g_fail_in.load(std::memory_order_relaxed) > 0 &&
      g_fail_in.fetch_sub(1, std::memory_order_relaxed) == 1)
    throw std::bad_alloc();
}
#else
// A point where the test build may fail an update (fail_update_at_step).
inline void step() {}
#endif

// Objective- and scenario-wide state, rewritten as a whole by some changes.
struct ObjectiveState {
  double objcon;
  int modelsense, numobj;
  std::vector<QTerm> qobj;
  Objective0Attrs obj0;
  std::vector<ObjectiveN> objn;
  std::unordered_map<int, Pwl> pwl;
  std::vector<Scenario> scen;
  std::string modelname;

  // With `take_qobj` the quadratic terms are moved out rather than copied:
  // for a change that replaces them whole, right after.
  ObjectiveState(Store &s, bool take_qobj)
      : objcon(s.objcon), modelsense(s.modelsense), numobj(s.numobj),
        qobj(take_qobj ? std::move(s.qobj) : s.qobj), obj0(s.obj0), objn(s.objn), pwl(s.pwl),
        scen(s.scen), modelname(s.modelname) {}
  void put(Store &s) noexcept {
    s.objcon = objcon;
    s.modelsense = modelsense;
    s.numobj = numobj;
    s.qobj.swap(qobj);
    std::swap(s.obj0, obj0);
    s.objn.swap(objn);
    s.pwl.swap(pwl);
    s.scen.swap(scen);
    s.modelname.swap(modelname);
  }
};

// The objective column as it was, for a change that rewrites it whole: its
// nonzero entries while they are few (put back by zeroing the column and
// writing them), otherwise a copy.  A column that is mostly zeros then
// costs a read instead of a fresh copy.
class ObjectiveColumn {
 public:
  explicit ObjectiveColumn(const PodArray<double> &obj) : size_(obj.size()) {
    const std::size_t few = size_ / 4;
    for (std::size_t j = 0; j < size_; ++j) {
      if (std::bit_cast<std::uint64_t>(obj[j]) == 0) continue;  // +0.0 only: -0.0 is kept
      if (nonzero_.size() >= few) {
        std::vector<std::pair<std::size_t, double>>().swap(nonzero_);
        copy_ = std::make_unique<PodArray<double>>(obj);
        return;
      }
      nonzero_.emplace_back(j, obj[j]);
    }
  }
  // The column only grew since (slack columns, cut back afterwards).
  void put(PodArray<double> &obj) noexcept {
    if (copy_) {
      obj.swap(*copy_);
      return;
    }
    std::fill(obj.begin(), obj.begin() + std::min(size_, obj.size()), 0.0);
    for (const auto &[j, v] : nonzero_) obj[j] = v;
  }

 private:
  std::size_t size_;
  std::vector<std::pair<std::size_t, double>> nonzero_;
  std::unique_ptr<PodArray<double>> copy_;
};

// The names and attribute columns of one kind of element.
struct LabelCopy {
  Extras *extras;
  NameColumn *names;
  Extras extras_was;
  NameColumn names_was;
};

NameColumn *names_of_kind(Store &s, int otype) {
  switch (otype) {
    case kVar: return &s.varnames;
    case kConstr: return &s.rownames;
    case kQConstr: return &s.qnames;
    case kGen: return &s.gennames;
    default: return nullptr;
  }
}

// What the first phase overwrote, put back by rollback().
class UpdateUndo {
 public:
  explicit UpdateUndo(VRXmodel *m) : m_(m), vars_(m->s.lb.size()) { m->s.rows.begin_undo(); }
  UpdateUndo(const UpdateUndo &) = delete;
  UpdateUndo &operator=(const UpdateUndo &) = delete;

  // Records what change c will overwrite; call before applying it.
  void before(const Change &c) {
    Store &s = m_->s;
    const int j = c.index;
    switch (c.op) {
      case Change::kCoef: return;  // the rows keep their own record
      case Change::kObjective:  // replaces the quadratic terms too
        objective_column();
        objective_state(true);
        return;
      case Change::kObjectiveN:
        if (m_->p.objnsets[c.index].index == 0) objective_column();
        objective_state();
        return;
      case Change::kPwl: objective_state(); return;
      default: break;
    }
    const bool element = c.op != Change::kModelDbl && c.op != Change::kModelInt &&
                         c.op != Change::kModelStr;
    switch (c.attr) {
      case kA_LB: value(kLb, j, s.lb[j]); return;
      case kA_UB: value(kUb, j, s.ub[j]); return;
      case kA_Obj: value(kObj, j, s.obj[j]); return;
      case kA_VType: value(kVType, j, 0.0, s.vtype[j]); return;
      case kA_Sense:
        value(kSense, j, 0.0, s.sense[j]);
        value(kRangeLo, j, s.rangelo[j]);
        return;
      case kA_RHS: value(kRhs, j, s.rhs[j]); return;
      case kA_QCSense: value(kQSense, j, 0.0, s.qrows[j].sense); return;
      case kA_QCRHS: value(kQRhs, j, s.qrows[j].rhs); return;
      case kA_ObjN:
        if (element && c.sel == 0) {
          value(kObj, j, s.obj[j]);
          return;
        }
        objective_state();
        return;
      case kA_ScenNLB: case kA_ScenNUB: case kA_ScenNObj: case kA_ScenNRHS:
      case kA_ModelName: case kA_ModelSense: case kA_ObjCon: case kA_NumObj:
      case kA_NumScenarios: case kA_ScenNName: case kA_ObjNCon: case kA_ObjNPriority:
      case kA_ObjNWeight: case kA_ObjNRelTol: case kA_ObjNAbsTol: case kA_ObjNName:
        objective_state();
        return;
      default: labels(attr_meta(c.attr).otype); return;
    }
  }

  // Records what the slack column of range row r overwrites.
  void before_slack(int r) {
    const Store &s = m_->s;
    value(kSense, r, 0.0, s.sense[r]);
    value(kRhs, r, s.rhs[r]);
    value(kRangeLo, r, s.rangelo[r]);
  }

  void rollback() noexcept {
    Store &s = m_->s;
    // whole parts that no single value touches: each was recorded before
    // this update changed it
    if (objstate_) objstate_->put(s);
    for (LabelCopy &l : labels_) {
      std::swap(*l.extras, l.extras_was);
      if (l.names) std::swap(*l.names, l.names_was);
    }
    // single values newest first; the objective column goes back at the
    // point it was recorded, between the values changed after a change
    // that rewrote it whole and those changed before
    for (std::size_t k = values_.size();; --k) {
      if (objcol_ && k == objcol_mark_) objcol_->put(s.obj);
      if (k == 0) break;
      const OneValue &v = values_[k - 1];
      switch (v.what) {
        case kLb: s.lb[v.j] = v.d; break;
        case kUb: s.ub[v.j] = v.d; break;
        case kObj: s.obj[v.j] = v.d; break;
        case kVType: s.vtype[v.j] = v.c; break;
        case kSense: s.sense[v.j] = v.c; break;
        case kRhs: s.rhs[v.j] = v.d; break;
        case kRangeLo: s.rangelo[v.j] = v.d; break;
        case kQSense: s.qrows[v.j].sense = v.c; break;
        case kQRhs: s.qrows[v.j].rhs = v.d; break;
      }
    }
    // slack columns
    for (auto *a : {&s.lb, &s.ub, &s.obj})
      if (a->size() > vars_) a->resize(vars_);
    if (s.vtype.size() > vars_) s.vtype.resize(vars_);
    s.varnames.truncate(vars_);
    s.varextras.truncate(vars_);
    s.rows.rollback();
  }
  void done() noexcept { m_->s.rows.end_undo(); }

 private:
  enum What : std::uint8_t { kLb, kUb, kObj, kVType, kSense, kRhs, kRangeLo, kQSense, kQRhs };
  struct OneValue {
    What what;
    char c;
    int j;
    double d;
  };
  void value(What what, int j, double d, char c = 0) { values_.push_back(OneValue{what, c, j, d}); }
  void objective_column() {
    if (objcol_) return;
    objcol_ = std::make_unique<ObjectiveColumn>(m_->s.obj);
    objcol_mark_ = values_.size();
  }
  void objective_state(bool take_qobj = false) {
    if (!objstate_) objstate_ = std::make_unique<ObjectiveState>(m_->s, take_qobj);
  }
  void labels(int otype) {
    Extras *extras = &extras_of(m_, otype);
    for (const LabelCopy &l : labels_)
      if (l.extras == extras) return;
    NameColumn *names = names_of_kind(m_->s, otype);
    labels_.reserve(labels_.size() + 1);
    labels_.push_back(LabelCopy{extras, names, *extras, names ? *names : NameColumn{}});
  }

  VRXmodel *m_;
  std::size_t vars_;
  std::vector<OneValue> values_;
  std::unique_ptr<ObjectiveColumn> objcol_;
  std::size_t objcol_mark_ = 0;  // the single values recorded before it
  std::unique_ptr<ObjectiveState> objstate_;
  std::vector<LabelCopy> labels_;
};

void apply_changes(VRXmodel *m, UpdateUndo &undo) {
  Pending &p = m->p;
  for (const Change &c : p.changes) {
    step();
    undo.before(c);
    switch (c.op) {
      case Change::kCoef: m->s.rows.set(c.attr, c.index, c.dval); break;
      case Change::kObjective: apply_objective(m, p.objsets[c.index]); break;
      case Change::kObjectiveN: apply_objectiven(m, p.objnsets[c.index]); break;
      case Change::kPwl: {
        const PwlSet &ps = p.pwlsets[c.index];  // copied: kept for a rollback
        if (ps.pwl.x.empty()) {
          m->s.pwl.erase(ps.var);
        } else {
          m->s.pwl[ps.var] = ps.pwl;
        }
        break;
      }
      default: apply_attr_change(m, c); break;
    }
  }
}

void add_slack_columns(VRXmodel *m, UpdateUndo &undo) {
  Store &s = m->s;
  for (int r : m->p.slackrows) {
    step();
    undo.before_slack(r);
    const int j = static_cast<int>(s.lb.size());
    s.lb.push_back(s.rangelo[r]);
    s.ub.push_back(s.rhs[r]);
    s.obj.push_back(0.0);
    s.vtype.push_back('C');
    const std::string &rn = s.rownames.get(r);
    if (!rn.empty()) s.varnames.set(j, "Rg" + rn);
    s.varnames.grow(s.lb.size());
    s.rows.set(r, j, -1.0);
    s.rhs[r] = 0.0;
    s.sense[r] = '=';
    s.rangelo[r] = -kInf;
  }
}

// newpos[i]: the position of element i after the update, -1 when deleted.
// Returns the new count.
int positions(std::size_t n, const std::vector<int> &del, std::vector<int> &newpos) {
  newpos.assign(n, 0);
  for (int i : del) newpos[i] = -1;
  int next = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (newpos[i] == 0) newpos[i] = next++;
  return next;
}

template <class Map>
Map renumbered(const Map &mp, const std::vector<int> &pos) {
  Map out;
  for (const auto &[i, v] : mp)
    if (pos[i] >= 0) out.emplace(pos[i], v);
  return out;
}

// The deletions, prepared in the first phase.
struct Deletions {
  std::vector<int> vpos, rpos, spos, qpos, gpos;
  int nv = 0, nr = 0, ns = 0, nq = 0, ng = 0;
  std::unordered_map<int, Pwl> pwl;
  std::vector<std::array<std::unordered_map<int, double>, 4>> scen;  // lb, ub, obj, rhs
  bool rows_rebuilt = false;
  RowStore::Packed rows;
};

void prepare(VRXmodel *m, Deletions &d) {
  Store &s = m->s;
  const Pending &p = m->p;
  const bool dv = !p.delvars.empty(), dr = !p.delrows.empty();
  step();
  if (dv) d.nv = positions(s.lb.size(), p.delvars, d.vpos);
  if (dr) d.nr = positions(s.rows.size(), p.delrows, d.rpos);
  if (!p.delsos.empty()) d.ns = positions(s.sos.size(), p.delsos, d.spos);
  if (!p.delq.empty()) d.nq = positions(s.qrows.size(), p.delq, d.qpos);
  if (!p.delgen.empty()) d.ng = positions(s.gens.size(), p.delgen, d.gpos);
  step();
  if (dv) d.pwl = renumbered(s.pwl, d.vpos);
  if (dv || dr) {
    d.scen.reserve(s.scen.size());
    for (const Scenario &sc : s.scen) {
      d.scen.push_back({dv ? renumbered(sc.lb, d.vpos) : sc.lb,
                        dv ? renumbered(sc.ub, d.vpos) : sc.ub,
                        dv ? renumbered(sc.obj, d.vpos) : sc.obj,
                        dr ? renumbered(sc.rhs, d.rpos) : sc.rhs});
      step();
    }
  }
  step();
  if (dv || dr || s.rows.needs_pack()) {
    d.rows = s.rows.packed(dv ? &d.vpos : nullptr, dr ? &d.rpos : nullptr);
    d.rows_rebuilt = true;
  }
  step();
}

void remap_terms(std::vector<Term> &t, const std::vector<int> &vpos) {
  std::size_t w = 0;
  for (const Term &x : t)
    if (vpos[x.idx] >= 0) t[w++] = Term{vpos[x.idx], x.val};
  t.resize(w);
}

void remap_qterms(std::vector<QTerm> &t, const std::vector<int> &vpos) {
  std::size_t w = 0;
  for (const QTerm &x : t)
    if (vpos[x.row] >= 0 && vpos[x.col] >= 0)
      t[w++] = QTerm{vpos[x.row], vpos[x.col], x.val};
  t.resize(w);
}

int remap_key(int j, const std::vector<int> &vpos) { return j < 0 ? j : vpos[j]; }

// Second phase: nothing below allocates.
void delete_vars(VRXmodel *m, Deletions &d) noexcept {
  Store &s = m->s;
  const std::vector<int> &vpos = d.vpos;
  const int nv = d.nv;
  compact_vec(s.lb, vpos, nv);
  compact_vec(s.ub, vpos, nv);
  compact_vec(s.obj, vpos, nv);
  compact_vec(s.vtype, vpos, nv);
  s.varnames.compact(vpos, nv);
  s.varextras.compact(vpos, nv);
  for (ObjectiveN &o : s.objn) compact_vec(o.coef, vpos, nv);
  for (SosSet &set : s.sos) {
    std::size_t w = 0;
    for (std::size_t k = 0; k < set.ind.size(); ++k)
      if (vpos[set.ind[k]] >= 0) {
        set.ind[w] = vpos[set.ind[k]];
        set.weight[w++] = set.weight[k];
      }
    set.ind.resize(w);
    set.weight.resize(w);
  }
  for (QRow &q : s.qrows) {
    remap_terms(q.lin, vpos);
    remap_qterms(q.quad, vpos);
  }
  remap_qterms(s.qobj, vpos);
  // General constraints stay: key variables become -1, operands drop out.
  for (GenConstr &g : s.gens) {
    g.var1 = remap_key(g.var1, vpos);
    g.var2 = remap_key(g.var2, vpos);
    std::size_t w = 0;
    const bool vals = g.kind == kGenIndicator;
    for (std::size_t k = 0; k < g.vars.size(); ++k)
      if (vpos[g.vars[k]] >= 0) {
        if (vals) g.vals[w] = g.vals[k];
        g.vars[w++] = vpos[g.vars[k]];
      }
    g.vars.resize(w);
    if (vals) g.vals.resize(w);
  }
  s.pwl.swap(d.pwl);
}

void delete_rows(VRXmodel *m, Deletions &d) noexcept {
  Store &s = m->s;
  compact_vec(s.sense, d.rpos, d.nr);
  compact_vec(s.rhs, d.rpos, d.nr);
  compact_vec(s.rangelo, d.rpos, d.nr);
  s.rownames.compact(d.rpos, d.nr);
  s.rowextras.compact(d.rpos, d.nr);
}

template <class V>
void delete_records(V &recs, NameColumn *names, Extras &extras, const std::vector<int> &pos,
                    int n) noexcept {
  compact_vec(recs, pos, n);
  if (names) names->compact(pos, n);
  extras.compact(pos, n);
}

void commit(VRXmodel *m, Deletions &d) noexcept {
  Store &s = m->s;
  const Pending &p = m->p;
  if (!p.delvars.empty()) delete_vars(m, d);
  if (!p.delrows.empty()) delete_rows(m, d);
  if (!d.scen.empty())
    for (std::size_t k = 0; k < s.scen.size(); ++k) {
      s.scen[k].lb.swap(d.scen[k][0]);
      s.scen[k].ub.swap(d.scen[k][1]);
      s.scen[k].obj.swap(d.scen[k][2]);
      s.scen[k].rhs.swap(d.scen[k][3]);
    }
  if (!p.delsos.empty()) delete_records(s.sos, nullptr, s.sosextras, d.spos, d.ns);
  if (!p.delq.empty()) delete_records(s.qrows, &s.qnames, s.qextras, d.qpos, d.nq);
  if (!p.delgen.empty()) delete_records(s.gens, &s.gennames, s.genextras, d.gpos, d.ng);
  if (d.rows_rebuilt) s.rows.adopt(std::move(d.rows));
}

}  // namespace

#ifdef VIVAZADE_TESTING
void fail_update_at_step(long n) { g_fail_in.store(n, std::memory_order_relaxed); }
#endif

void update_model(VRXmodel *m) {
  const bool anything = m->changed || m->p.any();
  {
    UpdateUndo undo(m);
    Deletions d;
    try {
      apply_changes(m, undo);
      add_slack_columns(m, undo);
      prepare(m, d);
    } catch (...) {
      undo.rollback();
      throw;
    }
    undo.done();
    commit(m, d);
  }
  Store &s = m->s;
  m->n = Committed{static_cast<int>(s.lb.size()), static_cast<int>(s.rows.size()),
                   static_cast<int>(s.sos.size()), static_cast<int>(s.qrows.size()),
                   static_cast<int>(s.gens.size())};
  m->p = Pending{};
  m->changed = false;
  if (anything) {
    invalidate_caches(m);
    m->sol = Solution{};
  }
}

}  // namespace vrx

// Served while the model solves (a callback may ask for it) when nothing is
// queued, for it then changes nothing; queued work is a change and is
// refused then.  The entry lock keeps the solving state steady meanwhile.
extern "C" VRX_API int VRXupdatemodel(VRXmodel *model) {
  return vrx::guard_model(model, vrx::Use::kRead, [&]() -> int {
    if (int rc = vrx::check_model(model)) return rc;
    if (model->busy) {
      if (!model->changed && !model->p.any()) return 0;
      return vrx::fail(model, VRX_ERROR_OPTIMIZATION_IN_PROGRESS, vrx::kBusyText);
    }
    try {
      vrx::update_model(model);
    } catch (const std::bad_alloc &) {
      // rolled back: the model and its queued work are as before the call
      return vrx::fail(model, VRX_ERROR_OUT_OF_MEMORY, "Out of memory during the update");
    }
    return 0;
  });
}
