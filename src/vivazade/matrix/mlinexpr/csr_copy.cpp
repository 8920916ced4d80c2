// CsrCopy: the three arrays of a CSR matrix copied by worker threads in
// equal byte ranges.
#include "matrix/mlinexpr/csr_copy.hpp"

#include <algorithm>
#include <cstring>

#include "matrix/mlinexpr/mlinexpr.hpp"

namespace vz::matrix {

namespace {

// This order fixes the meaning of index k in the source, target and buffer arrays: 0 is the
// values, 1 and 2 the index arrays. The dtype tests and finish() depend on it.
constexpr const char *kArrays[] = {"data", "indices", "indptr"};

// True when obj.dtype is `name` (numpy dtype equality with the text).
int dtype_is(PyObject *arr, const char *name) {
  Ref dt(PyObject_GetAttrString(arr, "dtype"));
  Ref want(dt ? PyUnicode_FromString(name) : nullptr);
  return want ? PyObject_RichCompareBool(dt.get(), want.get(), Py_EQ) : -1;
}

// A byte range to copy. It owns nothing, so the arrays behind both pointers must live until the
// copy is done.
struct Segment {
  char *dst;
  const char *src;
  size_t bytes;
};

}  // namespace

// Returns 1 when the copy is done or under way, 0 without an error set when A does not qualify and
// must be copied another way, and -1 on a Python error. After 1 the target arrays may be read only
// once join() has run.
int CsrCopy::start(PyObject *A) {
  Ref format(PyObject_GetAttrString(A, "format"));
  if (!format) {
    PyErr_Clear();
    return 0;
  }
  if (!PyUnicode_Check(format.get()) || PyUnicode_CompareWithASCIIString(format.get(), "csr"))
    return 0;
  Ref shape(PyObject_GetAttrString(A, "shape"));
  if (!shape || !PyArg_ParseTuple(shape.get(), "nn", &rows_, &cols_)) return -1;
  for (int k = 0; k < 3; ++k)
    if (!(src_[k] = Ref(PyObject_GetAttrString(A, kArrays[k])))) return -1;
  int ok = dtype_is(src_[0].get(), "float64");
  for (int k = 1; k < 3 && ok > 0; ++k) {
    ok = dtype_is(src_[k].get(), "int32");
    if (ok == 0) ok = dtype_is(src_[k].get(), "int64");
  }
  if (ok <= 0) return ok;
  for (int k = 0; k < 3; ++k) {
    if (!sbuf_[k].open(src_[k].get(), false)) {
      PyErr_Clear();  // not C-contiguous
      return 0;
    }
    Ref size(PyObject_GetAttrString(src_[k].get(), "size"));
    Ref dt = size ? Ref(PyObject_GetAttrString(src_[k].get(), "dtype")) : Ref();
    Ref name = dt ? Ref(PyObject_Str(dt.get())) : Ref();
    const char *text = name ? PyUnicode_AsUTF8(name.get()) : nullptr;
    // Each target has the size and dtype of its source, so the byte counts taken below hold for
    // both.
    if (!text || !new_array(size.get(), text, dst_[k], dbuf_[k])) return -1;
  }
  std::vector<Segment> whole;
  size_t total = 0;
  for (int k = 0; k < 3; ++k) {
    Py_buffer view;
    if (PyObject_GetBuffer(src_[k].get(), &view, PyBUF_SIMPLE) < 0) return -1;
    const size_t bytes = static_cast<size_t>(view.len);
    PyBuffer_Release(&view);
    whole.push_back({static_cast<char *>(dbuf_[k].data()),
                     static_cast<const char *>(sbuf_[k].data()), bytes});
    total += bytes;
  }
  // Below a few megabytes starting threads costs more than the copy saves.
  constexpr size_t kThreaded = size_t{4} << 20;
  if (total < kThreaded) {
    for (const Segment &s : whole) std::memcpy(s.dst, s.src, s.bytes);
    return 1;
  }
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
  // worker.
  const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  // Adding 1 makes n shares cover more than the total, so the last one cannot run out of room. In
  // small numbers, 10 bytes over 4 workers give shares of 3, filled as 3, 3, 3 and 1.
  const size_t share = total / n + 1;
  std::vector<std::vector<Segment>> work(n);
  size_t w = 0, room = share;
  for (Segment s : whole) {
    while (s.bytes > 0) {
      const size_t take = std::min(s.bytes, room);
      work[w].push_back({s.dst, s.src, take});
      s.dst += take;
      s.src += take;
      s.bytes -= take;
      room -= take;
      if (room == 0 && w + 1 < n) {
        ++w;
        room = share;
      }
    }
  }
  for (auto &segments : work) {
    // The segments are captured by value because `work` is gone when start() returns, while the
    // threads may still run. The copy touches raw memory only and calls no Python.
    auto copy = [segments] {
      for (const Segment &s : segments) std::memcpy(s.dst, s.src, s.bytes);
    };
    try {
      workers_.emplace_back(copy);
    } catch (...) {  // no thread to be had: this share is copied here
      copy();
    }
  }
  return 1;
}

void CsrCopy::join() {
  for (auto &t : workers_) t.join();
  // Clearing the list makes a second call do nothing; joining the same thread twice would throw.
  workers_.clear();
}

Ref CsrCopy::finish() {
  // The workers must be done before the arrays go into a matrix that others can read.
  join();
  return make_csr(dst_[0].get(), dst_[1].get(), dst_[2].get(), rows_, cols_);
}

}  // namespace vz::matrix
