// The cuts of the outer-approximation loop: the batches cuts go to every
// instance in, the rows a point breaks in their own units, the rows a face
// or apex of a cone holds at zero, and the cuts at a master's point.
#include "solve/quadratic/outer_rounds.hpp"

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/quadratic/cut_terms.hpp"
#include "solve/quadratic/outer_columns.hpp"

namespace vrx::outer {

namespace {

// A cone whose right side is zero at the master's point while its squares
// are not: where the problem's linear part holds that side at zero, the
// squares are zero too, which no finite set of cuts says (along the edge
// y = 0 of z^2 <= x y the cuts only push x out).  Adds the rows
// "square = 0" to the batch for such a side, probed once per column.
void cut_forced_apex(Loop &L, const QcRow &r, int k, const double *x, std::vector<char> &probed,
                     double time_left, CutBatch &batch) {
  if (r.kind != QcRow::kCone) return;
  for (int side : r.sides) {
    if (probed[side] || std::fabs(x[side]) > L.tol) continue;
    probed[side] = 1;
    if (!forced_zero(L.m, side, L.s, time_left)) continue;
    L.say("Cone side column %d is zero throughout: its squares are held at zero", side);
    for (int j : r.squares)
      for (double sign : {1.0, -1.0}) batch.add(Cut{{j}, {sign}, 0.0}, k);
  }
}

// A cone ||L|| <= T broken at a point on the face s L_f = T of one of its
// forms: where the problem's linear part holds T - s L_f at zero, the row
// leaves the other forms nothing, which no finite set of cuts says (along
// x1 = x2 of x1^2 + x3^2 <= x2^2 the cuts only push the point further
// out, where the row's terms grow and its relative violation shrinks).
// Adds the rows "L_g = 0" of the other forms to the batch; each face is
// probed once.
void cut_forced_face(Loop &L, const QcRow &r, int k, const double *x, std::set<std::pair<int, int>> &probed,
                     double time_left, CutBatch &batch) {
  if (r.kind != QcRow::kCone || r.num_forms() < 2) return;
  const double t = r.cone_t(x);
  for (int f = 0; f < r.num_forms(); ++f) {
    double v = 0.0;
    for (int i = r.fstart[f]; i < r.fstart[f + 1]; ++i) v += r.fval[i] * x[r.fidx[i]];
    const double sign = v >= 0.0 ? 1.0 : -1.0;
    if (sign * v < t - L.tol * std::max(1.0, std::fabs(t)) || !probed.insert({k, 2 * f + (sign > 0.0)}).second)
      continue;
    std::map<int, double> gap;  // T - s L_f
    for (size_t i = 0; i < r.tidx.size(); ++i) gap[r.tidx[i]] += r.tval[i];
    for (int i = r.fstart[f]; i < r.fstart[f + 1]; ++i) gap[r.fidx[i]] -= sign * r.fval[i];
    Cut g;
    for (auto &[j, c] : gap)
      if (c != 0.0) g.idx.push_back(j), g.val.push_back(c);
    if (!forced_nonpositive(L.m, g.idx, g.val, L.s, time_left)) continue;
    L.say("Quadratic constraint %s: one of its forms equals its side throughout; the others are held at zero",
          qrow_name(L.p, k).c_str());
    for (int h = 0; h < r.num_forms(); ++h) {
      if (h == f) continue;
      for (double s : {1.0, -1.0}) {
        Cut c;
        for (int i = r.fstart[h]; i < r.fstart[h + 1]; ++i) c.idx.push_back(r.fidx[i]), c.val.push_back(s * r.fval[i]);
        batch.add(c, k);
      }
    }
    return;
  }
}

}  // namespace

void CutBatch::flush(Loop &L, HighsRun *main_run, HighsRun *relaxed_run) {
  if (L.s.outer_cut) pass_on(L);
  const std::vector<double> factor = keep_cut_terms(L.m, up, lo, start, index, value);
  for (int k = 0; k < size(); ++k)
    if (factor[k] != 1.0) L.scaled[L.owner.size() + k] = factor[k];
  std::vector<int> starts(start.begin(), start.end() - 1);
  for (HighsRun *run : {main_run, relaxed_run})
    if (run && run->add_rows(lo, up, starts, index, value) == kHighsStatusError && L.refused_cut.empty())
      L.refused_cut = run->row_refused();
  // a MIP loop loads instances from m again (the relaxation's); a
  // continuous one never does, and keeps its cuts in HiGHS only
  if (L.m.has_integers)
    for (int k = 0; k < size(); ++k) {
      std::vector<int> idx(index.begin() + start[k], index.begin() + start[k + 1]);
      std::vector<double> val(value.begin() + start[k], value.begin() + start[k + 1]);
      L.m.add_row(lo[k], up[k], idx, val);
    }
  L.cut_scale.resize(L.owner.size(), 1.0);
  L.owner.insert(L.owner.end(), owner.begin(), owner.end());
  L.cut_scale.insert(L.cut_scale.end(), scale.begin(), scale.end());
  lo.clear(), up.clear(), value.clear(), index.clear(), owner.clear(), scale.clear(), gradient.clear();
  start.assign(1, 0);
}

// The gradient cuts of the problem's own rows over its own columns, as
// made, to SolveSettings::outer_cut.
void CutBatch::pass_on(const Loop &L) const {
  const int n = L.p.num_cols();
  for (int k = 0; k < size(); ++k) {
    if (!gradient[k] || owner[k] >= L.nuser || !std::isfinite(up[k])) continue;
    std::vector<int> idx(index.begin() + start[k], index.begin() + start[k + 1]);
    if (std::any_of(idx.begin(), idx.end(), [n](int j) { return j < 0 || j >= n; })) continue;
    std::vector<double> val(value.begin() + start[k], value.begin() + start[k + 1]);
    L.s.outer_cut(idx, val, up[k]);
  }
}

// Rows that x breaks by more than the tolerance in their own units,
// though within it relative to their terms (far out on a cone), into
// `violated`: they are cut again and their faces probed, for at most
// kRefineRounds rounds; false (status set) when the loop ends.  x
// repaired (`repaired`) may become the incumbent, which ends the loop
// when it is within kSupremumTol of the bound rb.
bool Rounds::breaches(Loop &L, const std::vector<double> &x, double rb, RunOutcome &o) {
  breaching = false;
  double worst = 0.0;
  int at = -1;
  for (int k = 0; k < static_cast<int>(L.rows.size()); ++k)
    if (const double b = row_breach(L.rows[k], x.data(), L.breach_tol(L.rows[k])); b > 0.0) {
      violated.emplace_back(row_violation(L.rows[k], x.data()), k);
      if (b > worst) worst = b, at = k;
    }
  if (violated.empty()) return true;
  breaching = true;
  if (std::vector<double> y; repaired(L, x, y)) L.consider(y);
  if (!L.inc.empty() && L.inc_obj - rb <= kSupremumTol * std::max(1.0, std::fabs(rb))) {
    return stand(std::move(o), refine.unsettled ? kStatusSuboptimal : kStatusOptimal);
  }
  if (++breach_rounds <= kRefineRounds) return true;
  L.say("Outer approximation: the master's point breaks %s by %.3g, and %d rounds of cuts did not mend it",
        at < L.nuser ? ("quadratic constraint " + qrow_name(L.p, at)).c_str() : "the objective's epigraph", worst,
        kRefineRounds);
  // a point within every row's tolerance in the units the row is held in
  // (a row of large coefficients, divided by them) stands where it meets
  // the bound: a row's multiple by a constant ends as the row does
  L.consider(x, true);
  if (!L.inc.empty() && L.inc_obj - rb <= kSupremumTol * std::max(1.0, std::fabs(rb))) {
    L.say("Outer approximation: the point holds every row within its tolerance in the row's own scale and "
          "meets the bound");
    return stand(std::move(o), refine.unsettled ? kStatusSuboptimal : kStatusOptimal);
  }
  return end(L.inc.empty() ? kStatusNumeric : kStatusSuboptimal);
}

// The rows a MIP master's point x breaks by more than the tolerance in
// their own units, though within it relative to their terms, into
// `violated`, to be cut as any violated row: the incumbent must hold the
// user's rows as a continuous point must.  Far out along the edge of
// x0^2 >= 1 + x3^2 with integer x0 = -x3 = 130562 the row as written is
// broken by 1, 3e-11 of its terms, and ||L|| - T by 3.8e-6.
void Rounds::mip_breaches(const Loop &L, const std::vector<double> &x) {
  for (int k = 0; k < L.nuser; ++k)
    if (row_breach(L.rows[k], x.data(), L.breach_tol(L.rows[k])) > 0.0)
      violated.emplace_back(row_violation(L.rows[k], x.data()), k);
  mip_breaching = !violated.empty();
}

// A cut of a row that a MIP master's point breaks in the row's own units
// only, scaled up (its price with it) until x breaks it by kBreachCutMargin
// times the tolerance the next master holds its rows to, though to a
// largest coefficient of at most kBreachCutBig.  A cut divided by its
// largest coefficient, the slope of a row of steep terms, may be broken
// at x by less than that tolerance where the row is broken beyond its
// own: r^2 <= y1 + y2 broken by 2.9e-6 at r = 29.3 has a cut broken by
// 5e-8, and the master kept its point round after round.
void Rounds::reach_master_tol(const Loop &L, const std::vector<double> &x, Cut &c) const {
  double act = 0.0, big = 0.0;
  for (size_t k = 0; k < c.idx.size(); ++k)
    act += c.val[k] * x[c.idx[k]], big = std::max(big, std::fabs(c.val[k]));
  const double v = act - c.rhs, want = kBreachCutMargin * refine.master_tol(L.s, breach_rounds > 0);
  if (!(v > 0.0) || v >= want || !(big > 0.0)) return;
  const double f = std::min(want / v, kBreachCutBig / big);
  if (!(f > 1.0)) return;
  for (double &a : c.val) a *= f;
  c.rhs *= f;
  c.scale /= f;
}

// x with the side y of each second-order cone it breaks (T = c y, c > 0)
// raised until the cone holds, in y; whether y then breaks no row and
// misses no linear row or bound.
bool Rounds::repaired(const Loop &L, const std::vector<double> &x, std::vector<double> &y) const {
  y = x;
  for (const QcRow &r : L.rows)
    if (r.kind == QcRow::kCone && r.tidx.size() == 1 && r.tval[0] > 0.0 && row_breach(r, y.data(), L.breach_tol(r)) > 0.0)
      y[r.tidx[0]] = std::max(y[r.tidx[0]], r.cone_norm(y.data()) / r.tval[0]);
  for (const QcRow &r : L.rows)
    if (row_breach(r, y.data(), L.breach_tol(r)) > 0.0) return false;
  return check_point(L.m, y, L.s).empty();
}

// The cuts at the master's point x (and, for a MIP, the rounds with its
// integer assignment fixed); false (status set) when the loop ends.
bool Rounds::cut_at(Loop &L, const std::vector<double> &x) {
  std::sort(violated.begin(), violated.end(), [](auto &a, auto &b) { return a.first > b.first; });
  CutBatch batch;
  for (auto &[v, k] : violated) {
    if (batch.size() >= kMaxCutsPerRound) break;
    cut_forced_apex(L, L.rows[k], k, x.data(), probed, time_left(), batch);
    // (a refining round's row broken in its own units: far out along a
    // face, where its relative violation fades)
    if (breaching || (refine.active() && row_breach(L.rows[k], x.data(), L.breach_tol(L.rows[k])) > 0.0))
      cut_forced_face(L, L.rows[k], k, x.data(), faces, time_left(), batch);
    if (!make_cut(L.rows[k], x.data(), cut)) continue;
    if (mip_breaching) reach_master_tol(L, x, cut);
    batch.add(cut, k, true);
  }
  const int added = batch.size();
  if (added > 0) batch.flush(L, run.get(), have_relaxed ? relaxed.run.get() : nullptr);
  if (have_relaxed) {
    // the master's integer assignment solved to its optimum (else rounds of
    // LP cuts with it fixed): a candidate incumbent, and cuts where it rests
    if (!interior_cuts(L, &x)) continuous_rounds(L, relaxed, kFixedRounds, &x, run.get(), terminate, clock(), iters);
    if (within_gap(L)) return end_within_gap(L);
  }
  if (added == 0) {
    L.say("Outer approximation: no cut separates the master's point");
    return end(incumbent_meets_bound(L) ? kStatusOptimal : kStatusNumeric);
  }
  return true;
}
}  // namespace vrx::outer
