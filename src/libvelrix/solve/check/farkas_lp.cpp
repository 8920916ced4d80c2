// The elastic program's Farkas certificate (solve/check/farkas_lp.hpp).
#include "solve/check/farkas_lp.hpp"

#include <algorithm>

#include <interfaces/highs_c_api.h>

#include "solve/check/evidence.hpp"
#include "solve/highs/highs_run.hpp"

namespace vrx {

bool elastic_farkas(const Lowered &m, const SolveSettings &s, double time_left, const std::atomic<bool> *terminate,
                    std::vector<double> &y) {
  const int n = m.num_cols(), rows = m.num_rows();
  Lowered el;
  el.sense = 1;
  for (int j = 0; j < n; ++j) el.add_col(0.0, m.col_lower()[j], m.col_upper()[j], false);
  const int *index = m.row_index();
  const double *value = m.row_value();
  for (int i = 0; i < rows; ++i) {
    const double lo = m.row_lower()[i], up = m.row_upper()[i];
    std::vector<int> idx(index + m.start[i], index + m.start[i + 1]);
    std::vector<double> val(value + m.start[i], value + m.start[i + 1]);
    // a column that lifts the row to its lower side, one that brings it
    // down to its upper side
    if (!is_infinite(lo)) idx.push_back(el.add_col(1.0, 0.0, kInfinity, false)), val.push_back(1.0);
    if (!is_infinite(up)) idx.push_back(el.add_col(1.0, 0.0, kInfinity, false)), val.push_back(-1.0);
    el.add_row(lo, up, idx, val);
  }
  SolveSettings quiet = s;
  quiet.OutputFlag = 0;
  quiet.events = nullptr;
  quiet.work_cap = nullptr;  // not a race's run: its work decides nothing
  // the check takes multipliers whose products with the columns reach an
  // open bound only within 1e-9 of their scale: the duals are held to that
  quiet.OptimalityTol = std::min(quiet.OptimalityTol, 1e-9);
  quiet.Method = 1;  // a vertex's duals, whatever method the LP ran with
  HighsRun run(s.Threads);
  if (run.load(el) || run.configure(quiet, el, time_left)) return false;
  const RunOutcome o = run.run(el, quiet, nullptr, terminate);
  if (o.model_status != kHighsModelStatusOptimal || !o.has_dual || !(o.obj > 0.0) ||
      static_cast<int>(o.row_dual.size()) < rows)
    return false;
  y.assign(o.row_dual.begin(), o.row_dual.begin() + rows);
  return farkas_sign(m, y) != 0;
}

}  // namespace vrx
