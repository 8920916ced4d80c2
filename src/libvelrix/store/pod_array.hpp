// A growable array of plain values (double, char, int) for the store's
// per-column arrays and row pools, with the part of std::vector's interface
// the library uses, plus appends into room made beforehand (no capacity
// check per element).  The block lives on the heap and grows by realloc
// (which moves a large block's pages without copying them); every element
// up to size() is written.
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
// Returns `old` (null for none) grown or shrunk to `bytes`, its contents
// kept up to the smaller size.  Throws std::bad_alloc and then leaves `old`
// as it was.
inline void *regrow(void *old, std::size_t bytes) {
  void *p = std::realloc(old, bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace pod_detail

template <class T>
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
  ~PodArray() { std::free(p_); }
  PodArray &operator=(const PodArray &o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  PodArray &operator=(PodArray &&o) noexcept {
    if (this != &o) {
      std::free(p_);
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
    p_ = static_cast<T *>(pod_detail::regrow(p_, cap * sizeof(T)));
    cap_ = cap;
  }
  void regrow_empty(std::size_t cap) {  // contents not kept
    void *p = pod_detail::regrow(nullptr, cap * sizeof(T));
    std::free(p_);
    p_ = static_cast<T *>(p);
    cap_ = cap;
    n_ = 0;
  }
  void release_all() {
    std::free(p_);
    p_ = nullptr;
    n_ = cap_ = 0;
  }

  T *p_ = nullptr;
  std::size_t n_ = 0, cap_ = 0;
};

}  // namespace vrx
