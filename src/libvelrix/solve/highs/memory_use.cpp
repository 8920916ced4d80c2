/*
 * Turns the resident page count from /proc into GB and compares it with a limit, an unknown
 * reading never counting as past it.
 */
#include "solve/highs/memory_use.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace vrx {

#ifdef VIVAZADE_TESTING
namespace {
std::atomic<long> g_past_from{0}, g_reads{0};
}  // namespace

void force_memory_past(long from) {
  // Cleared before the threshold is set, so that earlier readings do not count towards the new
  // one.
  g_reads = 0;
  g_past_from = from;
}
#endif

double resident_gb() {
#ifdef VIVAZADE_TESTING
  if (const long from = g_past_from.load(); from > 0 && ++g_reads >= from) return 1e6;
#endif
  // /proc/self/statm: total program size, then resident pages
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1.0;
  unsigned long long size = 0, resident = 0;
  const bool read = std::fscanf(f, "%llu %llu", &size, &resident) == 2;
  std::fclose(f);
  const long page = sysconf(_SC_PAGESIZE);
  if (!read || page <= 0) return -1.0;
  // For example, 262144 resident pages of 4096 bytes give 1.0.
  return static_cast<double>(resident) * static_cast<double>(page) / kBytesPerGB;
}

bool past_memory_limit(double limit_gb) {
  // An infinite, NaN or huge limit means none, and no reading is made for it.
  if (!std::isfinite(limit_gb) || limit_gb >= 1e100) return false;
  const double used = resident_gb();
  return used >= 0.0 && used > limit_gb;
}

}  // namespace vrx
