/*
 * Keeps sparse rows in two shared pools, one of column indices and one of values, with a start and
 * a length per row. A change that fits a row's existing room is made at once; a new term is queued
 * in grow_, and operator[] does not show it until packed() has built merged arrays and adopt() has
 * swapped them in. Between begin_undo() and rollback() or end_undo(), set() records what it
 * changes so that it can be reversed. gaps_ notes that the pools hold places no row uses.
 */
#include "store/elements/row_store.hpp"

#include <algorithm>
#include <limits>
#include <new>

namespace vrx {

// Counts terms in place; additions still queued in grow_ are not included.
std::size_t RowStore::nnz() const {
  std::size_t n = 0;
  for (std::size_t r = 0; r < size(); ++r) n += (*this)[r].size();
  return n;
}

RowStore::View RowStore::operator[](std::size_t r) const {
  return View(idx_.data() + beg_[r], val_.data() + beg_[r], len_[r]);
}

// Stores the terms as given: unlike append_short(), it neither merges repeated columns nor drops
// zeros.
void RowStore::push_back(const std::vector<Term> &t) {
  if (t.size() > std::numeric_limits<std::uint32_t>::max()) throw std::bad_alloc();
  // Grows geometrically, since reserving one more each time could copy the array on every append.
  // With 16 rows and capacity 16, it reserves 48.
  beg_.reserve(beg_.size() + 1 > beg_.capacity() ? 2 * beg_.size() + 16 : beg_.capacity());
  len_.reserve(beg_.capacity());
  const std::size_t at = idx_.size(), need = at + t.size();
  // Only the capacity of idx_ is tested, so val_ must have been given matching room.
  if (need > idx_.capacity()) {
    const std::size_t cap = std::max(need, 2 * idx_.capacity());
    idx_.reserve(cap);
    val_.reserve(cap);
  }
  for (const Term &x : t) idx_.push_back(x.idx), val_.push_back(x.val);
  beg_.push_back(at);
  len_.push_back(static_cast<std::uint32_t>(t.size()));
}

void RowStore::append_short(const Index *ind, const double *val, std::size_t n) {
  beg_.reserve(beg_.size() + 1 > beg_.capacity() ? 2 * beg_.size() + 16 : beg_.capacity());
  len_.reserve(beg_.capacity());
  const std::size_t at = idx_.size(), need = at + n;
  if (need > idx_.capacity()) {
    const std::size_t cap = std::max(need, 2 * idx_.capacity());
    idx_.reserve(cap);
    val_.reserve(cap);
  }
  merge_in_room(ind, val, n);
}

// Sums repeated columns, then drops zero totals. Columns 4, 2, 4 with values 1, 5, -1 first become
// 4:0, 2:5 and end as the single term 2:5. The search is quadratic in n, which suits short rows.
// The caller must have reserved room, because a throw here would end the program.
void RowStore::merge_in_room(const Index *ind, const double *val, std::size_t n) noexcept {
  // nothing below allocates: the room is there
  const std::size_t at = idx_.size();
  std::size_t out = 0;
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t q = 0;
    while (q < out && idx_[at + q] != ind[k]) ++q;
    if (q < out) {
      val_[at + q] += val[k];
    } else {
      idx_.push_back(ind[k]);
      val_.push_back(val[k]);
      ++out;
    }
  }
  std::size_t w = 0;
  for (std::size_t k = 0; k < out; ++k)
    if (val_[at + k] != 0.0) idx_[at + w] = idx_[at + k], val_[at + w++] = val_[at + k];
  idx_.resize(at + w);
  val_.resize(at + w);
  beg_.push_back(at);
  len_.push_back(static_cast<std::uint32_t>(w));
}

void RowStore::reserve(std::size_t rows, std::size_t nnz) {
  beg_.reserve(beg_.size() + rows);
  len_.reserve(beg_.capacity());
  idx_.reserve(idx_.size() + nnz);
  val_.reserve(idx_.capacity());
}

void RowStore::cut(std::size_t n) {
  if (n >= size()) return;
  const std::size_t end = beg_[n];
  beg_.resize(n);
  len_.resize(n);
  // rows appended after row n-1 lie at the end of the pool
  bool tail = true;
  // The pool may be truncated only if no kept row reaches past the start of the first dropped one;
  // otherwise the places stay and are marked as gaps.
  for (std::size_t r = 0; r < n && tail; ++r)
    if (beg_[r] + len_[r] > end) tail = false;
  if (tail) {
    idx_.resize(end);
    val_.resize(end);
  } else {
    gaps_ = true;
  }
}

void RowStore::set(std::size_t r, Index col, double v) {
  // Once a row has queued changes, later ones must queue too. Setting absent column 5 to 2.0
  // queues it; setting it to 0 in place would find nothing to remove, and the 2.0 would survive
  // the repack.
  if ((r >= has_grow_.size() || !has_grow_[r]) && set_in_place(r, col, v)) return;
  // room for every record first: nothing changes unless all of it fits
  if (has_grow_.size() < size()) has_grow_.resize(size(), 0);
  grow_.reserve(grow_.size() + 1 > grow_.capacity() ? 2 * grow_.size() + 16 : grow_.capacity());
  if (undo_on_ && !has_grow_[r]) flagged_.push_back(r);
  grow_.push_back(Grow{r, col, v});
  has_grow_[r] = 1;
}

