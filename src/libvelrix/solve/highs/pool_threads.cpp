#include "solve/highs/pool_threads.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <interfaces/highs_c_api.h>

namespace vrx {

namespace {

using StartFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

StartFn g_start = nullptr;               // what HiGHS's reference held before
thread_local LentThreads *t_lent = nullptr;  // the threads this thread lends now
std::atomic<long> g_started{0};

// HiGHS's thread starts: one on the thread that lends, with no attributes
// (as std::thread starts them), takes a waiting thread.
int start_for_highs(pthread_t *id, const pthread_attr_t *attr, void *(*fn)(void *), void *arg) {
  if (!attr && t_lent && t_lent->lend(id, fn, arg)) return 0;
  g_started.fetch_add(1, std::memory_order_relaxed);
  return g_start(id, attr, fn, arg);
}

#if defined(__x86_64__)
constexpr unsigned kJumpSlot = R_X86_64_JUMP_SLOT, kGlobDat = R_X86_64_GLOB_DAT;
#elif defined(__aarch64__)
constexpr unsigned kJumpSlot = R_AARCH64_JUMP_SLOT, kGlobDat = R_AARCH64_GLOB_DAT;
#endif

#if defined(__x86_64__) || defined(__aarch64__)
// The places in HiGHS's library to change: those that hold the address of
// pthread_create, and those that hold the address of std::thread's start,
// which HiGHS's library carries itself but may find in another copy of the
// standard library first (one that starts threads with its own reference
// to pthread_create).
struct Found {
  const void *inside = nullptr;  // an address within HiGHS's library
  static constexpr int kMax = 8;
  void **slot[kMax] = {};
  void *own[kMax] = {};  // null: pthread_create's; else HiGHS's own std::thread start
  bool eager[kMax] = {};  // bound when the library was loaded
  int slots = 0;
  std::uintptr_t relro_lo = 0, relro_hi = 0;
};

constexpr char kThreadStart[] = "_ZNSt6thread15_M_start_thread";

int find_slots(dl_phdr_info *info, std::size_t, void *data) {
  Found &f = *static_cast<Found *>(data);
  const std::uintptr_t base = info->dlpi_addr, at = reinterpret_cast<std::uintptr_t>(f.inside);
  const ElfW(Dyn) *dyn = nullptr;
  bool mine = false;
  for (int k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr) &p = info->dlpi_phdr[k];
    if (p.p_type == PT_LOAD && at >= base + p.p_vaddr && at < base + p.p_vaddr + p.p_memsz) mine = true;
  }
  if (!mine) return 0;
  for (int k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr) &p = info->dlpi_phdr[k];
    if (p.p_type == PT_DYNAMIC) dyn = reinterpret_cast<const ElfW(Dyn) *>(base + p.p_vaddr);
    if (p.p_type == PT_GNU_RELRO) f.relro_lo = base + p.p_vaddr, f.relro_hi = f.relro_lo + p.p_memsz;
  }
  if (!dyn) return 1;
  // the loader may have turned the table's addresses into absolute ones
  auto abs = [base](ElfW(Addr) a) { return a < base ? a + base : a; };
  const ElfW(Sym) *sym = nullptr;
  const char *str = nullptr;
  const ElfW(Rela) *rel[2] = {};
  std::size_t size[2] = {};
  for (; dyn->d_tag != DT_NULL; ++dyn) {
    switch (dyn->d_tag) {
      case DT_SYMTAB: sym = reinterpret_cast<const ElfW(Sym) *>(abs(dyn->d_un.d_ptr)); break;
      case DT_STRTAB: str = reinterpret_cast<const char *>(abs(dyn->d_un.d_ptr)); break;
      case DT_RELA: rel[0] = reinterpret_cast<const ElfW(Rela) *>(abs(dyn->d_un.d_ptr)); break;
      case DT_RELASZ: size[0] = dyn->d_un.d_val / sizeof(ElfW(Rela)); break;
      case DT_JMPREL: rel[1] = reinterpret_cast<const ElfW(Rela) *>(abs(dyn->d_un.d_ptr)); break;
      case DT_PLTRELSZ: size[1] = dyn->d_un.d_val / sizeof(ElfW(Rela)); break;
      default: break;
    }
  }
  if (!sym || !str) return 1;
  for (int t = 0; t < 2; ++t)
    for (std::size_t k = 0; rel[t] && k < size[t]; ++k) {
      const unsigned type = ELF64_R_TYPE(rel[t][k].r_info);
      if ((type != kJumpSlot && type != kGlobDat) || f.slots == Found::kMax) continue;
      const ElfW(Sym) &s = sym[ELF64_R_SYM(rel[t][k].r_info)];
      const char *name = str + s.st_name;
      void *own = nullptr;
      if (std::strncmp(name, kThreadStart, sizeof kThreadStart - 1) == 0 && s.st_shndx != SHN_UNDEF && s.st_value)
        own = reinterpret_cast<void *>(base + s.st_value);
      else if (std::strcmp(name, "pthread_create") != 0)
        continue;
      f.slot[f.slots] = reinterpret_cast<void **>(base + rel[t][k].r_offset);
      f.own[f.slots] = own;
      f.eager[f.slots++] = type == kGlobDat;
    }
  return 1;
}

