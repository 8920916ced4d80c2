// Relaxation, fixing and the feasibility version.
#include <algorithm>
#include <cmath>

#include "derived/derive.hpp"
#include "store/model.hpp"
#include "attr/attr_access.hpp"

namespace vrx::derived {

int relax(ModelData &d, std::string &) {
  for (int j = 0; j < d.ncols(); ++j) {
    const char t = d.vtype[j];
    if (t == 'B') {
      d.lb[j] = std::max(d.lb[j], 0.0);
      d.ub[j] = std::min(d.ub[j], 1.0);
    } else if (t == 'S' || t == 'N') {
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
  if (lookup_attr(m, "X", 2, true, id) || d.ncols() == 0 || read_attr(m, id, 0, v)) {
    if (d.ncols() == 0 && m->sol.present) return 0;
    err = "No solution available to fix the model at";
    return VRX_ERROR_DATA_NOT_AVAILABLE;
  }
  if (m->changed || m->p.any()) {
    err = "The model changed since its solution";
    return VRX_ERROR_DATA_NOT_AVAILABLE;
  }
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
    const double val = std::nearbyint(x.d);
    d.lb[j] = d.ub[j] = val;
    d.vtype[j] = 'C';
    fixed[j] = 1;
  }
  d.sos.clear();
  std::vector<files::DGen> keep;
  for (files::DGen &g : d.gens) {
    bool all = true;
    auto see = [&](int j) { if (j >= 0 && !fixed[j]) all = false; };
    see(g.var1);
    see(g.var2);
    for (int j : g.vars) see(j);
    if (!all) keep.push_back(std::move(g));
  }
  d.gens.swap(keep);
  return 0;
}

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

int linearize(ModelData &, std::string &err) {
  err = "Linearization is not available yet";
  return VRX_ERROR_NOT_SUPPORTED;
}

int single_scenario(VRXmodel *, ModelData &, std::string &err) {
  err = "The model has no scenarios";
  return VRX_ERROR_INVALID_ARGUMENT;
}

int presolve(VRXmodel *, ModelData &, std::string &) { return 0; }

int dualize(ModelData &, std::string &err) {
  err = "Dualization is not available yet";
  return VRX_ERROR_NOT_SUPPORTED;
}

}  // namespace vrx::derived

extern "C" VRX_API int VRXfeasrelax(VRXmodel *model, int, int, double *, double *, double *,
                                    double *feasobjP) {
  return vrx::guard_model(model, vrx::Use::kChange, [&]() -> int {
    if (feasobjP) *feasobjP = 0.0;
    if (int rc = vrx::check_model(model)) return rc;
    return vrx::fail(model, VRX_ERROR_NOT_SUPPORTED, "Feasibility relaxation is not available yet");
  });
}