bool RowStore::set_in_place(std::size_t r, Index col, double v) {
  const std::size_t b = beg_[r];
  for (std::uint32_t k = 0; k < len_[r]; ++k) {
    if (idx_[b + k] != col) continue;
    if (undo_on_) saved_.push_back(Saved{r, col, val_[b + k], k, v == 0.0});
    if (v != 0.0) {
      val_[b + k] = v;
    } else {  // close the gap inside the row's room
      for (std::uint32_t q = k + 1; q < len_[r]; ++q)
        idx_[b + q - 1] = idx_[b + q], val_[b + q - 1] = val_[b + q];
      --len_[r];
      gaps_ = true;
    }
    return true;
  }
  // False tells set() that the term is new and needs queueing.
  return v == 0.0;  // removing an absent term changes nothing
}

void RowStore::begin_undo() {
  undo_on_ = true;
  undo_gaps_ = gaps_;
  undo_grow_ = grow_.size();
  saved_.clear();
  flagged_.clear();
}

void RowStore::rollback() noexcept {
  // Newest first, because each k is a position at the time of its change. From columns 1, 4, 7,
  // removing 4 and then 7 records k = 1 twice; putting back 7 and then 4 restores the order.
  for (std::size_t n = saved_.size(); n-- > 0;) {
    const Saved &sv = saved_[n];
    const std::size_t b = beg_[sv.row];
    if (sv.removed) {  // the row's room still holds the place
      for (std::uint32_t q = len_[sv.row]; q > sv.k; --q)
        idx_[b + q] = idx_[b + q - 1], val_[b + q] = val_[b + q - 1];
      idx_[b + sv.k] = sv.col;
      ++len_[sv.row];
    }
    val_[b + sv.k] = sv.val;
  }
  if (grow_.size() > undo_grow_) grow_.resize(undo_grow_);
  for (std::size_t r : flagged_) has_grow_[r] = 0;
  gaps_ = undo_gaps_;
  end_undo();
}

void RowStore::end_undo() noexcept {
  undo_on_ = false;
  std::vector<Saved>().swap(saved_);
  std::vector<std::size_t>().swap(flagged_);
}

// Copies row r and applies its queued changes from position q on, the last one for a column
// winning. Returns the position of the next row's first change.
std::size_t RowStore::merged_row(std::size_t r, const std::vector<Grow> &grow, std::size_t q,
                                 std::vector<Term> &row) const {
  const std::size_t b = beg_[r];
  row.clear();
  for (std::uint32_t k = 0; k < len_[r]; ++k) row.push_back(Term{idx_[b + k], val_[b + k]});
  for (; q < grow.size() && grow[q].row == r; ++q) {
    const Grow &g = grow[q];
    if (g.col < 0) continue;
    std::size_t k = 0;
    while (k < row.size() && row[k].idx != g.col) ++k;
    if (k == row.size()) {
      if (g.val != 0.0) row.push_back(Term{g.col, g.val});
    } else if (g.val != 0.0) {
      row[k].val = g.val;
    } else {
      row.erase(row.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return q;
}

RowStore::Packed RowStore::packed(const std::vector<int> *vpos, const std::vector<int> *rpos) const {
  // the changes awaiting the repack, by row in call order
  std::vector<Grow> grow(grow_);
  // The sort must be stable: two changes to one column have to stay in call order.
  std::stable_sort(grow.begin(), grow.end(),
                   [](const Grow &a, const Grow &b) { return a.row < b.row; });
  // The total is an upper bound, counting each queued change as a new term.
  std::size_t rows = 0, total = grow.size();
  for (std::size_t r = 0; r < size(); ++r)
    if (!rpos || (*rpos)[r] >= 0) ++rows, total += len_[r];
  Packed p;
  p.idx.reserve(total);
  p.val.reserve(total);
  p.beg.reserve(rows);
  p.len.reserve(rows);
  std::vector<Term> row;
  std::size_t q = 0;
  for (std::size_t r = 0; r < size(); ++r) {
    const bool merge = q < grow.size() && grow[q].row == r;
    const std::size_t b = beg_[r];
    // A negative rpos drops the row; its queued changes must be skipped as well, or q would never
    // reach the later rows.
    if (rpos && (*rpos)[r] < 0) {
      while (q < grow.size() && grow[q].row == r) ++q;
      continue;
    }
    const std::size_t at = p.idx.size();
    auto put = [&](Index j, double v) {
      // A negative vpos drops the column's terms; others are renumbered.
      const int to = vpos ? (*vpos)[j] : j;
      if (to >= 0) p.idx.push_back(to), p.val.push_back(v);
    };
    if (merge) {
      q = merged_row(r, grow, q, row);
      for (const Term &t : row) put(t.idx, t.val);
    } else {
      for (std::uint32_t k = 0; k < len_[r]; ++k) put(idx_[b + k], val_[b + k]);
    }
    p.beg.push_back(at);
    p.len.push_back(static_cast<std::uint32_t>(p.idx.size() - at));
  }
  return p;
}

// Swaps cannot throw. The queue and its flags are cleared because packed() has already merged
// them.
void RowStore::adopt(Packed &&p) noexcept {
  idx_.swap(p.idx);
  val_.swap(p.val);
  beg_.swap(p.beg);
  len_.swap(p.len);
  std::vector<Grow>().swap(grow_);
  std::vector<char>().swap(has_grow_);
  gaps_ = false;
}

}  // namespace vrx
