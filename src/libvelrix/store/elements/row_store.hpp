// The linear rows of the model store, in one pool instead of one heap block
// per row: the column positions and values of all rows lie in two arrays
// (compressed rows), each row a start and a length into them.
//
// Adding a row appends to the pool (amortised O(its length)).  The update
// changes rows: a coefficient that is there already is changed or removed in
// place; one that needs room is recorded and written when the pool is packed
// once at the end of the update (packed, adopt), so a change costs the length of its
// row and not of the pool.  Rows are read only between updates, each in time
// linear in it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "solve/index.hpp"
#include "store/pod_array.hpp"

namespace vrx {

struct Term {
  Index idx;
  double val;
};

class RowStore {
 public:
  // A read-only view of one row; iterates Terms (by value).
  class View {
   public:
    class iterator {
     public:
      iterator(const Index *i, const double *v) : i_(i), v_(v) {}
      Term operator*() const { return Term{*i_, *v_}; }
      iterator &operator++() {
        ++i_, ++v_;
        return *this;
      }
      bool operator!=(const iterator &o) const { return i_ != o.i_; }
      bool operator==(const iterator &o) const { return i_ == o.i_; }

     private:
      const Index *i_;
      const double *v_;
    };
    View(const Index *i, const double *v, std::size_t n) : i_(i), v_(v), n_(n) {}
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const Index *index() const { return i_; }  // the row's column positions, size() of them
    const double *value() const { return v_; }
    Term operator[](std::size_t k) const { return Term{i_[k], v_[k]}; }
    iterator begin() const { return iterator(i_, v_); }
    iterator end() const { return iterator(i_ + n_, v_ + n_); }

   private:
    const Index *i_;
    const double *v_;
    std::size_t n_;
  };

  std::size_t size() const { return beg_.size(); }
  std::size_t nnz() const;  // terms in all rows
  View operator[](std::size_t r) const;

  void push_back(const std::vector<Term> &t);
  // Rows of at most this many terms may be appended by append_short.
  static constexpr std::size_t kShortMerge = 16;
  // Appends a row given as arrays of at most kShortMerge terms straight into
  // the pool, a repeated column's coefficients summed at its first place and
  // zero sums dropped (as merge_terms does).
  void append_short(const Index *ind, const double *val, std::size_t n);
  // The same when the pool and the row arrays already hold the room for it
  // and the row is sound: every column below `ncols`, every value finite
  // (below 1e100 in magnitude).  Otherwise answers false and changes
  // nothing.  Cannot fail.
  bool append_short_checked(const Index *ind, const double *val, std::size_t n,
                            std::size_t ncols) noexcept {
    if (n > kShortMerge || beg_.size() >= beg_.capacity() || len_.size() >= len_.capacity() ||
        idx_.capacity() - idx_.size() < n || val_.capacity() - val_.size() < n)
      return false;
    // Without branches per term: a column out of range or a value that is
    // not finite refuses the row; a zero value or a column that may repeat
    // sends it through the exact merge.  The filter for repeats is two
    // 64-bit sets of hashed columns: a column is suspect when both its bits
    // were set before (a repeated column always is).
    bool bad = false, zero = false, repeat = false;
    for (std::size_t k = 0; k < n; ++k) {
      bad |= static_cast<std::uint32_t>(ind[k]) >= ncols;
      bad |= !(std::fabs(val[k]) < 1e100);
      zero |= val[k] == 0.0;
    }
    std::uint64_t seen1 = 0, seen2 = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t h = static_cast<std::uint32_t>(ind[k]) * 0x9E3779B1u;
      const std::uint64_t b1 = std::uint64_t(1) << (h >> 26);
      const std::uint64_t b2 = std::uint64_t(1) << ((h >> 20) & 63);
      repeat |= ((seen1 & b1) != 0) & ((seen2 & b2) != 0);
      seen1 |= b1;
      seen2 |= b2;
    }
    if (bad) return false;
    if (repeat || zero) {
      merge_in_room(ind, val, n);
      return true;
    }
    beg_.push_back_in_room(idx_.size());
    len_.push_back_in_room(static_cast<std::uint32_t>(n));
    idx_.append_in_room(ind, n);
    val_.append_in_room(val, n);
    return true;
  }
  // Room for `rows` more rows with `nnz` more terms (a whole model at once).
  void reserve(std::size_t rows, std::size_t nnz);
  // Drops the rows from n on (a failed add cut back).
  void cut(std::size_t n);

  // Sets the coefficient of column `col` in row r; 0 removes it.  Changes
  // that need room take effect when the update repacks the pool (packed,
  // adopt); until then the row is not read.
  void set(std::size_t r, Index col, double v);

  // An update that fails part-way puts the rows back: between begin_undo and
  // end_undo every change set() makes is recorded first (set() then throws,
  // if it must, before changing anything), and rollback() restores the rows
  // as they were at begin_undo.  The record costs O(1) per change.
  void begin_undo();
  void rollback() noexcept;
  void end_undo() noexcept;

  // The rows rebuilt for the end of an update, without touching this store:
  // the changes awaiting the repack applied, column positions mapped through
  // vpos and rows through rpos (either may be null: nothing deleted; -1:
  // deleted).  adopt() then puts them in place and cannot fail.
  // The pool's arrays: plain values on the heap (store/pod_array.hpp), so
  // an append where the room is there is a plain copy.
  template <class T>
  using Pool = PodArray<T>;
  struct Packed {
    Pool<Index> idx;
    Pool<double> val;
    Pool<std::size_t> beg;
    Pool<std::uint32_t> len;
  };
  bool needs_pack() const { return !grow_.empty() || gaps_; }
  Packed packed(const std::vector<int> *vpos, const std::vector<int> *rpos) const;
  void adopt(Packed &&p) noexcept;

 private:
  Pool<Index> idx_;
  Pool<double> val_;
  Pool<std::size_t> beg_;
  Pool<std::uint32_t> len_;
  // Changes that need room, in call order, written at the repack; rows with one
  // take all their later changes the same way (has_grow_).
  struct Grow {
    std::size_t row;
    Index col;  // -1: dropped by a deletion
    double val;
  };
  std::vector<Grow> grow_;
  // append_short's merge, the room for the row already there.
  void merge_in_room(const Index *ind, const double *val, std::size_t n) noexcept;
  // Row r with the changes grow[q...] recorded for it applied, into `row`;
  // answers the position after those changes (grow sorted by row).
  std::size_t merged_row(std::size_t r, const std::vector<Grow> &grow, std::size_t q,
                         std::vector<Term> &row) const;
  std::vector<char> has_grow_;
  bool gaps_ = false;  // rows shorter than their room in the pool
  bool set_in_place(std::size_t r, Index col, double v);
  // the undo record (begin_undo): each in-place change of a term, in change
  // order (the term's place k in its row, its column and value before, and
  // whether it was removed)
  struct Saved {
    std::size_t row;
    Index col;
    double val;
    std::uint32_t k;
    bool removed;
  };
  bool undo_on_ = false, undo_gaps_ = false;
  std::size_t undo_grow_ = 0;
  std::vector<Saved> saved_;
  std::vector<std::size_t> flagged_;  // rows whose has_grow_ was set meanwhile
};

}  // namespace vrx
