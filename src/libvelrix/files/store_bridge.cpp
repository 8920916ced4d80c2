// Moves whole models between the store and ModelData.
#include "files/store_bridge.hpp"

#include <algorithm>
#include <memory>
#include <new>

#include "env/env.hpp"
#include "files/formats.hpp"
#include "store/model.hpp"

namespace vrx::files {

namespace {

// Works for linear rows and the linear part of quadratic rows alike, as long as the source has
// size() and yields Term values. The order of the terms is kept.
template <class Terms>
std::vector<LinTerm> lin_of(const Terms &t) {
  std::vector<LinTerm> out;
  out.reserve(t.size());
  for (const Term x : t) out.push_back(LinTerm{x.idx, x.val});
  return out;
}

std::vector<Term> terms_of(const std::vector<LinTerm> &t) {
  std::vector<Term> out;
  out.reserve(t.size());
  for (const LinTerm &x : t) out.push_back(Term{x.idx, x.val});
  return out;
}

// Moves the names in, the last one first so the name column is sized once.
void move_names(NameColumn &to, std::vector<std::string> &names) {
  // Trailing empty names are dropped first. For "a", "", "b", "" `last` is 3: name 2 is set first,
  // then name 0. If all are empty, `to` is not touched.
  std::size_t last = names.size();
  while (last > 0 && names[last - 1].empty()) --last;
  if (last > 0) to.set(last - 1, std::move(names[last - 1]));
  for (std::size_t i = 0; i + 1 < last; ++i)
    if (!names[i].empty()) to.set(i, std::move(names[i]));
  std::vector<std::string>().swap(names);
}

// Rows read from a file into the store: the side arrays move as they are,
// the terms row by row (repeats summed, zeros dropped), each block of the
// reader's pool freed once its rows are in.
std::size_t take_bulk(Store &s, BulkRows &b) {
  // Taken before the moves below, because size() is the length of `sense`.
  const std::size_t nr = b.size();
  s.rows.reserve(nr, b.terms.nnz());
  std::vector<Term> t;
  std::vector<LinTerm> lin;
  std::vector<int> slot;
  for (std::size_t i = 0; i < nr; ++i) {
    const std::uint32_t n = b.terms.length(i);
    const int *idx = b.terms.index(i);
    const double *val = b.terms.value(i);
    // Short rows go straight from the pool into the store. Longer ones are merged in `lin` first;
    // `lin`, `t` and `slot` live outside the loop so their memory is reused.
    if (n <= RowStore::kShortMerge) {
      s.rows.append_short(idx, val, n);
    } else {
      lin.clear();
      for (std::uint32_t k = 0; k < n; ++k) lin.push_back(LinTerm{idx[k], val[k]});
      merge_lin(lin, slot);
      t.clear();
      for (const LinTerm &x : lin) t.push_back(Term{x.idx, x.val});
      s.rows.push_back(t);
    }
    // After the append, since idx and val point into the block this may free.
    b.terms.release_through(i);
  }
  b.terms.clear();
  s.sense = std::move(b.sense);
  s.rhs = std::move(b.rhs);
  s.rangelo = std::move(b.lo);
  s.sense.shrink_to_fit();
  s.rhs.shrink_to_fit();
  s.rangelo.shrink_to_fit();
  // The reader may have given fewer names than rows; this brings the list to one entry per row.
  b.names.resize(nr);
  move_names(s.rownames, b.names);
  b = BulkRows{};
  return nr;
}

}  // namespace

// Copies the committed model and leaves the pending changes in m->p out; snapshot_updated()
// includes them. Element counts come from m->n, not from the lengths of the store's arrays.
ModelData snapshot(VRXmodel *m) {
  const Store &s = m->s;
  const Committed &n = m->n;
  ModelData d;
  d.name = s.modelname;
  d.sense = s.modelsense;
  d.objcon = s.objcon;
  d.lb.assign(s.lb.begin(), s.lb.begin() + n.vars);
  d.ub.assign(s.ub.begin(), s.ub.begin() + n.vars);
  d.obj.assign(s.obj.begin(), s.obj.begin() + n.vars);
  d.vtype.assign(s.vtype.begin(), s.vtype.begin() + n.vars);
  d.colnames.resize(n.vars);
  if (s.varnames.any())
    for (int j = 0; j < n.vars; ++j) d.colnames[j] = s.varnames.get(j);
  d.rows.resize(n.rows);
  for (int i = 0; i < n.rows; ++i) {
    DRow &r = d.rows[i];
    r.terms = lin_of(s.rows[i]);
    r.sense = s.sense[i];
    r.rhs = s.rhs[i];
    // `rangelo` may be shorter than the rows; a row past its end has no lower side.
    r.lo = i < static_cast<int>(s.rangelo.size()) ? s.rangelo[i] : -kInf;
    if (s.rownames.any()) r.name = s.rownames.get(i);
  }
  for (const QTerm &q : s.qobj) d.qobj.push_back(QuadTerm{q.row, q.col, q.val});
  for (int k = 0; k < n.qrows; ++k) {
    const QRow &q = s.qrows[k];
    DQRow r;
    r.lin = lin_of(q.lin);
    for (const QTerm &t : q.quad) r.quad.push_back(QuadTerm{t.row, t.col, t.val});
    r.sense = q.sense;
    r.rhs = q.rhs;
    if (s.qnames.any()) r.name = s.qnames.get(k);
    d.qrows.push_back(std::move(r));
  }
  for (int k = 0; k < n.sos; ++k)
    d.sos.push_back(DSos{s.sos[k].type, s.sos[k].ind, s.sos[k].weight, ""});
  for (int k = 0; k < n.gens; ++k) {
    const GenConstr &g = s.gens[k];
    DGen x{g.kind, g.var1, g.var2, g.ival, g.sense, g.num, g.vars, g.vals, g.vals2,
           g.options, s.gennames.any() ? s.gennames.get(k) : std::string()};
    d.gens.push_back(std::move(x));
  }
  // For a single objective d.objs stays empty. Entry 0 carries only the attributes, as its
  // coefficients are already in d.obj.
  if (s.numobj > 1) {
    d.objs.resize(s.numobj);
    DObj &o0 = d.objs[0];
    o0.con = s.objcon;
    o0.priority = s.obj0.priority;
    o0.weight = s.obj0.weight;
    o0.reltol = s.obj0.reltol;
    o0.abstol = s.obj0.abstol;
    o0.name = s.obj0.name;
    for (int k = 1; k < s.numobj; ++k) {
      DObj &o = d.objs[k];
      // Objectives without a stored record keep the defaults of DObj.
      if (k - 1 < static_cast<int>(s.objn.size())) {
        const ObjectiveN &src = s.objn[k - 1];
        // Dense coefficients become terms: 0, 3, 0, -1 gives (1, 3) and (3, -1). Columns past
        // n.vars are not part of the committed model.
        for (int j = 0; j < static_cast<int>(src.coef.size()) && j < n.vars; ++j)
          if (src.coef[j] != 0.0) o.terms.push_back(LinTerm{j, src.coef[j]});
        o.con = src.con;
        o.priority = src.priority;
        o.weight = src.weight;
        o.reltol = src.reltol;
        o.abstol = src.abstol;
        o.name = src.name;
      }
    }
  }
  for (const auto &[col, p] : s.pwl)
    if (col < n.vars) d.pwl.push_back(DPwl{col, p.x, p.y});
  // Sorted by column, so the result does not depend on the order of the store's map.
  std::sort(d.pwl.begin(), d.pwl.end(),
            [](const DPwl &a, const DPwl &b) { return a.var < b.var; });
  for (const Scenario &sc : s.scen) {
    DScen x;
    // The hash map has no fixed order; sorting by position makes equal scenarios come out equal.
    auto take = [](const std::unordered_map<int, double> &from, auto &to) {
      to.assign(from.begin(), from.end());
      std::sort(to.begin(), to.end());
    };
    take(sc.lb, x.lb);
    take(sc.ub, x.ub);
    take(sc.obj, x.obj);
    take(sc.rhs, x.rhs);
    x.name = sc.name;
    d.scen.push_back(std::move(x));
  }
  return d;
}

// The model as it would be after an update, while `m` itself stays unchanged: the pending changes
// are applied to a copy. With nothing pending the copy is saved.
ModelData snapshot_updated(VRXmodel *m) {
  if (!m->changed && !m->p.any() && m->p.objsets.empty() && m->p.objnsets.empty() &&
      m->p.pwlsets.empty())
    return snapshot(m);
  auto c = std::make_unique<_VRXmodel>(*m);
  c->env = m->env;  // parameters are read by the update; not owned by the copy
  update_model(c.get());
  ModelData d = snapshot(c.get());
  // Must come before the copy is destroyed, because the environment belongs to `m`.
  c->env = nullptr;
  return d;
}

// Fills a new store beside the old one and puts it in place at the end. `d` is taken by value so
// that its large arrays can be moved. With keep_attrs the new model must have the same columns and
// rows at the same positions, or the kept values would belong to other elements.
void replace_model(VRXmodel *m, ModelData d, bool keep_attrs) {
  Store s;
  if (keep_attrs) {  // positions are kept: the per-element values stay valid
    s.varextras = std::move(m->s.varextras);
    s.rowextras = std::move(m->s.rowextras);
    s.qextras = std::move(m->s.qextras);
  }
  s.modelname = d.name;
  s.modelsense = d.sense;
  s.objcon = d.objcon;
  move_names(s.varnames, d.colnames);
  s.lb = std::move(d.lb);
  s.ub = std::move(d.ub);
  s.obj = std::move(d.obj);
  s.vtype = std::move(d.vtype);
  // move_names() stops at the last name that is not empty, so the name column is brought to the
  // full column count here, once `lb` is in place.
  s.varnames.grow(s.lb.size());
  std::size_t nr;
  // Bulk rows go in directly only when there are no ordinary rows. If both exist, rows_from_bulk()
  // appends the bulk rows after the ordinary ones and all take the other path.
  if (d.bulk.size() > 0 && d.rows.empty()) {
    nr = take_bulk(s, d.bulk);
  } else {
    if (d.bulk.size() > 0) d.rows_from_bulk();
    nr = d.rows.size();
    // Counted first so the row store can reserve its space once.
    std::size_t nnz = 0;
    for (const DRow &r : d.rows) nnz += r.terms.size();
    s.rows.reserve(nr, nnz);
    s.sense.reserve(nr);
    s.rhs.reserve(nr);
    s.rangelo.reserve(nr);
    for (std::size_t i = 0; i < nr; ++i) {
      DRow &r = d.rows[i];
      s.rows.push_back(terms_of(r.terms));
      std::vector<LinTerm>().swap(r.terms);  // each row's memory goes as it moves
      s.sense.push_back(r.sense);
      s.rhs.push_back(r.rhs);
      s.rangelo.push_back(r.lo);
      if (!r.name.empty()) s.rownames.set(i, std::move(r.name));
    }
    std::vector<DRow>().swap(d.rows);
  }
  s.rownames.grow(nr);
  for (const QuadTerm &q : d.qobj) s.qobj.push_back(QTerm{q.row, q.col, q.val});
  for (std::size_t k = 0; k < d.qrows.size(); ++k) {
    const DQRow &r = d.qrows[k];
    QRow q;
    q.lin = terms_of(r.lin);
    for (const QuadTerm &t : r.quad) q.quad.push_back(QTerm{t.row, t.col, t.val});
    q.sense = r.sense;
    q.rhs = r.rhs;
    s.qrows.push_back(std::move(q));
    if (!r.name.empty()) s.qnames.set(k, r.name);
  }
  s.qnames.grow(s.qrows.size());
  for (const DSos &x : d.sos) s.sos.push_back(SosSet{x.type, x.ind, x.weight});
  for (std::size_t k = 0; k < d.gens.size(); ++k) {
    const DGen &g = d.gens[k];
    s.gens.push_back(GenConstr{g.kind, g.var1, g.var2, g.ival, g.sense, g.num,
                               g.vars, g.vals, g.vals2, g.options});
    if (!g.name.empty()) s.gennames.set(k, g.name);
  }
  s.gennames.grow(s.gens.size());
  if (d.objs.size() > 1) {
    const DObj &o0 = d.objs[0];
    // The constant of objective 0 is not taken from here; d.objcon has supplied it above.
    s.obj0 = Objective0Attrs{o0.priority, o0.weight, o0.reltol, o0.abstol, o0.name};
    s.numobj = static_cast<int>(d.objs.size());
    s.objn.resize(d.objs.size() - 1);
    for (std::size_t k = 1; k < d.objs.size(); ++k) {
      const DObj &o = d.objs[k];
      ObjectiveN &t = s.objn[k - 1];
      // Back to one coefficient per column. Repeated terms add up: (1, 3) and (1, 2) give 5 in
      // column 1. Each index must be below the column count.
      t.coef.assign(s.lb.size(), 0.0);
      for (const LinTerm &x : o.terms) t.coef[x.idx] += x.val;
      t.con = o.con;
      t.priority = o.priority;
      t.weight = o.weight;
      t.reltol = o.reltol;
      t.abstol = o.abstol;
      t.name = o.name;
    }
  }
  for (const DPwl &p : d.pwl) s.pwl[p.var] = Pwl{p.x, p.y};
  for (const DScen &x : d.scen) {
    Scenario sc;
    sc.lb.insert(x.lb.begin(), x.lb.end());
    sc.ub.insert(x.ub.begin(), x.ub.end());
    sc.obj.insert(x.obj.begin(), x.obj.end());
    sc.rhs.insert(x.rhs.begin(), x.rhs.end());
    sc.name = x.name;
    s.scen.push_back(std::move(sc));
  }
  // Pending changes referred to the old store, so they are dropped with it. The update comes last,
  // on the new store with an empty queue.
  m->s = std::move(s);
  m->p = Pending{};
  m->changed = true;
  update_model(m);
}

int model_fail(VRXmodel *m, int code, const std::string &text) {
  return vrx::fail(m, code, text);
}

// Records the error on the creator's environment too, when there is one, so a caller holding only
// that environment can still read it.
int derived_fail(VRXmodel *m, int code, const std::string &text) {
  if (m->creator) env_fail(m->creator, code, text);
  return vrx::fail(m, code, text);
}

void inherit_creator(VRXmodel *to, const VRXmodel *from) { to->creator = from->creator; }

VRXenv *model_env(VRXmodel *m) { return m->env; }

bool model_has_solution(const VRXmodel *m) { return m->sol.present; }

bool model_has_pending(const VRXmodel *m) { return m->changed || m->p.any(); }

int env_fail(VRXenv *env, int code, const std::string &text) { return set_error(env, code, text); }

// On success the caller gets the new model in *out; on failure *out stays null and `err` holds the
// text. The model starts with no columns, and replace_model() then fills it from `d`.
int build_model(VRXenv *env, ModelData d, VRXmodel **out,
                std::string &err) {
  *out = nullptr;
  VRXmodel *m = nullptr;
  int rc = VRXnewmodel(env, &m, d.name.c_str(), 0, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
  if (rc) {
    err = VRXgeterrormsg(env);
    return rc;
  }
  try {
    replace_model(m, std::move(d), false);
  } catch (const std::bad_alloc &) {
    // The half-filled model has not been handed out yet, so it is freed here.
    VRXfreemodel(m);
    err = "Out of memory";
    return env_fail(env, VRX_ERROR_OUT_OF_MEMORY, err);
  }
  *out = m;
  return 0;
}

}  // namespace vrx::files
