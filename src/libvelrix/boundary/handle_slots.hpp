// Storage of the objects behind handles (environments, models and jobs).
//
// Each kind of object has a store of equal slots carved in order from large
// reservations of address space.  A slot is handed out once in the life of
// the process, so no later handle has the address of a freed one; the
// memory behind freed slots goes back to the system a page at a time, as
// soon as every slot touching the page is given back.  What a freed handle
// keeps is address space, not memory: the page-table entry of its page
// (a few bytes).
//
// A slot is given back only once nothing can touch its object any more:
// for a handle, when its free and every call that pinned it have let go
// (boundary/handles.hpp).  Nothing reads a slot after that, so its page may
// go back to the system at any time (docs/ARCHITECTURE.md, "Freed handles'
// memory").
//
// Why mappings of our own instead of the ordinary heap: a handle is the
// object's address, and every entry point works on the pointer it is
// given.  An object given back to the heap leaves its address to the next
// allocation of its size (glibc hands it out again at once), so a freed
// handle would name a later environment or model, and a call on it would
// act on that one instead of being refused.  Keeping freed objects
// allocated instead costs their memory for good (about 2 kB a model with
// its environment: 174 MB after 80,000 models).  Address space handed out
// once, with the memory behind it given back, is the only way to keep both
// with handles that are addresses (tests/libvelrix/test_handle_memory.py
// holds both); handles as index and generation pairs in a vector would need
// no mapping, but change what every entry point receives and hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace vrx {

class SlotStore {
 public:
  explicit SlotStore(std::size_t object_size);
  SlotStore(const SlotStore &) = delete;
  SlotStore &operator=(const SlotStore &) = delete;

  // A slot never handed out before; std::bad_alloc when no address space
  // can be had.
  void *take();
  // Gives back a slot of this store for good (its page's memory goes back
  // to the system once the page holds no slot in use).
  void give_back(void *slot) noexcept;

 private:
  void reserve();                               // a new reservation; may throw
  bool handed_out(std::uintptr_t page) const;   // every slot on the page taken
  void release(std::uintptr_t page) noexcept;   // the page's memory to the system

  std::mutex mu_;
  const std::size_t slot_, page_;
  std::uintptr_t next_ = 0, end_ = 0;  // the rest of the current reservation
  // slots in use per page (page number), only pages with one in use
  std::unordered_map<std::uintptr_t, std::uint32_t> in_use_;
};

// The store of T's slots (lives as long as the process).
#ifdef VIVAZADE_TESTING
// Test hook (testing/velrix_test.h): while on, the pages that go back to the
// system are made inaccessible as well, so that a later touch of a freed
// slot faults.
void protect_given_back_pages(bool on) noexcept;
#endif

template <class T>
SlotStore &slots_of() {
  static auto *store = new SlotStore(sizeof(T));
  return *store;
}

// A T built in a slot of its own; std::bad_alloc (or what the constructor
// throws) with the slot given back.
template <class T, class... A>
T *make_in_slot(A &&...args) {
  static_assert(alignof(T) <= alignof(std::max_align_t));
  SlotStore &store = slots_of<T>();
  void *p = store.take();
  try {
    return new (p) T(std::forward<A>(args)...);
  } catch (...) {
    store.give_back(p);
    throw;
  }
}

// Destroys a T made by make_in_slot and gives its slot back: one that never
// became a handle, or a freed handle's once its last pin is let go.
template <class T>
void destroy_in_slot(T *p) noexcept {
  if (!p) return;
  p->~T();
  slots_of<T>().give_back(p);
}

// Owns an object made by make_in_slot until it is handed out (release()).
struct DestroyInSlot {
  template <class T>
  void operator()(T *p) const noexcept {
    destroy_in_slot(p);
  }
};
template <class T>
using SlotPtr = std::unique_ptr<T, DestroyInSlot>;

}  // namespace vrx
