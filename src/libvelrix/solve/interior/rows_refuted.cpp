// The rows refuted by weak duality for the rows alone (rows_refuted.hpp).
#include "solve/interior/rows_refuted.hpp"

#include <cstdio>

#include "solve/check/lagrange_bound.hpp"

namespace vrx {

bool rows_refuted_by(const Lowered &m, const std::vector<QcRow> &rows, const ConicForm &f, const conic::Result &res,
                     const ConicAnswer *a, double tol, std::string &why) {
  ConicAnswer last;
  if (!a) {
    if (res.last.size() != static_cast<std::size_t>(f.prob.n) || res.z.size() != static_cast<std::size_t>(f.prob.m) ||
        res.s.size() != static_cast<std::size_t>(f.prob.m))
      return false;
    conic::Result at = res;
    at.x = res.last;
    read_answer(m, rows, f, at, last);
    a = &last;
  }
  double times = 0.0;
  if (!rows_refuted(m, rows, a->x, a->qmult, tol, times)) return false;
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "Interior point: infeasible; a Lagrangian of the rows stays %.3g times above what their tolerances "
                "give within the bounds (weak duality)",
                times);
  why = buf;
  return true;
}

}  // namespace vrx
