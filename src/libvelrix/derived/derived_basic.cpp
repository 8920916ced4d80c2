// Relaxation, fixing and the feasibility version.
#include <algorithm>
#include <cmath>

#include "derived/derive.hpp"
#include "env/env.hpp"
#include "files/formats.hpp"
#include "files/store_bridge.hpp"
#include "store/model.hpp"
#include "attr/attr_access.hpp"

namespace vrx::derived {

int relax(ModelData &d, std::string &) {
  for (int j = 0; j < d.ncols(); ++j) {
    const char t = d.vtype[j];
    // Type 'C' no longer implies 0..1, so the bounds must: -5..3 becomes 0..1, and a tighter 1..1
    // stays.
    if (t == 'B') {
      d.lb[j] = std::max(d.lb[j], 0.0);
      d.ub[j] = std::min(d.ub[j], 1.0);
    } else if (t == 'S' || t == 'N') {
      // The lower bound is widened to let zero in: 2..10 becomes 0..10.
      d.lb[j] = std::min(0.0, d.lb[j]);
    }
    d.vtype[j] = 'C';
  }
  d.sos.clear();
  d.gens.clear();
  return 0;
}

int fix(VRXmodel *m, ModelData &d, std::string &err) {
  int id;
  AttrValue v;
  // The order matters: lookup_attr fills id, which the trial read of column 0 and the later reads
  // use. A model without columns skips the trial read.
  if (files::model_has_pending(m) || !files::model_has_solution(m) ||
      lookup_attr(m, "X", 2, true, id) || (d.ncols() > 0 && read_attr(m, id, 0, v))) {
    err = "No solution available to fix the model at";
    return VRX_ERROR_DATA_NOT_AVAILABLE;
  }
  // Marks columns left with a single value. Plain continuous ones stay unmarked, even when their
  // bounds are equal.
  std::vector<char> fixed(d.ncols(), 0);
  for (int j = 0; j < d.ncols(); ++j) {
    const char t = d.vtype[j];
    if (t == 'C' || t == 'S') {
      if (t == 'S') {
        AttrValue x;
        read_attr(m, id, j, x);
        // a semi-continuous column off (at zero) stays at zero, else continuous
        if (x.d == 0.0) d.lb[j] = d.ub[j] = 0.0;
        d.vtype[j] = 'C';
        fixed[j] = x.d == 0.0;
      }
      continue;
    }
    AttrValue x;
    if (int rc = read_attr(m, id, j, x)) {
      err = m->errormsg;
      return rc;
    }
    // Solution values can be slightly off a whole number: 0.9999999 fixes the column at 1.
    const double val = std::nearbyint(x.d);
    d.lb[j] = d.ub[j] = val;
    d.vtype[j] = 'C';
    fixed[j] = 1;
  }
  d.sos.clear();
  std::vector<files::DGen> keep;
  for (files::DGen &g : d.gens) {
    bool all = true;
    // A negative index means no variable and does not count as unfixed. A constraint goes only
    // when none of its variables is left free, so an indicator with a fixed binary over continuous
    // columns is kept.
    auto see = [&](int j) { if (j >= 0 && !fixed[j]) all = false; };
    see(g.var1);
    see(g.var2);
    for (int j : g.vars) see(j);
    if (!all) keep.push_back(std::move(g));
  }
  d.gens.swap(keep);
  return 0;
}

int indicators_to_rows(ModelData &d, std::string &err) {
  // All constraints are checked before a row is added, so a refusal leaves the picture as it was.
  for (const files::DGen &g : d.gens)
    if (g.kind != kGenIndicator || g.var1 < 0 || d.lb[g.var1] != d.ub[g.var1]) {
      err = "General constraints over variables that are not fixed cannot be converted";
      return VRX_ERROR_NOT_SUPPORTED;
    }
  for (const files::DGen &g : d.gens) {
    // With ival 1, a binary fixed at 1 yields the row, while one fixed at 0 lets the constraint
    // vanish.
    if (d.lb[g.var1] != static_cast<double>(g.ival)) continue;  // not active
    files::DRow r;
    for (std::size_t k = 0; k < g.vars.size(); ++k) r.terms.push_back({g.vars[k], g.vals[k]});
    std::vector<int> slot;
    files::merge_lin(r.terms, slot);
    r.sense = g.sense;
    r.rhs = g.num;
    r.name = g.name;
    d.rows.push_back(std::move(r));
  }
  d.gens.clear();
  return 0;
}

// Entries of multiple objectives are emptied but not removed, so their number stays the same.
// Bounds, types and constraints are untouched.
int feasibility(ModelData &d, std::string &) {
  std::fill(d.obj.begin(), d.obj.end(), 0.0);
  d.objcon = 0.0;
  d.qobj.clear();
  d.pwl.clear();
  for (files::DObj &o : d.objs) {
    o.terms.clear();
    o.con = 0.0;
  }
  return 0;
}

int single_scenario(VRXmodel *m, ModelData &d, std::string &err) {
  if (d.scen.empty()) {
    err = "The model has no scenarios";
    return VRX_ERROR_INVALID_ARGUMENT;
  }
  const int k = int_param(files::model_env(m), "ScenarioNumber");
  // With 3 scenarios, 0 to 2 are accepted.
  if (k < 0 || k >= static_cast<int>(d.scen.size())) {
    err = "ScenarioNumber " + std::to_string(k) + " is beyond the model's " +
          std::to_string(d.scen.size()) + " scenarios";
    return VRX_ERROR_VALUE_OUT_OF_RANGE;
  }
  const files::DScen &sc = d.scen[k];
  // Bounds and right-hand sides are capped at 1e100 in size, so 1e120 becomes 1e100; objective
  // values are taken as they are.
  auto norm = [](double v) { return v >= 1e100 ? 1e100 : v <= -1e100 ? -1e100 : v; };
  // A scenario lists only its differences: columns without an entry keep the base value, and
  // entries past the last column are skipped.
  for (auto [j, v] : sc.lb) if (j < d.ncols()) d.lb[j] = norm(v);
  for (auto [j, v] : sc.ub) if (j < d.ncols()) d.ub[j] = norm(v);
  for (auto [j, v] : sc.obj) if (j < d.ncols()) d.obj[j] = v;
  for (auto [i, v] : sc.rhs)
    if (i < static_cast<int>(d.rows.size())) d.rows[i].rhs = norm(v);
  // sc refers into this vector, so it can be cleared only after the last use of sc.
  d.scen.clear();
  return 0;
}

}  // namespace vrx::derived

