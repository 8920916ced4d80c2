// The index states of the handles of an object array as a walk read them,
// kept for the next walk over the same array.  Reading a million handles'
// fields costs more than the library call the states are read for, and an
// attribute read or write of a matrix handle reads them every time; while
// no handle field was written (elements::field_writes() unchanged) and the
// array holds the same handles in the same order, the states read then are
// still the states.
//
// An entry keeps identities only (never dereferenced, never owned): the
// array, the handle class, the model capsule the elements were checked
// against, and the elements in C order, which a later walk compares with
// the array's elements before it takes the states.  It is made only from a
// walk that read every element from its own storage (exact handles of the
// class as built, whose class defines nothing of the field names), none of
// them under the collector: a handle whose instance dictionary was handed
// out is back under the collector, and that dictionary may change any
// field later without telling anyone.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/ref.hpp"

namespace vz::matrix {

struct StateMemo {
  struct Entry {
    const void *arr = nullptr;   // the object array
    const void *type = nullptr;  // the handle class
    const void *own = nullptr;   // the elements' `_cmodel`, null when not read
    int kind = -1;
    std::uint64_t writes = 0;    // elements::field_writes() of the walk
    std::uint64_t used = 0;      // the memo's clock at the last use
    std::vector<PyObject *> elems;
    std::vector<int> states;
  };
  static constexpr int kEntries = 4;
  Entry entries[kEntries];
  std::uint64_t clock = 0;

  void clear() {
    for (Entry &e : entries) e = Entry();
    clock = 0;
  }
};

}  // namespace vz::matrix
