// The sides of rows of whole columns held to what whole points reach
// (solve/lower/whole_sides.hpp).
#include "solve/lower/whole_sides.hpp"

#include <cmath>
#include <cstdint>
#include <numeric>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

using Int128 = __int128;

// A side or coefficient whose whole numbers the doubles hold, and HiGHS
// reads as finite.
bool held_exactly(double v) { return std::fabs(v) < kExactWholes; }

bool whole_column(int type) { return type == kHighsVarTypeInteger || type == kHighsVarTypeSemiInteger; }

// The coefficients' greatest common divisor, 0 where a column is not whole
// or a coefficient is not a whole number the doubles hold.
std::uint64_t whole_gcd(const Lowered &m, int i) {
  const int *idx = m.row_index();
  const double *val = m.row_value();
  std::uint64_t g = 0;
  for (int k = m.start[i]; k < m.start[i + 1]; ++k) {
    const double a = std::fabs(val[k]);
    if (!whole_column(m.integrality[idx[k]]) || a != std::floor(a) || !held_exactly(a)) return 0;
    if (a != 0.0) g = std::gcd(g, static_cast<std::uint64_t>(a));
  }
  return g;
}

// The multiple of g nearest v on the side of `up` (down for an upper side,
// up for a lower one) that keeps every whole point within `tol` of v, v
// taken as the whole number it is within its noise of (noise_to_whole);
// v itself where it or the multiple is beyond what the doubles hold
// exactly.
double moved_in(double v, std::uint64_t g, bool up, double tol) {
  if (!std::isfinite(v) || !held_exactly(v)) return v;
  const double w0 = noise_to_whole(v);
  const Int128 w = static_cast<Int128>(up ? std::ceil(w0 - tol) : std::floor(w0 + tol));
  const Int128 d = static_cast<Int128>(g);
  Int128 q = w / d;  // toward zero
  if (up && q * d < w) ++q;
  if (!up && q * d > w) --q;
  const Int128 r = q * d;
  const Int128 most = static_cast<Int128>(1) << 53;
  return r < most && -r < most ? static_cast<double>(r) : v;
}

}  // namespace

int move_whole_sides(Lowered &m, double feas_tol) {
  if (!m.has_integers || m.integrality.empty()) return 0;
  int moved = 0;
  for (int i = 0; i < m.num_rows(); ++i) {
    const std::uint64_t g = whole_gcd(m, i);
    if (g == 0) continue;
    const double lo = m.row_lower()[i], up = m.row_upper()[i];
    const double lo2 = moved_in(lo, g, true, feas_tol), up2 = moved_in(up, g, false, feas_tol);
    if ((lo2 == lo && up2 == up) || lo2 > up2) continue;
    m.own_row_sides();
    m.rlower[i] = lo2;
    m.rupper[i] = up2;
    ++moved;
  }
  return moved;
}

}  // namespace vrx
