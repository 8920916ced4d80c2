// The attribute dtype table of the matrix classes: the numpy dtype of an
// array attribute read, by the attribute's value type code (0 character,
// 1 integer, 2 double, 3 string); null for any other code.
#pragma once

namespace vz::matrix {

inline const char *attr_dtype(int vt) {
  static const char *const kTable[] = {"U1", "int32", "float64", "object"};
  return vt >= 0 && vt <= 3 ? kTable[vt] : nullptr;
}

}  // namespace vz::matrix
