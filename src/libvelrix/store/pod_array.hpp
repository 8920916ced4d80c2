// A growable array of plain values (double, char, int) for the store's
// per-column arrays, with the part of std::vector's interface the library
// uses.
//
// Why not std::vector: a vector that grows by doubling copies every element
// into a fresh block at each step and touches the fresh block's pages, so
// adding 10^6 variables one at a time pays twice the page faults and a full
// copy on top of the writes.  Here a large block (kMapBytes and up) is its
// own memory mapping and grows with mremap: the kernel moves the pages, no
// element is copied and no page is touched twice.  Small blocks use
// malloc/realloc.  Capacity doubles as before, so growth stays amortised O(1)
// and untouched capacity is never resident.  PodArray<T, false> never maps:
// its blocks come from the heap at every size, up to 32 MB grown as
// std::vector's are and beyond by realloc, which moves a large block's pages
// without copying them (pod_array.cpp); the memory of a freed store serves
// the next one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace vrx {

namespace pod_detail {
// Blocks of at least this many bytes are memory mappings (pod_array.cpp).
inline constexpr std::size_t kMapBytes = std::size_t(1) << 20;
// Whether a block of `bytes` (of an array that may map) is an anonymous
// mapping of its own, whose fresh pages read as zeros: from kMapBytes on,
// where mappings are made (Linux); elsewhere blocks come from the heap.
inline bool mapped_block(std::size_t bytes) {
#if defined(__linux__)
  return bytes >= kMapBytes;
#else
  (void)bytes;
  return false;
#endif
}
// Returns a block of `bytes` holding the first `keep` bytes of `old` (null
// for none, `oldbytes` its size); frees `old`.  Throws std::bad_alloc and
// then leaves `old` as it was.  `may_map`: large blocks are mappings.
void *regrow(void *old, std::size_t oldbytes, std::size_t keep, std::size_t bytes,
             bool may_map);
void release(void *p, std::size_t bytes, bool may_map) noexcept;
}  // namespace pod_detail

template <class T, bool kMayMap = true>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>, "PodArray holds plain values only");

 public:
  using value_type = T;
  using size_type = std::size_t;
  using iterator = T *;
  using const_iterator = const T *;

  PodArray() = default;
  PodArray(std::size_t n, const T &v) { assign(n, v); }
  PodArray(std::initializer_list<T> l) { assign(l.begin(), l.end()); }
  PodArray(const PodArray &o) { assign(o.begin(), o.end()); }
  PodArray(PodArray &&o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  ~PodArray() { pod_detail::release(p_, cap_ * sizeof(T), kMayMap); }
  PodArray &operator=(const PodArray &o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  PodArray &operator=(PodArray &&o) noexcept {
    if (this != &o) {
      pod_detail::release(p_, cap_ * sizeof(T), kMayMap);
      p_ = o.p_, n_ = o.n_, cap_ = o.cap_;
      o.p_ = nullptr;
      o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  // From a vector built elsewhere (model files, copies).
  PodArray &operator=(const std::vector<T> &v) {
    assign(v.begin(), v.end());
    return *this;
  }
  // A vector handed over whole is released as soon as it is copied, so that
  // a model read from a file never holds both forms of every column at once.
  PodArray &operator=(std::vector<T> &&v) {
    assign(v.begin(), v.end());
    std::vector<T>().swap(v);
    return *this;
  }

  void swap(PodArray &o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
  }

  std::size_t size() const { return n_; }
  std::size_t capacity() const { return cap_; }
  bool empty() const { return n_ == 0; }
  T *data() { return p_; }
  const T *data() const { return p_; }
  T *begin() { return p_; }
  T *end() { return p_ + n_; }
  const T *begin() const { return p_; }
  const T *end() const { return p_ + n_; }
  T &operator[](std::size_t i) { return p_[i]; }
  const T &operator[](std::size_t i) const { return p_[i]; }
  T &back() { return p_[n_ - 1]; }
  const T &back() const { return p_[n_ - 1]; }
  T &front() { return p_[0]; }
  const T &front() const { return p_[0]; }

  void reserve(std::size_t cap) {
    if (cap > cap_) regrow(cap);
  }
  void push_back(const T &v) {
    if (n_ == cap_) {
      const T copy = v;  // v may live in this array
      regrow(std::max<std::size_t>(16, 2 * cap_));
      p_[n_++] = copy;
      return;
    }
    p_[n_++] = v;
  }
  // Appends where room was made beforehand (size() < capacity()).
  void push_back_in_room(const T &v) { p_[n_++] = v; }
  // Appends n values where room was made beforehand (size() + n <=
  // capacity()); `src` lies outside this array.
  void append_in_room(const T *src, std::size_t n) {
    T *to = p_ + n_;
    for (std::size_t k = 0; k < n; ++k) to[k] = src[k];
    n_ += n;
  }
  // Appends [first, last) (outside this array).
  void append(const T *first, const T *last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n_ + n > cap_) regrow(std::max(n_ + n, 2 * cap_));
    append_in_room(first, n);
  }
  // Appends n zero values (value-initialized T).  An array without a block
  // whose new block is a fresh mapping is not written: the kernel's fresh
  // pages read as zeros, and stay unbacked until written.
  void append_zeros(std::size_t n) {
    if (!p_ && kMayMap && pod_detail::mapped_block(n * sizeof(T))) {
      regrow(n);  // a fresh mapping (pod_array.cpp)
      n_ = n;
      return;
    }
    resize(n_ + n, T{});
  }
  void pop_back() { --n_; }
  void resize(std::size_t n) { resize(n, T{}); }
  void resize(std::size_t n, const T &v) {
    const T fill = v;  // v may live in this array, which regrow() moves
    if (n > cap_) regrow(std::max(n, 2 * cap_));
    for (std::size_t i = n_; i < n; ++i) p_[i] = fill;
    n_ = n;
  }
  void clear() { n_ = 0; }
  void assign(std::size_t n, const T &v) {
    n_ = 0;
    resize(n, v);
  }
  template <class It>
  void assign(It first, It last) {
    const std::size_t n = static_cast<std::size_t>(std::distance(first, last));
    if (n > cap_) {
      regrow_empty(n);
    }
    std::copy(first, last, p_);
    n_ = n;
  }
  void shrink_to_fit() {
    if (cap_ > n_) n_ ? regrow(n_) : release_all();
  }

 private:
  void regrow(std::size_t cap) {
    p_ = static_cast<T *>(
        pod_detail::regrow(p_, cap_ * sizeof(T), n_ * sizeof(T), cap * sizeof(T), kMayMap));
    cap_ = cap;
  }
  void regrow_empty(std::size_t cap) {  // contents not kept
    void *p = pod_detail::regrow(nullptr, 0, 0, cap * sizeof(T), kMayMap);
    pod_detail::release(p_, cap_ * sizeof(T), kMayMap);
    p_ = static_cast<T *>(p);
    cap_ = cap;
    n_ = 0;
  }
  void release_all() {
    pod_detail::release(p_, cap_ * sizeof(T), kMayMap);
    p_ = nullptr;
    n_ = cap_ = 0;
  }

  T *p_ = nullptr;
  std::size_t n_ = 0, cap_ = 0;
};

}  // namespace vrx
