// Feasibility relaxation in place.  Every relaxable bound or row side gets a
// violation column v >= 0 appended after the existing columns:
//   lower bound l of x:  row x + v >= l (appended), the bound itself dropped;
//   upper bound u of x:  row x - v <= u (appended), the bound dropped;
//   row a'x <= b: a'x - v <= b; a'x >= b: a'x + v >= b; both for an equation
//   or a two-sided row (one column per side, in the row itself).
// The penalty objective is sum p v (type 0), sum p v^2 (type 1) or sum p z
// with z binary and the indicator z = 0 -> v <= 0 (type 2).  The indicator
// needs a finite upper bound on v: it is the largest violation any point can
// have, from the ranges the bounds and the unrelaxed rows imply (a lower
// bound l of x: l - least x; a row side: how far its activity can pass it).
// Where no finite bound follows, the parameter FeasRelaxBigM bounds it; with
// FeasRelaxBigM infinite as well, type 2 is refused.  Without
// minrelax it replaces the objective; with minrelax it is minimised in a
// scratch model, kept as the row "FeasRelaxObj" (penalty <= minimum), and
// the original objective is restored.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "derived/derive.hpp"
#include "derived/implied_bounds.hpp"
#include "env/params.hpp"
#include "files/formats.hpp"
#include "files/store_bridge.hpp"
#include "optimize/optimize.hpp"
#include "store/model.hpp"

