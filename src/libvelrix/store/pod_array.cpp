// Memory of the store's plain arrays (store/pod_array.hpp).
#include "store/pod_array.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vrx::pod_detail {

namespace {

void *heap_regrow(void *old, std::size_t bytes) {
  void *p = std::realloc(old, bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Heap blocks that never map (PodArray<T, false>): up to kCopyGrowBytes a
// new block, the kept bytes copied, the old one freed -- as std::vector
// grows -- so that the allocator sees blocks of these sizes freed and serves
// their memory again (glibc then also raises the size from which it maps
// blocks of its own, so later large blocks of the process come from reused
// memory instead of fresh pages); above it, realloc, which moves a large
// block's pages without copying them.
constexpr std::size_t kCopyGrowBytes = std::size_t(32) << 20;

void *heap_only_regrow(void *old, std::size_t keep, std::size_t bytes) {
  if (old && bytes > kCopyGrowBytes) return heap_regrow(old, bytes);
  void *p = std::malloc(bytes ? bytes : 1);
  if (!p) throw std::bad_alloc();
  if (keep) std::memcpy(p, old, std::min(keep, bytes));
  std::free(old);
  return p;
}

#if defined(__linux__)
std::size_t page_round(std::size_t bytes) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}
#endif

}  // namespace

void *regrow(void *old, std::size_t oldbytes, std::size_t keep, std::size_t bytes,
             bool may_map) {
  if (!may_map) return heap_only_regrow(old, keep, bytes);
#if defined(__linux__)
  const bool was = old && mapped_block(oldbytes), will = mapped_block(bytes);
  if (!was && !will) return heap_regrow(old, bytes);
  if (was && will) {
    void *p = mremap(old, page_round(oldbytes), page_round(bytes), MREMAP_MAYMOVE);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
  void *p;
  if (will) {
    p = mmap(nullptr, page_round(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
             -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
  } else {
    p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
  }
  if (keep) std::memcpy(p, old, std::min(keep, bytes));
  release(old, oldbytes, may_map);
  return p;
#else
  (void)oldbytes;
  (void)keep;
  return heap_regrow(old, bytes);
#endif
}

void release(void *p, std::size_t bytes, bool may_map) noexcept {
  if (!p) return;
#if defined(__linux__)
  if (may_map && mapped_block(bytes)) {
    munmap(p, page_round(bytes));
    return;
  }
#else
  (void)bytes;
  (void)may_map;
#endif
  std::free(p);
}

}  // namespace vrx::pod_detail
