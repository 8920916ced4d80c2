// How near a point of a conic program (conic.hpp) is to an optimum, in the
// program's own scale: what the method's stopping test reads (on the
// equilibrated and the unscaled program) and what the judgement of its
// answers reads (solve/check/interior_judgement.hpp).  Infinity norms:
//
//   primal   ||Ax + s - b|| / (1 + max(||b||, ||Ax||, ||s||))
//   dual     ||Px + q + A'z|| / (1 + max(||q||, ||Px||, ||A'z||))
//   gap      |primal - dual objective| / (1 + min(|primal|, |dual|))
//
// with the objectives 0.5 x'Px + q'x and -0.5 x'Px - b'z: each residual
// relative to the data it comes from, so that a program in other units
// (1e-12 entries in a row, an objective of 1e11) is held alike.
#pragma once

#include <vector>

#include "solve/conic/conic.hpp"

namespace vrx::conic {

// x'y; y += P x for P's upper triangle; y += A x; y += A'x.
double dot(const std::vector<double> &x, const std::vector<double> &y);
void sym_multiply_add(const Csc &P, const double *x, double *y);
void multiply_add(const Csc &A, const double *x, double *y);
void multiply_t_add(const Csc &A, const double *x, double *y);

struct Residuals {
  double pobj = 0.0, dobj = 0.0;
  double pres = 0.0, dres = 0.0, gap = 0.0;  // ||Ax + s - b||, ||Px + q + A'z||, |pobj - dobj|
  double pres_rel = 0.0, dres_rel = 0.0, gap_rel = 0.0;
  // what the certificates' tests read: ||A'z||, b'z; ||Px||, ||Ax + s||, q'x
  double atz = 0.0, bz = 0.0, px = 0.0, axs = 0.0, qx = 0.0;
  // x'Px over P's largest entry times ||x||^2: a ray's curvature, each of
  // P's terms counted however small beside the others (0 for a linear
  // objective)
  double curvature = 0.0;
};

// The measures at the point (x, s, z) / tau of the program (P, q, A, b); P
// without columns or entries is a linear objective.
Residuals residuals_at(const Csc &P, const std::vector<double> &q, const Csc &A, const std::vector<double> &b,
                       const std::vector<double> &x, const std::vector<double> &s, const std::vector<double> &z,
                       double tau = 1.0);

}  // namespace vrx::conic
