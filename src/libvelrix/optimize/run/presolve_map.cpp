/*
 * Builds a row-wise HiGHS model from a ModelData, presolves it, and reads the outcome back as one
 * code per original column. Presolver::run does the loading and sets the flags its accessors
 * return, so they mean something only after run has been called. presolve_fates drives a Presolver
 * of its own: it names the columns, runs it, matches the surviving names to positions, then
 * postsolves twice on the same instance to sort the removed ones. Wherever presolve gives no
 * usable reduction, columns are reported as kept instead of an error being raised.
 */
#include "optimize/run/presolve_map.hpp"

#include <algorithm>
#include <cmath>
#include <interfaces/highs_c_api.h>
#include <unordered_map>
#include <unordered_set>

#include "env/params.hpp"
#include "solve/highs/highs_owner.hpp"
#include "solverapi/velrix_c.h"

namespace vrx {

namespace {

constexpr double kInf = files::kFileInf;

double to_highs(double v) { return v >= kInf ? INFINITY : v <= -kInf ? -INFINITY : v; }

// Names can go to HiGHS only when every element of the kind has a distinct one.
template <class Get>
bool names_usable(std::size_t n, Get get) {
  std::unordered_set<std::string> seen;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string &s = get(k);
    if (s.empty() || !seen.insert(s).second) return false;
  }
  // No elements gives false, so a model without rows reports its row names as not given.
  return n > 0;
}

}  // namespace

bool presolvable(const files::ModelData &d) {
  for (char t : d.vtype)
    if (t == 'S' || t == 'N') return false;
  // run hands over only d.obj, the linear rows, bounds and column types; anything else in the
  // model would be silently lost from the presolved one.
  return d.qobj.empty() && d.qrows.empty() && d.sos.empty() && d.gens.empty() &&
         d.pwl.empty() && d.objs.size() <= 1;
}

// A null from new_highs does not fail here: run reports it as out of memory and the destructor
// skips it.
Presolver::Presolver() : highs_(new_highs()) {}

Presolver::~Presolver() {
  if (highs_) free_highs(highs_);
}

int Presolver::run(const files::ModelData &d, const std::vector<std::string> &colnames, const PresolveRules &rules,
                   std::string &err) {
  if (!highs_) {
    err = "Out of memory";
    return VRX_ERROR_OUT_OF_MEMORY;
  }
  const HighsInt nc = d.ncols(), nr = static_cast<HighsInt>(d.rows.size());
  std::vector<double> cost(d.obj), lo(nc), up(nc), rlo(nr), rup(nr), val;
  std::vector<HighsInt> start(nr + 1, 0), index, integ(nc, 0);
  for (HighsInt j = 0; j < nc; ++j) {
    lo[j] = to_highs(d.lb[j]);
    up[j] = to_highs(d.ub[j]);
    // A binary column goes in as a plain integer one, with just the bounds d holds for it.
    if (d.vtype[j] != 'C') integ[j] = 1, mip_ = true;
  }
  for (HighsInt i = 0; i < nr; ++i) {
    const files::DRow &r = d.rows[i];
    // Tested first, since a two-sided row takes both sides whatever its sense. With rhs 4, '<'
    // gives -inf..4, '>' gives 4..inf, and a range with lo 1 gives 1..4.
    if (r.ranged()) rlo[i] = to_highs(r.lo), rup[i] = to_highs(r.rhs);
    else if (r.sense == '<') rlo[i] = -INFINITY, rup[i] = to_highs(r.rhs);
    else if (r.sense == '>') rlo[i] = to_highs(r.rhs), rup[i] = INFINITY;
    else rlo[i] = rup[i] = to_highs(r.rhs);
    for (const files::LinTerm &t : r.terms) index.push_back(t.idx), val.push_back(t.val);
    // Rows of 2 and 3 terms give start 0, 2, 5; the extra last entry lets row i always end at
    // start[i + 1].
    start[i + 1] = static_cast<HighsInt>(index.size());
  }
  Highs_setBoolOptionValue(highs_, "output_flag", 0);
  Highs_setIntOptionValue(highs_, "presolve_rule_off", presolve_rule_off(rules));
  // A negative AggFill leaves HiGHS's own fill-in limit in place.
  if (rules.AggFill >= 0) Highs_setIntOptionValue(highs_, "presolve_substitution_maxfillin", rules.AggFill);
  fit_entry_floor(highs_, val.data(), val.size());
  const HighsInt nnz = static_cast<HighsInt>(index.size());
  const HighsInt sense = d.sense < 0 ? kHighsObjSenseMaximize : kHighsObjSenseMinimize;
  HighsInt st = mip_ ? Highs_passMip(highs_, nc, nr, nnz, kHighsMatrixFormatRowwise, sense, d.objcon,
                                     cost.data(), lo.data(), up.data(), rlo.data(), rup.data(),
                                     start.data(), index.data(), val.data(), integ.data())
                     : Highs_passLp(highs_, nc, nr, nnz, kHighsMatrixFormatRowwise, sense, d.objcon,
                                    cost.data(), lo.data(), up.data(), rlo.data(), rup.data(),
                                    start.data(), index.data(), val.data());
  // A warning still lets the model through.
  if (st == kHighsStatusError) {
    err = "HiGHS refused the model for presolving";
    return VRX_ERROR_INVALID_ARGUMENT;
  }
  const std::vector<std::string> &names = colnames.empty() ? d.colnames : colnames;
  colnames_ = names_usable(nc, [&](std::size_t k) -> const std::string & { return names[k]; });
  rownames_ = names_usable(nr, [&](std::size_t k) -> const std::string & { return d.rows[k].name; });
  if (colnames_)
    for (HighsInt j = 0; j < nc; ++j) Highs_passColName(highs_, j, names[j].c_str());
  if (rownames_)
    for (HighsInt i = 0; i < nr; ++i) Highs_passRowName(highs_, i, d.rows[i].name.c_str());
  if (const int threads = ready_pool(0); threads > 0) Highs_setIntOptionValue(highs_, "threads", threads);
  // rows beyond what HiGHS's presolve resolves stay as they are
  // (solve/highs/presolve_rules.hpp)
  double size = 0.0;
  for (HighsInt i = 0; i < nr; ++i) {
    size = std::max({size, finite_size(rlo[i]), finite_size(rup[i])});
    for (HighsInt k = start[i]; k < start[i + 1]; ++k) size = std::max(size, term_size(val[k], lo[index[k]], up[index[k]]));
  }
  // Not an error: 0 is returned with reduced_ still false, as when presolve itself fails below.
  if (!presolve_resolves(size)) return 0;
  if (Highs_presolve(highs_) == kHighsStatusError) return 0;
  const HighsInt ms = Highs_getModelStatus(highs_);
  reduced_ = ms != kHighsModelStatusInfeasible && ms != kHighsModelStatusUnboundedOrInfeasible &&
             ms != kHighsModelStatusUnbounded;
  return 0;
}

