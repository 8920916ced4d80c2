// MemLimit and SoftMemLimit: the process's resident memory, read where a
// solve can stop (as each HiGHS run starts and in HiGHS's callbacks).
#pragma once

namespace vrx {

// One GB of the memory limits, in bytes.
inline constexpr double kBytesPerGB = 1024.0 * 1024.0 * 1024.0;

// The process's resident memory in GB, or a negative figure where the
// system does not tell it (the limits then never stop a solve).
double resident_gb();

// Whether a limit in GB is set and the process's resident memory is past it.
bool past_memory_limit(double limit_gb);

#ifdef VIVAZADE_TESTING
// Fault flag: from the `from`-th reading on (counted from this call) the
// resident memory reads as a petabyte; 0 turns it off.
void force_memory_past(long from);
#endif

}  // namespace vrx
