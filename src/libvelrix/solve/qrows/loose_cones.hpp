// Cones with a side that may grow without end at no cost.
//
// In  S(x) <= a y z  (a rotated cone, S the sum of squares) a column y
// without upper bound or cost, that no other row holds back (it only
// loosens the rows it is in), can always be raised until the row holds,
// except where z = 0 while S > 0.  The row then asks no more than z >= 0
// of the other columns, and the supremum may lie at infinity (z -> 0,
// y -> inf), where no finite set of cuts reaches it: the cuts' slopes in y
// shrink with z until the master's dual tolerance takes them for zero.  So
// such a row leaves the master, y is completed from the master's point,
// and where z = 0 with S > 0 the loop lifts z off zero by as little as the
// objective allows.  A second-order cone S <= a y^2 with such a y leaves
// the master too (y = sqrt(S / a) always completes it).
#pragma once

#include <vector>

#include "solve/lower/lowered.hpp"
#include "solve/qrows/qcrows.hpp"

namespace vrx {

struct LooseCone {
  int row = -1;    // its place in the rows
  int y = -1;      // the side that grows
  int z = -1;      // the other side of a rotated cone; -1 for a second-order cone
  double a = 0.0;  // the side's coefficient: S <= a y z (or a y^2)
  QcRow cone{};    // the row as classified

  // S(x): the row's terms without its sides'.
  double squares(const double *x) const;
};

// The cones of `rows` (oriented, as classified; m the master before its
// rows of cuts) with such a side; each is replaced in `rows` by an empty
// linear row (0 <= 0), which keeps the rows' numbering.  `z_can_grow(z)`
// tells whether the linear part lets z leave zero at all (a cone whose z
// the rows hold at zero forces S = 0 and stays).
template <class ZCanGrow>
std::vector<LooseCone> take_loose_cones(const Lowered &m, std::vector<QcRow> &rows, ZCanGrow z_can_grow);

// Whether column j of m is free to grow without end at no cost: continuous,
// no upper bound, no cost, no Hessian entry, and raising it only loosens
// every row of m and every quadratic row.
bool grows_freely(const Lowered &m, const std::vector<QcRow> &rows, int j);

// Raises each cone's y in x until the cone holds, the cones last taken
// first (a y taken later may sit in the squares of a cone taken before, and
// is raised before that cone's side is); false when a cone cannot
// hold at x (z at zero, or so near it that y would pass kFarSide, while S is
// not zero).  The columns z of those are added to `at_zero` when given.
bool complete_loose(const std::vector<LooseCone> &cones, std::vector<double> &x,
                    std::vector<int> *at_zero = nullptr);

// Farthest a completed y may go (beyond it, z counts as zero).
constexpr double kFarSide = 1e12;

template <class ZCanGrow>
std::vector<LooseCone> take_loose_cones(const Lowered &m, std::vector<QcRow> &rows, ZCanGrow z_can_grow) {
  std::vector<LooseCone> out;
  for (int k = 0; k < static_cast<int>(rows.size()); ++k) {
    const QcRow &r = rows[k];
    if (r.kind != QcRow::kCone) continue;
    LooseCone c;
    for (int side : r.sides)
      if (c.y < 0 && grows_freely(m, rows, side)) c.y = side;
    if (c.y < 0) continue;
    for (int side : r.sides)
      if (side != c.y) c.z = side;
    for (size_t t = 0; t < r.qv.size(); ++t)
      if ((r.qi[t] == c.y || r.qj[t] == c.y)) c.a = -r.qv[t];
    if (!(c.a > 0.0) || (c.z >= 0 && !z_can_grow(c.z))) continue;
    c.row = k;
    c.cone = r;
    QcRow empty;
    empty.orient = r.orient;
    rows[k] = std::move(empty);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace vrx
