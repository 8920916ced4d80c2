// The update: applies everything queued since the last one.
#include <algorithm>

#include "store/model.hpp"

namespace vrx {
namespace {

void apply_changes(VRXmodel *m) {
  Pending &p = m->p;
  for (const Change &c : p.changes) {
    switch (c.op) {
      case Change::kCoef: m->s.rows.set(c.attr, c.index, c.dval); break;
      case Change::kObjective: apply_objective(m, p.objsets[c.index]); break;
      case Change::kObjectiveN: apply_objectiven(m, p.objnsets[c.index]); break;
      case Change::kPwl: {
        PwlSet &ps = p.pwlsets[c.index];
        if (ps.pwl.x.empty()) {
          m->s.pwl.erase(ps.var);
        } else {
          m->s.pwl[ps.var] = std::move(ps.pwl);
        }
        break;
      }
      default: apply_attr_change(m, c); break;
    }
  }
}

void add_slack_columns(VRXmodel *m) {
  Store &s = m->s;
  for (int r : m->p.slackrows) {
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

void delete_vars(VRXmodel *m) {
  Store &s = m->s;
  std::vector<int> vpos;
  const int nv = positions(s.lb.size(), m->p.delvars, vpos);
  compact_vec(s.lb, vpos, nv);
  compact_vec(s.ub, vpos, nv);
  compact_vec(s.obj, vpos, nv);
  compact_vec(s.vtype, vpos, nv);
  s.varnames.compact(vpos, nv);
  s.varextras.compact(vpos, nv);
  for (ObjectiveN &o : s.objn) compact_vec(o.coef, vpos, nv);
  s.rows.remap(vpos);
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
  std::unordered_map<int, Pwl> pwl;
  for (auto &[j, f] : s.pwl)
    if (vpos[j] >= 0) pwl.emplace(vpos[j], std::move(f));
  s.pwl.swap(pwl);
  for (Scenario &sc : s.scen)
    for (auto *mp : {&sc.lb, &sc.ub, &sc.obj}) {
      std::unordered_map<int, double> out;
      for (auto &[j, v] : *mp)
        if (vpos[j] >= 0) out.emplace(vpos[j], v);
      mp->swap(out);
    }
}

void delete_rows(VRXmodel *m) {
  Store &s = m->s;
  std::vector<int> rpos;
  const int nr = positions(s.rows.size(), m->p.delrows, rpos);
  s.rows.compact(rpos, nr);
  compact_vec(s.sense, rpos, nr);
  compact_vec(s.rhs, rpos, nr);
  compact_vec(s.rangelo, rpos, nr);
  s.rownames.compact(rpos, nr);
  s.rowextras.compact(rpos, nr);
  for (Scenario &sc : s.scen) {
    std::unordered_map<int, double> out;
    for (auto &[i, v] : sc.rhs)
      if (rpos[i] >= 0) out.emplace(rpos[i], v);
    sc.rhs.swap(out);
  }
}

template <class V>
void delete_records(V &recs, NameColumn *names, Extras &extras,
                    const std::vector<int> &del) {
  std::vector<int> pos;
  const int n = positions(recs.size(), del, pos);
  compact_vec(recs, pos, n);
  if (names) names->compact(pos, n);
  extras.compact(pos, n);
}

}  // namespace

void update_model(VRXmodel *m) {
  Pending &p = m->p;
  const bool anything = m->changed || p.any();
  apply_changes(m);
  add_slack_columns(m);
  Store &s = m->s;
  if (!p.delvars.empty()) delete_vars(m);
  if (!p.delrows.empty()) delete_rows(m);
  if (!p.delsos.empty()) delete_records(s.sos, nullptr, s.sosextras, p.delsos);
  if (!p.delq.empty()) delete_records(s.qrows, &s.qnames, s.qextras, p.delq);
  if (!p.delgen.empty()) delete_records(s.gens, &s.gennames, s.genextras, p.delgen);
  s.rows.pack();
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
      // Part of the queued work may have been applied; the model is usable
      // but its state is that of an unfinished update.
      return vrx::fail(model, VRX_ERROR_OUT_OF_MEMORY, "Out of memory during the update");
    }
    return 0;
  });
}
