// A float64 CSR copy of a compressed sparse row matrix whose array copies run
// on worker threads while the calling thread goes on with other work (it
// keeps the interpreter lock; the workers touch no Python object, only the
// bytes of arrays that both sides hold).
#pragma once

#include <thread>
#include <vector>

#include "matrix/core/arrays.hpp"

namespace vz::matrix {

class CsrCopy {
 public:
  CsrCopy() = default;
  CsrCopy(const CsrCopy &) = delete;
  CsrCopy &operator=(const CsrCopy &) = delete;
  ~CsrCopy() { join(); }
  // Starts copying A's data, indices and row pointers: 1 started, 0 when A
  // is not a CSR matrix with float64 data and C-contiguous int32 or int64
  // index arrays (no error set; copy it another way), -1 on error.
  int start(PyObject *A);
  // Waits for the copies and makes the new csr_matrix.
  Ref finish();

 private:
  void join();
  Ref src_[3], dst_[3];
  Buffer sbuf_[3], dbuf_[3];
  Py_ssize_t rows_ = 0, cols_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace vz::matrix
