/*
 * Carves equal slots in address order from large anonymous mappings and counts, per page, the
 * slots still in use. Taking a slot moves next_ forward and never back; giving one back lowers the
 * counts of the pages it touches and drops a page's memory once its count is gone and no later
 * slot can start on it. Both run under mu_, which the private helpers rely on their caller to
 * hold.
 */
#include "boundary/handle_slots.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace vrx {

namespace {

// Address space taken at a time: 32,768 models or 400,000 environments.
constexpr std::size_t kReservation = std::size_t{64} << 20;

// With to = 16, 100 becomes 112 and 112 stays 112.
std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

#ifdef VIVAZADE_TESTING
std::atomic<bool> protect_pages{false};
#endif

}  // namespace

#ifdef VIVAZADE_TESTING
void protect_given_back_pages(bool on) noexcept { protect_pages.store(on); }
#endif

SlotStore::SlotStore(std::size_t object_size)
    : slot_(round_up(object_size, alignof(std::max_align_t))),
      page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {}

void SlotStore::reserve() {
  const std::size_t size = round_up(std::max(kReservation, slot_), page_);
  void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_NOHUGEPAGE
  madvise(p, size, MADV_NOHUGEPAGE);  // pages go back one by one
#endif
  // The page the old reservation ends in is handed out from now on.
  const std::uintptr_t last = next_ / page_;
  // While next_ stood inside this page, give_back left its memory alone even with no slot in use,
  // so it is let go here.
  const bool partial = next_ % page_ != 0;
  next_ = reinterpret_cast<std::uintptr_t>(p);
  end_ = next_ + size;
  if (partial && !in_use_.count(last)) release(last);
}

bool SlotStore::handed_out(std::uintptr_t page) const {
  // Pages of earlier reservations lie wholly outside the current one, so one of the two tests
  // holds for them.
  const std::uintptr_t begin = page * page_, end = begin + page_;
  return end <= next_ || begin >= end_;
}

void SlotStore::release(std::uintptr_t page) noexcept {
  madvise(reinterpret_cast<void *>(page * page_), page_, MADV_DONTNEED);
#ifdef VIVAZADE_TESTING
  if (protect_pages.load()) mprotect(reinterpret_cast<void *>(page * page_), page_, PROT_NONE);
#endif
}

void *SlotStore::take() {
  std::lock_guard<std::mutex> hold(mu_);
  // Both ends start at 0, so the first call reserves as well.
  if (end_ - next_ < slot_) reserve();
  const std::uintptr_t p = next_;
  // A slot may straddle pages and is then counted on each: with 4096-byte pages, 112 bytes at
  // offset 4080 touch two.
  const std::uintptr_t first = p / page_, last = (p + slot_ - 1) / page_;
  std::uintptr_t page = first;
  try {
    for (; page <= last; ++page) ++in_use_[page];
  } catch (...) {  // no room for the count: the slot stays untaken
    // Only the pages before the one that threw were counted.
    for (std::uintptr_t q = first; q < page; ++q)
      if (--in_use_[q] == 0) in_use_.erase(q);
    throw;
  }
  next_ += slot_;
  return reinterpret_cast<void *>(p);
}

void SlotStore::give_back(void *slot) noexcept {
  const auto p = reinterpret_cast<std::uintptr_t>(slot);
  std::lock_guard<std::mutex> hold(mu_);
  for (std::uintptr_t page = p / page_; page <= (p + slot_ - 1) / page_; ++page) {
    auto it = in_use_.find(page);
    if (it == in_use_.end() || --it->second != 0) continue;
    in_use_.erase(it);
    if (handed_out(page)) release(page);
  }
}

}  // namespace vrx
