// The shape helpers of the matrix classes as native calls (the module
// functions _broadcast_shapes, _matmul_shape, _axis_to_axeslist and
// _all_refs_match are their Python faces, shape.cpp).
#pragma once

#include <initializer_list>

#include "toolkit/ref.hpp"

namespace vz::matrix {

// The shape numpy broadcasts the given shapes to (numpy's ValueError when
// they do not broadcast).
Ref broadcast_shapes(std::initializer_list<PyObject *> shapes);

// The shape of the matrix product of operands of the two shapes; None when
// they do not fit and `raise` is false, else the ValueError.
Ref matmul_shape(PyObject *left, PyObject *right, bool raise);

// The list that maps each axis of an `ndim`-dimensional array to its place
// after a reduction over `axis` (-1 for a reduced axis).
Ref axis_to_axeslist(PyObject *axis, PyObject *ndim);

// 1 when two arrays of one shape hold the very same objects at every
// position, 0 when not (or when their shapes differ), -1 on error.
int all_refs_match(PyObject *left, PyObject *right);

}  // namespace vz::matrix
