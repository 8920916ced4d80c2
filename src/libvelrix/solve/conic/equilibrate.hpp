// Equilibration of a conic program's data (modified Ruiz scaling): the
// iterations solve
//
//     minimize 0.5 x'(cDPD)x + (cDq)'x  s.t.  (EAD)x + s = Eb,  s in K
//
// with D, E positive diagonal (E constant on each second-order cone, so the
// cones stay what they are) and c > 0 scaling the objective, chosen so the
// KKT matrix [P A'; A 0] has rows of similar size.  A point of the scaled
// program maps back as x = D x~, s = s~ / E, z = E z~ / c.
#pragma once

#include <vector>

#include "solve/conic/cones.hpp"
#include "solve/conic/conic.hpp"

namespace vrx::conic {

struct Equilibration {
  std::vector<double> D, E;
  double c = 1.0;
};

// Scales P, A, q and b in place and returns the factors.
Equilibration equilibrate(Csc &P, Csc &A, std::vector<double> &q, std::vector<double> &b, const Cones &cones,
                          int passes = 10);

}  // namespace vrx::conic
