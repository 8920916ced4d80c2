// Linear rows as the file readers hold them before they reach the store:
// the sides and names by row in arrays, the terms in blocks of whole rows
// (12 bytes a term), freed block by block as the rows move into the store.
// So a large model read from a file is held about once, not once per step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vrx::files {

struct LinTerm;

class RowPool {
 public:
  // Appends a row of n terms.
  void append(const LinTerm *t, std::size_t n);
  // Appends rows of the given lengths, all terms 0, to be filled with put.
  void layout(const std::vector<std::uint32_t> &len);
  void put(std::size_t r, std::uint32_t k, int idx, double val) {
    const Row &w = rows_[r];
    blocks_[w.block].idx[w.at + k] = idx;
    blocks_[w.block].val[w.at + k] = val;
  }
  std::size_t size() const { return rows_.size(); }
  std::size_t nnz() const { return nnz_; }
  std::uint32_t length(std::size_t r) const { return rows_[r].len; }
  const int *index(std::size_t r) const { return blocks_[rows_[r].block].idx.data() + rows_[r].at; }
  const double *value(std::size_t r) const { return blocks_[rows_[r].block].val.data() + rows_[r].at; }
  // Frees the blocks that hold only rows up to r; those rows are not read again.
  void release_through(std::size_t r);
  void clear();

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 16;  // terms
  struct Block {
    std::vector<int> idx;
    std::vector<double> val;
    std::size_t last = 0;  // its last row
  };
  struct Row {
    std::uint32_t block, len;
    std::size_t at;
  };
  std::vector<Block> blocks_;
  std::vector<Row> rows_;
  std::size_t nnz_ = 0, freed_ = 0;
  // The block where n more terms go (a new one when the last is full).
  std::uint32_t room(std::size_t n);
};

struct BulkRows {
  std::vector<char> sense;
  std::vector<double> rhs, lo;   // lo: the lower side of a two-sided row, else -1e100
  std::vector<std::string> names;
  RowPool terms;
  std::size_t size() const { return sense.size(); }
};

}  // namespace vrx::files