// Points HiGHS's references to pthread_create at start_for_highs, and its
// std::thread starts at its own copy.
bool install() noexcept {
  Found f;
  f.inside = reinterpret_cast<const void *>(&Highs_create);
  dl_iterate_phdr(find_slots, &f);
  bool create = false;
  for (int k = 0; k < f.slots; ++k) {
    create |= !f.own[k];
    // what HiGHS would call: the address its eager reference holds, else
    // the process's own (a preloaded one first, as the loader binds it)
    if (!f.own[k] && f.eager[k] && *f.slot[k]) g_start = reinterpret_cast<StartFn>(*f.slot[k]);
  }
  if (!create) return false;
  if (!g_start) g_start = reinterpret_cast<StartFn>(dlsym(RTLD_DEFAULT, "pthread_create"));
  if (!g_start) return false;
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (int k = 0; k < f.slots; ++k) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(f.slot[k]);
    void *first = reinterpret_cast<void *>(at & ~(page - 1));
    const bool relro = at >= f.relro_lo && at < f.relro_hi;
    if (relro && mprotect(first, page, PROT_READ | PROT_WRITE) != 0) return false;
    void *to = f.own[k] ? f.own[k] : reinterpret_cast<void *>(&start_for_highs);
    __atomic_store_n(f.slot[k], to, __ATOMIC_RELEASE);
    if (relro) mprotect(first, page, PROT_READ);
  }
  return true;
}
#else
bool install() noexcept { return false; }
#endif

}  // namespace

// A thread waiting to be handed HiGHS's work, or told to end.
struct LentThreads::Waiting {
  std::mutex mu;
  std::condition_variable cv;
  pthread_t id{};
  void *(*fn)(void *) = nullptr;
  void *arg = nullptr;
  bool told = false;   // handed work (fn) or told to end (no fn)
  bool picked = false;  // the thread has read what it was told

  static void *wait(void *p) {
    Waiting &w = *static_cast<Waiting *>(p);
    void *(*fn)(void *) = nullptr;
    void *arg = nullptr;
    {
      std::unique_lock<std::mutex> hold(w.mu);
      w.cv.wait(hold, [&] { return w.told; });
      fn = w.fn;
      arg = w.arg;
      w.picked = true;
      w.cv.notify_all();
    }
    return fn ? fn(arg) : nullptr;  // `w` may be gone now
  }

  void tell(void *(*f)(void *), void *a) {
    std::lock_guard<std::mutex> hold(mu);
    fn = f;
    arg = a;
    told = true;
    cv.notify_all();
  }
};

#ifdef VIVAZADE_TESTING
std::atomic<bool> g_fallback{false};
#endif

bool LentThreads::available() noexcept {
  static const bool installed = install();
#ifdef VIVAZADE_TESTING
  if (g_fallback.load(std::memory_order_relaxed)) return false;
#endif
  return installed;
}

LentThreads::LentThreads(int n) noexcept {
  if (n <= 0 || !available()) return;
  try {
    waiting_.reserve(static_cast<std::size_t>(n));
  } catch (...) {  // no memory: no thread
    return;
  }
  for (int k = 0; k < n; ++k) {
    Waiting *w = new (std::nothrow) Waiting;
    if (!w) break;
    if (pthread_create(&w->id, nullptr, &Waiting::wait, w) != 0) {
      delete w;
      break;
    }
    g_started.fetch_add(1, std::memory_order_relaxed);
    waiting_.push_back(w);
  }
  t_lent = this;
}

LentThreads::~LentThreads() {
  if (t_lent == this) t_lent = nullptr;
  for (std::size_t k = 0; k < waiting_.size(); ++k) {
    Waiting *w = waiting_[k];
    if (k >= taken_) {
      w->tell(nullptr, nullptr);
      pthread_join(w->id, nullptr);
    } else {  // HiGHS's worker now: gone once it has read its work
      std::unique_lock<std::mutex> hold(w->mu);
      w->cv.wait(hold, [w] { return w->picked; });
    }
    delete w;
  }
}

bool LentThreads::lend(void *id, void *(*fn)(void *), void *arg) noexcept {
  if (taken_ == waiting_.size()) return false;
  Waiting *w = waiting_[taken_++];
  *static_cast<pthread_t *>(id) = w->id;
  w->tell(fn, arg);
  return true;
}

#ifdef VIVAZADE_TESTING
long pool_threads_started() noexcept { return g_started.load(std::memory_order_relaxed); }
void force_pool_fallback(bool on) noexcept { g_fallback.store(on, std::memory_order_relaxed); }
#endif

}  // namespace vrx
