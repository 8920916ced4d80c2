// The presolved model: HiGHS presolves LPs and MIPs; any other kind (and a
// model HiGHS finds infeasible or unbounded in presolve) comes back as a
// plain copy.  Names are kept where HiGHS keeps them.
#include <cmath>
#include <interfaces/highs_c_api.h>
#include <unordered_set>

#include "derived/derive.hpp"
#include "solverapi/velrix_c.h"

namespace vrx::derived {

namespace {

constexpr double kInf = files::kFileInf;

double to_highs(double v) { return v >= kInf ? INFINITY : v <= -kInf ? -INFINITY : v; }
double from_highs(double v) { return v >= 1e100 ? kInf : v <= -1e100 ? -kInf : v; }

bool lp_or_mip(const ModelData &d) {
  for (char t : d.vtype)
    if (t == 'S' || t == 'N') return false;
  return d.qobj.empty() && d.qrows.empty() && d.sos.empty() && d.gens.empty() &&
         d.pwl.empty() && d.objs.size() <= 1;
}

// Names can go to HiGHS only when every element of the kind has a distinct one.
template <class Get>
bool names_usable(std::size_t n, Get get) {
  std::unordered_set<std::string> seen;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string &s = get(k);
    if (s.empty() || !seen.insert(s).second) return false;
  }
  return n > 0;
}

struct HighsBox {
  void *h = Highs_create();
  ~HighsBox() { if (h) Highs_destroy(h); }
};

}  // namespace

int presolve(VRXmodel *, ModelData &d, std::string &err) {
  if (!lp_or_mip(d)) return 0;
  const HighsInt nc = d.ncols(), nr = static_cast<HighsInt>(d.rows.size());
  std::vector<double> cost(d.obj), lo(nc), up(nc), rlo(nr), rup(nr), val;
  std::vector<HighsInt> start(nr + 1, 0), index, integ(nc, 0);
  bool mip = false;
  for (HighsInt j = 0; j < nc; ++j) {
    lo[j] = to_highs(d.lb[j]);
    up[j] = to_highs(d.ub[j]);
    if (d.vtype[j] != 'C') integ[j] = 1, mip = true;
  }
  for (HighsInt i = 0; i < nr; ++i) {
    const files::DRow &r = d.rows[i];
    if (r.ranged()) rlo[i] = to_highs(r.lo), rup[i] = to_highs(r.rhs);
    else if (r.sense == '<') rlo[i] = -INFINITY, rup[i] = to_highs(r.rhs);
    else if (r.sense == '>') rlo[i] = to_highs(r.rhs), rup[i] = INFINITY;
    else rlo[i] = rup[i] = to_highs(r.rhs);
    for (const files::LinTerm &t : r.terms) index.push_back(t.idx), val.push_back(t.val);
    start[i + 1] = static_cast<HighsInt>(index.size());
  }
  HighsBox hb;
  if (!hb.h) {
    err = "Out of memory";
    return VRX_ERROR_OUT_OF_MEMORY;
  }
  Highs_setBoolOptionValue(hb.h, "output_flag", 0);
  const HighsInt nnz = static_cast<HighsInt>(index.size());
  const HighsInt sense = d.sense < 0 ? kHighsObjSenseMaximize : kHighsObjSenseMinimize;
  HighsInt st = mip ? Highs_passMip(hb.h, nc, nr, nnz, kHighsMatrixFormatRowwise, sense, d.objcon,
                                    cost.data(), lo.data(), up.data(), rlo.data(), rup.data(),
                                    start.data(), index.data(), val.data(), integ.data())
                    : Highs_passLp(hb.h, nc, nr, nnz, kHighsMatrixFormatRowwise, sense, d.objcon,
                                   cost.data(), lo.data(), up.data(), rlo.data(), rup.data(),
                                   start.data(), index.data(), val.data());
  if (st == kHighsStatusError) {
    err = "HiGHS refused the model for presolving";
    return VRX_ERROR_INVALID_ARGUMENT;
  }
  const bool colnames = names_usable(nc, [&](std::size_t k) -> const std::string & { return d.colnames[k]; });
  const bool rownames = names_usable(nr, [&](std::size_t k) -> const std::string & { return d.rows[k].name; });
  if (colnames)
    for (HighsInt j = 0; j < nc; ++j) Highs_passColName(hb.h, j, d.colnames[j].c_str());
  if (rownames)
    for (HighsInt i = 0; i < nr; ++i) Highs_passRowName(hb.h, i, d.rows[i].name.c_str());
  if (Highs_presolve(hb.h) == kHighsStatusError) return 0;
  const HighsInt ms = Highs_getModelStatus(hb.h);
  if (ms == kHighsModelStatusInfeasible || ms == kHighsModelStatusUnboundedOrInfeasible ||
      ms == kHighsModelStatusUnbounded)
    return 0;  // nothing to hand over: the plain copy lets a solve tell
  const HighsInt pc = Highs_getPresolvedNumCol(hb.h), pr = Highs_getPresolvedNumRow(hb.h),
                 pn = Highs_getPresolvedNumNz(hb.h);
  std::vector<double> pcost(pc), plo(pc), pup(pc), prlo(pr), prup(pr), pval(pn);
  std::vector<HighsInt> pstart(pr + 1), pindex(pn), pint(pc);
  HighsInt ncol, nrow, nnzo, psense;
  double offset;
  if (Highs_getPresolvedLp(hb.h, kHighsMatrixFormatRowwise, &ncol, &nrow, &nnzo, &psense, &offset,
                           pcost.data(), plo.data(), pup.data(), prlo.data(), prup.data(),
                           pstart.data(), pindex.data(), pval.data(), pint.data()) == kHighsStatusError) {
    return 0;
  }
  ModelData out;
  out.name = d.name;
  out.sense = psense == kHighsObjSenseMaximize ? -1 : 1;
  out.objcon = offset;
  char buf[kHighsMaximumStringLength + 1];
  for (HighsInt j = 0; j < ncol; ++j) {
    std::string nm;
    if (colnames && Highs_getPresolvedColName(hb.h, j, buf) == kHighsStatusOk) nm = buf;
    char t = 'C';
    if (mip && pint[j] == 1) t = (from_highs(plo[j]) >= 0.0 && from_highs(pup[j]) <= 1.0) ? 'B' : 'I';
    if (t == 'B' && !(plo[j] == 0.0 && pup[j] == 1.0)) t = 'I';
    out.add_col(pcost[j], from_highs(plo[j]), from_highs(pup[j]), t, std::move(nm));
  }
  for (HighsInt i = 0; i < nrow; ++i) {
    files::DRow r;
    for (HighsInt k = pstart[i]; k < (i + 1 < nrow ? pstart[i + 1] : nnzo); ++k)
      if (pval[k] != 0.0) r.terms.push_back({pindex[k], pval[k]});
    const double l = from_highs(prlo[i]), u = from_highs(prup[i]);
    if (l <= -kInf) r.sense = '<', r.rhs = u;
    else if (u >= kInf) r.sense = '>', r.rhs = l;
    else if (l == u) r.sense = '=', r.rhs = u;
    else r.sense = '<', r.rhs = u, r.lo = l;
    if (rownames && Highs_getPresolvedRowName(hb.h, i, buf) == kHighsStatusOk) r.name = buf;
    out.rows.push_back(std::move(r));
  }
  if (out.sense != d.sense) {  // handed back in the other sense: the same optimum
    out.sense = d.sense;
    for (double &c : out.obj) c = -c;
    out.objcon = -out.objcon;
  }
  d = std::move(out);
  return 0;
}

}  // namespace vrx::derived
