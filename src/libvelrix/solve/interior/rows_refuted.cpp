// The rows refuted by weak duality for the rows alone (rows_refuted.hpp).
#include "solve/interior/rows_refuted.hpp"

#include <cstdio>

#include "solve/check/lagrange_bound.hpp"

namespace vrx {

bool rows_refuted_by(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f, const conic::Result &res,
                     const ConicAnswer *a, double tol, std::string &why) {
  const std::size_t n = static_cast<std::size_t>(f.prob.n), rows_m = static_cast<std::size_t>(f.prob.m);
  ConicAnswer read;
  if (!a && res.status == conic::Status::kSolved && res.x.size() == n && res.s.size() == rows_m &&
      res.z.size() == rows_m) {
    read_answer(m, rows, f, res, read);
    a = &read;
  } else if (!a && res.last.size() == n && res.z.size() == rows_m) {
    // a certificate's z at the last iterate, the cones' sides read there
    conic::Result at = res;
    at.x = res.last;
    at.s = slacks_at(f.prob, res.last);
    read_answer(m, rows, f, at, read);
    a = &read;
  }
  double times = 0.0;
  if (!a || !rows_refuted(m, rows, a->x, a->qmult, tol, times)) return false;
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "Interior point: a Lagrangian of the rows stays %.3g times above what their tolerances give "
                "within the bounds (weak duality)",
                times);
  why = buf;
  return true;
}

}  // namespace vrx
