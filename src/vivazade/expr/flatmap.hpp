// A small open-addressing hash map (linear probing, power-of-two capacity,
// no deletion) for the merges of _normalize: keys are plain values compared
// with ==, values are small.  Grows at half load, or at a quarter with
// Sparse (fewer long probes where lookups dominate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vz::expr {

template <class K, class V, class Hash, bool Sparse = false>
class FlatMap {
 public:
  explicit FlatMap(size_t expected = 16) { rehash(capacity_for(expected)); }

  // The value of `key`, inserting `fresh` when absent; `inserted` tells which.
  V &find_or_insert(const K &key, const V &fresh, bool *inserted) {
    if ((size_ + 1) * (Sparse ? 4 : 2) > slots_.size()) rehash(slots_.size() * 2);
    size_t i = Hash()(key) & mask_;
    while (slots_[i].used) {
      if (slots_[i].key == key) {
        *inserted = false;
        return slots_[i].value;
      }
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{key, fresh, true};
    ++size_;
    *inserted = true;
    return slots_[i].value;
  }

  // The value of `key`, or null.
  V *find(const K &key) {
    size_t i = Hash()(key) & mask_;
    while (slots_[i].used) {
      if (slots_[i].key == key) return &slots_[i].value;
      i = (i + 1) & mask_;
    }
    return nullptr;
  }

 private:
  struct Slot {
    K key;
    V value;
    bool used;
  };

  static size_t capacity_for(size_t n) {
    size_t c = 16;
    while (c < n * (Sparse ? 4 : 2)) c *= 2;
    return c;
  }

  void rehash(size_t capacity) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(capacity, Slot{K{}, V{}, false});
    mask_ = capacity - 1;
    size_ = 0;
    for (const Slot &s : old) {
      if (!s.used) continue;
      bool ins;
      find_or_insert(s.key, s.value, &ins);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

// Mixes a 64-bit value (splitmix64's finaliser).
inline uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace vz::expr
