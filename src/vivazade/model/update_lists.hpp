// The update's work on one registry list: its handles' index states read
// once, the pending deletions sent, the kept handles renumbered and the
// dropped ones cut out of the list (model/update.cpp runs these in order).
//
// An index state is a handle's position in the solver model (>= 0), -1 for
// a handle not yet added, -2 for a removed one, and -position - 3 for one
// whose removal is pending.
#pragma once

#include <vector>

#include "elements/state.hpp"
#include "toolkit/ref.hpp"

namespace vz::model::update {

// The registry lists of a model (owned by `held`), null where unbuilt.
struct Lists {
  Ref held[elements::kNumKinds];
  PyObject *list[elements::kNumKinds] = {};
};
// Reads the model's registry lists into `l`.
bool load_lists(PyObject *model, Lists &l);

// Reads and writes a handle's index field.  A handle of exactly its kind's
// class, whose class defines nothing of the field's name, keeps the field
// in its own storage, read and written without running Python code; any
// other handle goes through ordinary attribute access.
class IndexField {
 public:
  IndexField();
  // The field's value, a new reference.
  PyObject *read(PyObject *h, int k) const;
  bool write(PyObject *h, int k, long value) const;
  // Whether reading or writing the field of `h` runs no Python code.
  bool quiet(PyObject *h, int k) const;

 private:
  bool direct_[elements::kNumKinds] = {};
};

// The index states of one list, read for list indices from..n-1.
struct States {
  std::vector<long> st;
  Py_ssize_t n = 0, from = 0;
  bool compact = false;  // handles to drop from the list
};
bool read_states(const IndexField &f, PyObject *list, int k, Py_ssize_t from, States &out);

// References released when the update returns, after everything else:
// freeing a handle may run code, which must find no list half done.
struct Released {
  std::vector<PyObject *> refs;
  Released() = default;
  Released(const Released &) = delete;
  Released &operator=(const Released &) = delete;
  ~Released();
};

// Sends one deletion per pending handle of list `k`, with the position the
// element had before the update, and marks each deleted handle removed
// (-2).  A refused deletion raises; the deletions sent before it stand (the
// next update drops their handles without a call).
bool send_deletions(PyObject *self, VRXmodel *m, const IndexField &f, PyObject *list, int k,
                    States &st);
// Gives every kept handle from list index `st.from` on the position it takes
// once the removed handles are dropped, then drops those from the list (its
// references to them go to `gone`).  One pass over the list.
bool renumber_and_compact(const IndexField &f, PyObject *list, int k, States &st,
                          Released &gone);

}  // namespace vz::model::update
