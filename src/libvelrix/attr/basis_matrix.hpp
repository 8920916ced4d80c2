// The dense basis matrix of a stored simplex basis and the figures that
// need all of it (attr/basis_matrix.cpp).
#pragma once

#include <vector>

#include "solve/problem.hpp"
#include "store/model.hpp"

namespace vrx {

// The largest basis worked on densely: kDenseBasisLimit (solve/problem.hpp).
// Inverse iteration for the singular vectors: at most this many rounds,
// ended earlier once no entry of the right vector moves by more than the
// tolerance between two rounds.
inline constexpr int kSingularIterations = 200;
inline constexpr double kSingularTolerance = 1e-12;

// The basis matrix, column-major rows x rows: the basic variables' columns
// in column order, then the basic constraints' unit columns in row order.
// Fails (with the model's error text) without a basis, for a basis that
// does not have `rows` members, or past kDenseBasisLimit rows; `what`
// names the figure asked for.
int basis_matrix(VRXmodel *m, const char *what, std::vector<double> &b, int &rows);
// ||B||_1 ||B^-1||_1 exactly (HUGE_VAL for a singular B).
int basis_kappa_exact(VRXmodel *m, double &kappa);
// Unit vectors u (one per row) and v (one per basis position, in the
// order of basis_matrix) with B v = sigma_min u.
int basis_singular_vectors(VRXmodel *m, std::vector<double> &left, std::vector<double> &right);

}  // namespace vrx
