// The update's work on one registry list: one walk reads its handles'
// index states and renumbers the kept handles in the same visit (undone if
// the update is refused), the pending deletions are sent, and the removed
// handles are cut out of the list (model/life/update.cpp runs these in
// order).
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

// Reads and writes the index field of the handles of one kind.  A handle
// of exactly its kind's class, whose class defines nothing of the field's
// name, keeps the field in its own storage, read and written without
// running Python code; any other handle goes through ordinary attribute
// access.
class IndexField {
 public:
  explicit IndexField(int kind);
  // Whether reading or writing the field of `h` runs no Python code.
  bool quiet(PyObject *h) const { return direct_ && Py_TYPE(h) == type_; }
  // The field's value, a new reference.
  PyObject *read(PyObject *h) const {
    return quiet(h) ? PyObject_GenericGetAttr(h, name_) : PyObject_GetAttr(h, name_);
  }
  bool write(PyObject *h, PyObject *value) const {
    elements::fields_written();
    return quiet(h) ? PyObject_GenericSetAttr(h, name_, value) == 0 : write_any(h, value);
  }
  bool write(PyObject *h, long value) const;
  // Whether list item `h` is a released slot (model/life/slots.hpp).
  bool released(PyObject *h) const { return slots_ && h == Py_None; }

 private:
  bool write_any(PyObject *h, PyObject *value) const;
  PyTypeObject *type_;
  PyObject *name_;
  bool direct_;
  bool slots_;
};

// The index states of the handles of one list from list index `from` on,
// as the walk read them: their values and the objects read (owned).
class States {
 public:
  Py_ssize_t n = 0, from = 0;
  std::vector<Py_ssize_t> removed;  // list indices of removed or pending handles (<= -2)
  bool compact = false;             // removals flagged for the list
  States() = default;
  States(const States &) = delete;
  States &operator=(const States &) = delete;
  ~States();
  Py_ssize_t read() const { return static_cast<Py_ssize_t>(st_.size()); }
  long &state(Py_ssize_t i) { return st_[static_cast<size_t>(i - from)]; }
  long state(Py_ssize_t i) const { return st_[static_cast<size_t>(i - from)]; }
  PyObject *object(Py_ssize_t i) const { return obj_[static_cast<size_t>(i - from)]; }
  // Room for the states of list indices from..list_size-1 (false with
  // MemoryError).
  bool reserve(Py_ssize_t list_size);
  // Appends the state of list index `i`; `obj` is taken over.  False with
  // MemoryError.
  bool push(Py_ssize_t i, long state, PyObject *obj);

 private:
  std::vector<long> st_;
  std::vector<PyObject *> obj_;
};

// Reads the index state of every handle of `list` from `from` on and, in
// the same visit, gives each kept handle the position it takes once the
// removed and pending handles (-2 and below) are dropped.  On failure what
// it did is undone.
bool walk(const IndexField &f, PyObject *list, Py_ssize_t from, States &st);
// Puts back every index field the walk wrote (a refused update); the
// pending exception is kept.
void undo_walk(const IndexField &f, PyObject *list, States &st);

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
// Cuts the removed handles out of the list walked (its references to them
// go to `gone`, whose room the caller reserved).
void drop_removed(PyObject *list, const States &st, Released &gone);

}  // namespace vz::model::update
