// The presolved model: HiGHS presolves LPs and MIPs (optimize/run/
// presolve_map.hpp) with the presolve rules the model's parameters leave
// on; any other kind, any model under Presolve = 0 (and a model HiGHS finds
// infeasible or unbounded in presolve) comes back as a plain copy.  Names
// are kept where HiGHS keeps them.
#include <cmath>
#include <interfaces/highs_c_api.h>

#include "derived/derive.hpp"
#include "env/params.hpp"
#include "optimize/run/presolve_map.hpp"
#include "solverapi/velrix_c.h"
#include "store/model.hpp"

namespace vrx::derived {

namespace {

constexpr double kInf = files::kFileInf;

double from_highs(double v) { return v >= 1e100 ? kInf : v <= -1e100 ? -kInf : v; }

}  // namespace

int presolve(VRXmodel *m, ModelData &d, std::string &err) {
  if (!presolvable(d) || ParamReader(m->env).int_value(ParamId::Presolve) == 0) return 0;
  Presolver p;
  if (int rc = p.run(d, {}, presolve_rules_of(m->env), err)) return rc;
  if (!p.reduced()) return 0;  // nothing to hand over: the plain copy lets a solve tell
  void *const h = p.highs();
  const bool mip = p.mip(), colnames = p.names_given(), rownames = p.row_names_given();
  const HighsInt pc = Highs_getPresolvedNumCol(h), pr = Highs_getPresolvedNumRow(h),
                 pn = Highs_getPresolvedNumNz(h);
  std::vector<double> pcost(pc), plo(pc), pup(pc), prlo(pr), prup(pr), pval(pn);
  std::vector<HighsInt> pstart(pr + 1), pindex(pn), pint(pc);
  HighsInt ncol, nrow, nnzo, psense;
  double offset;
  if (Highs_getPresolvedLp(h, kHighsMatrixFormatRowwise, &ncol, &nrow, &nnzo, &psense, &offset,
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
    if (colnames && Highs_getPresolvedColName(h, j, buf) == kHighsStatusOk) nm = buf;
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
    if (rownames && Highs_getPresolvedRowName(h, i, buf) == kHighsStatusOk) r.name = buf;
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
