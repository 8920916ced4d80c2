// The LP dual.  The primal, in minimising form, is
//   min c'x + c0  s.t.  a_i'x (>=, <=, =, or lo..up) b_i,  l <= x <= u.
// Its dual has a multiplier per row side (y >= 0 for a lower side, y <= 0
// for an upper side, free for an equation) and per finite bound (z >= 0 for
// l, z <= 0 for u), one equation per primal column
//   sum_i a_ij y_i + zl_j + zu_j = c_j,
// and maximises b'y + l'zl + u'zu + c0.  A maximising primal gives a
// minimising dual with the objective negated, so both optima are equal.
#include "derived/derive.hpp"
#include "solverapi/velrix_c.h"

namespace vrx::derived {

namespace {
constexpr double kInf = files::kFileInf;

std::string tag(const char *prefix, const std::string &name) {
  return name.empty() ? std::string() : prefix + name;
}
}  // namespace

int dualize(ModelData &d, std::string &err) {
  for (char t : d.vtype)
    if (t != 'C') {
      err = "The dual is defined for continuous models only";
      return VRX_ERROR_NOT_FOR_MIP;
    }
  if (!d.sos.empty()) {
    err = "The dual is defined for continuous models only";
    return VRX_ERROR_NOT_FOR_MIP;
  }
  if (!d.qobj.empty() || !d.qrows.empty()) {
    err = "The dual of a model with quadratic parts is not available";
    return VRX_ERROR_NOT_SUPPORTED;
  }
  if (!d.gens.empty() || !d.pwl.empty() || d.objs.size() > 1) {
    err = "The dual of a model with general constraints, piecewise-linear or several objectives is not available";
    return VRX_ERROR_NOT_SUPPORTED;
  }
  const double flip = d.sense < 0 ? -1.0 : 1.0;  // to minimising form
  const int nc = d.ncols();
  ModelData du;
  du.name = d.name.empty() ? std::string() : d.name + "_dual";
  du.sense = -1;
  du.objcon = flip * d.objcon;
  // one equation per primal column
  du.rows.resize(nc);
  for (int j = 0; j < nc; ++j) {
    files::DRow &r = du.rows[j];
    r.sense = '=';
    r.rhs = flip * d.obj[j];
    r.name = d.colnames[j];
  }
  auto add = [&](double objcoef, double lb, double ub, std::string name) {
    du.add_col(objcoef, lb, ub, 'C', std::move(name));
    return du.ncols() - 1;
  };
  for (std::size_t i = 0; i < d.rows.size(); ++i) {
    const files::DRow &r = d.rows[i];
    double lo, up;
    if (r.ranged()) lo = r.lo, up = r.rhs;
    else if (r.sense == '<') lo = -kInf, up = r.rhs;
    else if (r.sense == '>') lo = r.rhs, up = kInf;
    else lo = up = r.rhs;
    std::vector<int> ys;
    if (lo == up) {
      ys.push_back(add(lo, -kInf, kInf, tag("y_", r.name)));
    } else {
      if (lo > -kInf) ys.push_back(add(lo, 0.0, kInf, tag("ylo_", r.name)));
      if (up < kInf) ys.push_back(add(up, -kInf, 0.0, tag("yup_", r.name)));
    }
    for (int y : ys)
      for (const files::LinTerm &t : r.terms) du.rows[t.idx].terms.push_back({y, t.val});
  }
  for (int j = 0; j < nc; ++j) {
    const double l = d.lb[j], u = d.ub[j];
    if (l == u) {
      du.rows[j].terms.push_back({add(l, -kInf, kInf, tag("z_", d.colnames[j])), 1.0});
      continue;
    }
    if (l > -kInf) du.rows[j].terms.push_back({add(l, 0.0, kInf, tag("zl_", d.colnames[j])), 1.0});
    if (u < kInf) du.rows[j].terms.push_back({add(u, -kInf, 0.0, tag("zu_", d.colnames[j])), 1.0});
  }
  if (d.sense < 0) {  // minimise the negated dual objective
    du.sense = 1;
    for (double &c : du.obj) c = -c;
    du.objcon = -du.objcon;
  }
  d = std::move(du);
  return 0;
}

}  // namespace vrx::derived