PresolveRules presolve_rules_of(const VRXenv *env) {
  const ParamReader r(env);
  PresolveRules rules;
  rules.Aggregate = r.int_value(ParamId::Aggregate);
  rules.AggFill = r.int_value(ParamId::AggFill);
  rules.PreDepRow = r.int_value(ParamId::PreDepRow);
  rules.PreSparsify = r.int_value(ParamId::PreSparsify);
  return rules;
}

std::vector<int> presolve_fates(const files::ModelData &d, const PresolveRules &rules) {
  if (!presolvable(d)) return {};
  const int nc = d.ncols();
  std::vector<int> fate(nc, kPreKept);
  // each column named by its position, so the presolved model tells which stay
  std::vector<std::string> names(nc);
  // "c0", "c1" and so on are distinct and non-empty, which the model's own names need not be.
  for (int j = 0; j < nc; ++j) names[j].append(1, 'c').append(std::to_string(j));
  Presolver p;
  std::string err;
  // fate is not changed before the last loop, so this and the later early returns report every
  // column as kept.
  if (p.run(d, names, rules, err) || !p.reduced() || !p.names_given()) return fate;
  void *h = p.highs();
  const HighsInt pc = Highs_getPresolvedNumCol(h);
  std::unordered_map<std::string, int> position;
  for (int j = 0; j < nc; ++j) position.emplace(names[j], j);
  std::vector<char> kept(nc, 0);
  char buf[kHighsMaximumStringLength + 1];
  for (HighsInt k = 0; k < pc; ++k) {
    if (Highs_getPresolvedColName(h, k, buf) != kHighsStatusOk) return fate;
    const auto it = position.find(buf);
    if (it == position.end()) return fate;
    kept[it->second] = 1;
  }
  // Postsolve from two points of the presolved model: a removed column whose
  // value moves with the kept ones was substituted, else fixed.
  std::vector<double> a(std::max<HighsInt>(pc, 1)), b(a.size());
  for (HighsInt k = 0; k < pc; ++k) a[k] = 0.0, b[k] = 1.0;
  std::vector<double> xa(nc), xb(nc), cd(nc), rv(d.rows.size() + 1), rd(d.rows.size() + 1);
  auto postsolved = [&](const std::vector<double> &point, std::vector<double> &x) {
    return Highs_postsolve(h, point.data(), nullptr, nullptr) != kHighsStatusError &&
           Highs_getSolution(h, x.data(), cd.data(), rv.data(), rd.data()) != kHighsStatusError;
  };
  // If either postsolve fails, the values cannot be compared and every removed column is reported
  // as fixed.
  const bool moved = postsolved(a, xa) && postsolved(b, xb);
  for (int j = 0; j < nc; ++j) {
    if (kept[j]) continue;
    // The tolerance grows with the value. A column replaced by 5 - y gives 5 at y = 0 and 4 at y =
    // 1, far beyond 6e-9, so it is substituted; one settled at 3 gives 3 twice and is fixed.
    const bool same = std::abs(xa[j] - xb[j]) <= 1e-9 * (1.0 + std::abs(xa[j]));
    fate[j] = moved && !same ? kPreSubstituted : kPreFixed;
  }
  return fate;
}

}  // namespace vrx