namespace vrx::derived {

namespace {

constexpr double kInf = files::kFileInf;

// What a violation column measures: a bound of column `of` or a side of row
// `of`.
enum class Gap { kLower, kUpper, kRowLower, kRowUpper };

struct Penalty {
  int col;
  double p;
  Gap gap;
  int of;
};

int check_pens(const double *pen, int n, std::string &err) {
  if (!pen) return 0;
  for (int k = 0; k < n; ++k)
    if (std::isnan(pen[k]) || pen[k] < 0.0) {
      err = "Negative or NaN penalty at position " + std::to_string(k);
      return VRX_ERROR_INVALID_ARGUMENT;
    }
  return 0;
}

bool relaxable(const double *pen, int k) { return pen && pen[k] < kInf; }

std::string label(const std::string &name, const char *kind, int k) {
  return name.empty() ? std::string(kind) + " " + std::to_string(k) : kind + std::string(" ") + name;
}

// Finite upper bounds on the violation columns of r (d the model before the
// relaxation), big_m where nothing else bounds one; a refusal naming the
// element when one is unbounded and big_m is infinite.
int bound_violations(const ModelData &d, ModelData &r, const std::vector<Penalty> &pens, double big_m,
                     std::string &err) {
  const int nr = static_cast<int>(d.rows.size());
  std::vector<char> use(r.rows.size(), 0);
  for (int i = 0; i < nr; ++i) use[i] = r.rows[i].terms.size() == d.rows[i].terms.size();
  const Ranges x = implied_ranges(r, use);
  for (const Penalty &p : pens) {
    double most = kInf;  // the largest violation
    std::string what;
    if (p.gap == Gap::kLower) {
      most = x.lo[p.of] > -kInf ? d.lb[p.of] - x.lo[p.of] : kInf;
      what = "the lower bound of " + label(d.colnames[p.of], "variable", p.of);
    } else if (p.gap == Gap::kUpper) {
      most = x.hi[p.of] < kInf ? x.hi[p.of] - d.ub[p.of] : kInf;
      what = "the upper bound of " + label(d.colnames[p.of], "variable", p.of);
    } else {
      const files::DRow &row = d.rows[p.of];
      double amin, amax;
      activity_range(row.terms, x, amin, amax);
      if (p.gap == Gap::kRowLower) {
        const double L = row.sense == '>' || row.sense == '=' ? row.rhs : row.lo;
        most = amin > -kInf ? L - amin : kInf;
      } else {
        most = amax < kInf ? amax - row.rhs : kInf;
      }
      what = label(row.name, "constraint", p.of);
    }
    if (!(most < kInf)) {
      if (!(big_m < kInf)) {
        err = "The cardinality relaxation needs a finite bound on the violation of " + what +
              ": none follows from the bounds and the rows that are not relaxed, and FeasRelaxBigM is "
              "infinite";
        return VRX_ERROR_NOT_SUPPORTED;
      }
      r.ub[p.col] = big_m;
      continue;
    }
    r.ub[p.col] = loosen_up(std::max(0.0, most));
  }
  return 0;
}

// The relaxed model: d with a violation column for every relaxable bound
// and row side (listed in pens), its original objective kept.
ModelData relaxed(const ModelData &d, const double *lbpen, const double *ubpen,
                  const double *rhspen, std::vector<Penalty> &pens) {
  const int nc = d.ncols(), nr = static_cast<int>(d.rows.size());
  ModelData r = d;
  auto name_of = [](const std::string &prefix, const std::string &n) {
    return n.empty() ? std::string() : prefix + n;
  };
  auto violation = [&](double p, std::string nm, Gap gap, int of) {
    r.add_col(0.0, 0.0, kInf, 'C', std::move(nm));
    pens.push_back({r.ncols() - 1, p, gap, of});
    return r.ncols() - 1;
  };
  for (int j = 0; j < nc; ++j) {
    if (d.vtype[j] == 'B') continue;  // a binary keeps its range
    if (relaxable(lbpen, j) && d.lb[j] > -kInf) {
      const int v = violation(lbpen[j], name_of("ArtL_", d.colnames[j]), Gap::kLower, j);
      files::DRow row;
      row.terms = {{j, 1.0}, {v, 1.0}};
      row.sense = '>';
      row.rhs = d.lb[j];
      row.name = name_of("ArtL_", d.colnames[j]);
      r.rows.push_back(std::move(row));
      r.lb[j] = -kInf;
    }
    if (relaxable(ubpen, j) && d.ub[j] < kInf) {
      const int v = violation(ubpen[j], name_of("ArtU_", d.colnames[j]), Gap::kUpper, j);
      files::DRow row;
      row.terms = {{j, 1.0}, {v, -1.0}};
      row.sense = '<';
      row.rhs = d.ub[j];
      row.name = name_of("ArtU_", d.colnames[j]);
      r.rows.push_back(std::move(row));
      r.ub[j] = kInf;
    }
  }
  for (int i = 0; i < nr; ++i) {
    if (!relaxable(rhspen, i)) continue;
    files::DRow &row = r.rows[i];
    const bool two = row.sense == '=' || row.ranged();
    if (two || row.sense == '>')
      row.terms.push_back({violation(rhspen[i], name_of("ArtP_", row.name), Gap::kRowLower, i), 1.0});
    if (two || row.sense == '<')
      r.rows[i].terms.push_back({violation(rhspen[i], name_of("ArtN_", r.rows[i].name), Gap::kRowUpper, i), -1.0});
  }
  return r;
}

// The relaxed model with the penalty as its objective, and the penalty as
// a linear measure (types 0 and 2) or a quadratic one (type 1).
struct PenaltyModel {
  ModelData pen;
  std::vector<files::LinTerm> measure;
  std::vector<files::QuadTerm> qmeasure;
};

PenaltyModel penalty_model(const ModelData &r, const std::vector<Penalty> &pens, int type) {
  PenaltyModel out{r, {}, {}};
  ModelData &pen = out.pen;
  std::fill(pen.obj.begin(), pen.obj.end(), 0.0);
  pen.objcon = 0.0;
  pen.sense = 1;
  pen.qobj.clear();
  pen.objs.clear();
  pen.pwl.clear();
  for (const Penalty &p : pens) {
    if (type == 0) {
      pen.obj[p.col] = p.p;
      out.measure.push_back({p.col, p.p});
    } else if (type == 1) {
      if (p.p != 0.0) {
        pen.qobj.push_back({p.col, p.col, p.p});
        out.qmeasure.push_back({p.col, p.col, p.p});
      }
    } else {
      const int z = pen.ncols();
      pen.add_col(p.p, 0.0, 1.0, 'B', "");
      files::DGen g;
      g.kind = kGenIndicator;
      g.var1 = z;
      g.ival = 0;
      g.vars = {p.col};
      g.vals = {1.0};
      g.sense = '<';
      g.num = 0.0;
      pen.gens.push_back(std::move(g));
      out.measure.push_back({z, p.p});
    }
  }
  std::vector<int> slot;
  files::merge_lin(out.measure, slot);
  return out;
}

// The least penalty, solved in a scratch model; 0 or an error code with
// its text in err.  The solve is made for m's call: it runs as m's solve,
// so VRXterminate on m stops it, and its TimeLimit counts from the start of
// the call.
int least_penalty(VRXmodel *m, const ModelData &pen, std::chrono::steady_clock::time_point started, double &best,
                  std::string &err) {
  VRXmodel *tmp = nullptr;
  if (int rc = files::build_model(files::model_env(m), pen, &tmp, err)) return rc;
  const SolveFor call{&m->terminate, started};
  int rc = 0;
  try {
    SolveRunning running(m);
    SolveClaim claim;
    claim.add(tmp);  // a model of its own: never busy
    rc = optimize_with(tmp, tmp->env, &call);
  } catch (const std::bad_alloc &) {
    VRXfreemodel(tmp);
    throw;
  }
  int status = 0;
  if (rc == 0) rc = VRXgetintattr(tmp, "Status", &status);
  if (rc == 0 && status == 2) rc = VRXgetdblattr(tmp, "ObjVal", &best);
  if (rc) err = VRXgetmerrormsg(tmp);
  VRXfreemodel(tmp);
  if (rc) {
    err = "The feasibility relaxation could not be solved: " + err;
    return rc;
  }
  if (status != 2) {
    err = "The feasibility relaxation has no optimal solution (status " + std::to_string(status) + ")";
    return VRX_ERROR_DATA_NOT_AVAILABLE;
  }
  return 0;
}

// The relaxed model with d's objective back and the row "FeasRelaxObj"
// (penalty <= best).
ModelData with_penalty_row(const ModelData &d, PenaltyModel &&p, int type, double best) {
  ModelData out = std::move(p.pen);
  out.obj.assign(out.ncols(), 0.0);
  for (int j = 0; j < d.ncols(); ++j) out.obj[j] = d.obj[j];
  out.objcon = d.objcon;
  out.sense = d.sense;
  out.qobj = d.qobj;
  out.objs = d.objs;
  out.pwl = d.pwl;
  if (type == 1) {
    files::DQRow q;
    q.quad = std::move(p.qmeasure);
    q.sense = '<';
    q.rhs = best;
    q.name = "FeasRelaxObj";
    out.qrows.push_back(std::move(q));
  } else {
    files::DRow row;
    row.terms = std::move(p.measure);
    row.sense = '<';
    row.rhs = best;
    row.name = "FeasRelaxObj";
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace

int feasrelax(VRXmodel *m, int type, int minrelax, const double *lbpen, const double *ubpen,
              const double *rhspen, double *feasobjP) {
  const auto started = std::chrono::steady_clock::now();
  if (type < 0 || type > 2)
    return fail(m, VRX_ERROR_INVALID_ARGUMENT, "Invalid relaxation objective type " + std::to_string(type));
  ModelData d = files::snapshot_updated(m);
  std::string err;
  if (int rc = check_pens(lbpen, d.ncols(), err)) return fail(m, rc, err);
  if (int rc = check_pens(ubpen, d.ncols(), err)) return fail(m, rc, err);
  if (int rc = check_pens(rhspen, static_cast<int>(d.rows.size()), err)) return fail(m, rc, err);

  std::vector<Penalty> pens;
  ModelData r = relaxed(d, lbpen, ubpen, rhspen, pens);
  if (type == 2) {
    const double big_m = ParamReader(files::model_env(m)).dbl_value(ParamId::FeasRelaxBigM);
    if (int rc = bound_violations(d, r, pens, big_m, err)) return fail(m, rc, err);
  }
  PenaltyModel p = penalty_model(r, pens, type);
  if (!minrelax) {
    files::replace_model(m, std::move(p.pen), true);
    if (feasobjP) *feasobjP = 0.0;
    return 0;
  }
  // Minimise the penalty in a scratch model, then restore the objective.
  double best = 0.0;
  if (int rc = least_penalty(m, p.pen, started, best, err)) return fail(m, rc, err);
  files::replace_model(m, with_penalty_row(d, std::move(p), type, best), true);
  if (feasobjP) *feasobjP = best;
  return 0;
}

}  // namespace vrx::derived

extern "C" VRX_API int VRXfeasrelax(VRXmodel *model, int relaxobjtype, int minrelax, double *lbpen,
                                    double *ubpen, double *rhspen, double *feasobjP) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (feasobjP) *feasobjP = 0.0;
    if (int rc = vrx::check_model(model)) return rc;
    return vrx::derived::feasrelax(model, relaxobjtype, minrelax, lbpen, ubpen, rhspen, feasobjP);
  });
}
