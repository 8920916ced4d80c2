// The one test before HiGHS's basis and factor functions (basic variables,
// basis solves, ranging) are called on an instance.
#pragma once

#include <vector>

#include <interfaces/highs_c_api.h>

namespace vrx {

// True when the instance's last run ended optimal with a valid basis of
// the model it holds now (at least one column and one row), HiGHS hands
// that basis out with one basic variable a row, and HiGHS has a factor of
// it; `basic` then holds the basic variables in the factor's order.
// A run that never reached the simplex on this model (presolve or HiGHS's
// own checks solved it, or the barrier with crossover) leaves no factor,
// and HiGHS's basic variables, asked for then, may try to make one from
// simplex data the run never set up (HiGHS crashes: an LP with no nonzero
// coefficients does it).  Such a basis is handed back to HiGHS first,
// which then factors it afresh; a basis that will not factor is not ready.
bool basis_ready(void *highs, std::vector<HighsInt> &basic);

}  // namespace vrx
