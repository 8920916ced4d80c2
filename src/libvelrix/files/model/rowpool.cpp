/*
 * Packs the terms of linear rows into large blocks and hands them back row by row. Adding rows
 * first finds a block with space, then records where the row starts in it. Freeing runs from the
 * front, so a reader that goes through the rows in ascending order gives memory back as it goes;
 * turning bulk rows into ordinary rows works this way.
 */
#include <algorithm>

#include "files/modeldata.hpp"
#include "files/formats.hpp"

namespace vrx::files {

// A row never spans two blocks: with 65000 of 65536 places used, a row of 600 starts a new block.
// A row longer than kBlock gets a block of its own length.
std::uint32_t RowPool::room(std::size_t n) {
  if (blocks_.empty() || blocks_.back().idx.capacity() - blocks_.back().idx.size() < n) {
    Block b;
    b.idx.reserve(std::max(kBlock, n));
    // room() tests only idx, so val needs at least the same capacity.
    b.val.reserve(b.idx.capacity());
    blocks_.push_back(std::move(b));
  }
  return static_cast<std::uint32_t>(blocks_.size() - 1);
}

void RowPool::append(const LinTerm *t, std::size_t n) {
  const std::uint32_t k = room(n);
  Block &b = blocks_[k];
  rows_.push_back(Row{k, static_cast<std::uint32_t>(n), b.idx.size()});
  for (std::size_t i = 0; i < n; ++i) b.idx.push_back(t[i].idx), b.val.push_back(t[i].val);
  b.last = rows_.size() - 1;
  nnz_ += n;
}

void RowPool::layout(const std::vector<std::uint32_t> &len) {
  rows_.reserve(rows_.size() + len.size());
  for (std::uint32_t n : len) {
    const std::uint32_t k = room(n);
    Block &b = blocks_[k];
    rows_.push_back(Row{k, n, b.idx.size()});
    b.idx.resize(b.idx.size() + n, 0);
    b.val.resize(b.idx.size(), 0.0);
    b.last = rows_.size() - 1;
    nnz_ += n;
  }
}

void RowPool::release_through(std::size_t r) {
  // Blocks fill in row order, so `last` ascends and the scan can stop at the first block still
  // needed.
  while (freed_ < blocks_.size() && blocks_[freed_].last <= r) {
    std::vector<int>().swap(blocks_[freed_].idx);
    std::vector<double>().swap(blocks_[freed_].val);
    ++freed_;
  }
}

void RowPool::clear() {
  std::vector<Block>().swap(blocks_);
  std::vector<Row>().swap(rows_);
  nnz_ = freed_ = 0;
}

void ModelData::rows_from_bulk() {
  const std::size_t nr = bulk.size();
  rows.reserve(rows.size() + nr);
  std::vector<int> slot;
  for (std::size_t i = 0; i < nr; ++i) {
    DRow r;
    r.sense = bulk.sense[i];
    r.rhs = bulk.rhs[i];
    r.lo = bulk.lo[i];
    if (i < bulk.names.size()) r.name = std::move(bulk.names[i]);
    const std::uint32_t n = bulk.terms.length(i);
    const int *idx = bulk.terms.index(i);
    const double *val = bulk.terms.value(i);
    r.terms.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) r.terms.push_back(LinTerm{idx[k], val[k]});
    merge_lin(r.terms, slot);
    rows.push_back(std::move(r));
    // Only now, as idx and val point into the block.
    bulk.terms.release_through(i);
  }
  bulk = BulkRows{};
}

}  // namespace vrx::files
