// Matrix model building: the Model members that add, set and read whole
// arrays of elements, added to the class in their own start-up row after
// Model (modelling.cpp).
//
//   names.cpp      _createX, _nd_indexed_names (and the native
//                  indexed-name writer the builders share)
//   mvar.cpp       addMVar
//   mconstr.cpp    addMConstr
//   mqconstr.cpp   addMQConstr
//   objective.cpp  setMObjective, _v811_setMObjective
//   read.cpp       getA, getQ
//   addnd.cpp      _addNDConstr, _addNDQConstr (matrix comparisons)
//   ndcheck.cpp    the check of every element before _addNDConstr adds one
//   docs.cpp       the help texts
//   terms.cpp      the linear and quadratic term lists of
//                  addMQConstr and setMObjective
//   arrays.cpp     what they share: int32 conversions, vectors read
//                  through their buffers, index states of variables
#pragma once

#include <string>
#include <vector>

#include "matrix/core/arrays.hpp"
#include "matrix/mvar/csr_arrays.hpp"
#include "model/construct/construct.hpp"
#include "toolkit/ref.hpp"

namespace vz::matrix::modelling {

using model::construct::Buf;

using matrix::scipy_sparse;

// A Python integer (or anything int() takes) as a 32-bit count: OverflowError
// "value too large to convert to int" beyond.
bool count32(PyObject *o, int *out);
// A stored-entry count beyond 2^31 - 1 is refused with
// VelrixError(VRX.ERROR_EXCEED_2B_NONZEROS, ...).
bool nonzeros32(int64_t nnz, int *out);

// numpy.require(obj, dtype, ["C"]) read through its buffer; `one_dim`
// refuses an array of another number of axes with ValueError.
struct Vec {
  Ref arr;
  Buffer buf;
  Py_ssize_t n = 0;
  bool open(PyObject *obj, const char *dtype, bool writable = false);
  template <class T>
  T *data() const {
    return static_cast<T *>(buf.data());
  }
};

// self._createX(x): x itself when an MVar, every variable of the model for
// None, else MVar.fromlist(x) (new reference).
Ref create_x(PyObject *self, PyObject *x);
// Model._nd_indexed_names(prefix, shape): the indexed names of every
// position of `shape` in C order (a list of texts).
Ref nd_indexed_names(PyObject *prefix, PyObject *shape);
// The extent of a one-dimensional MVar (ValueError for another number of
// axes) and its variables' index states in C order.  Handles of another
// model than `cmodel` (compared by identity) are refused with
// VelrixError(VRX.ERROR_NOT_IN_MODEL, "Variable not in model").
struct XStates {
  Py_ssize_t n = 0;
  std::vector<int> idx;
  bool read(PyObject *mvar, PyObject *cmodel);
  // Every state strictly greater than the one before.
  bool increasing() const;
};
// The first extent of an MVar's shape (len(x)).
bool mvar_len(PyObject *mvar, Py_ssize_t *out);

// The indexed element names of a shape in C order, written natively:
// "prefix[i,j,...]", the prefix alone for the empty shape.
class IndexedNames {
 public:
  // `shape` holds the extents; `prefix` is UTF-8 text.
  IndexedNames(std::string prefix, std::vector<Py_ssize_t> shape);
  Py_ssize_t count() const { return count_; }
  // The name of the next position (valid until the next call).
  const std::string &next();

 private:
  std::string prefix_, text_;
  std::vector<Py_ssize_t> shape_, at_;
  Py_ssize_t count_ = 0, done_ = 0;
};
// The extents of a shape tuple as 32-bit values (OverflowError beyond).
bool shape_extents(PyObject *shape, std::vector<Py_ssize_t> &out);

// Adds `count` Constr handles by the new-handle rule, keeping the pending
// exception: the rows a failed loop already added get their handles.
void give_handles_then_raise(PyObject *self, int kind, Py_ssize_t count);
// Notes "row i of the matrix constraint" on the error being raised.
void note_row(int row);
// The flat position `at` (C order) of an array of the extents given as one
// index per axis: "3, 1".
std::string position_text(const std::vector<Py_ssize_t> &extents, Py_ssize_t at);
// The element road's check: every LinExpr element of `learr` (the full
// expression of shape `shape`) checked, in C order, as its row would reach
// the library under `sense`; the first the library would refuse is handed
// alone to `method` (the model's addLConstr, with keywords `kwnames`) for
// its error, which names the element in a note.  False with the error.
bool check_elements(PyObject *self, PyObject *learr, PyObject *shape, PyObject *sense,
                    PyObject *method, PyObject *kwnames);
// A new one-dimensional object array over a list of handles (new ref).
Ref object_array_of(PyObject *list, PyObject *shape);

// The linear term list of c' xc: c one-dimensional ("'c' argument must be a
// 1-D array"), xc made by _createX with one variable per entry
// ("Incompatible 'c' argument length"), every entry a term, compacted by
// VRXclean2.
struct LinearTerms {
  int n = 0;
  Buf<int> ind;
  Buf<double> val;
  // The first entry of c that the library refuses (NaN, or 1e100 and
  // beyond in magnitude), -1 for none.
  int bad = -1;
};
bool linear_terms(PyObject *self, PyObject *cmodel, PyObject *c, PyObject *xc, LinearTerms &out);
// The quadratic triples of xL' Q xR: Q as a float64 COO matrix whose shape
// matches the two vectors ("Q and x dimensions do not match"), one triple
// per stored entry in Q's order; `increasing` tells whether both vectors
// list strictly increasing index states.  Not compacted.
struct QuadTerms {
  int n = 0;
  Buf<int> row, col;
  Buf<double> val;
  bool increasing = true;
  // The position in Q of the first entry the library refuses, -1 for none.
  int64_t bad_row = -1, bad_col = -1;
};
// Notes the entry of c or Q a refused objective or quadratic row names.
void note_bad_term(const LinearTerms &lin, const QuadTerms &quad);
bool quad_terms(PyObject *self, PyObject *cmodel, PyObject *Q, PyObject *xL, PyObject *xR,
                QuadTerms &out);

// The model's solver model for a library call, refused when disposed or
// solving in another thread.
bool model_ptr(PyObject *self, model::construct::Live &lv);

namespace docs {
extern const char addMVar[], addMConstr[], addMQConstr[], setMObjective[], getA[];
}

// The members, in the order of the class.
bool add_members(PyObject *model_class);
PyMethodDef *createx_def();
PyMethodDef *names_def();
PyMethodDef *addmvar_def();
PyMethodDef *addmconstr_def();
PyMethodDef *addmqconstr_def();
PyMethodDef *setmobjective_def();
PyMethodDef *v811_def();
PyMethodDef *geta_def();
PyMethodDef *getq_def();
PyMethodDef *addnd_def();
PyMethodDef *addndq_def();

}  // namespace vz::matrix::modelling
