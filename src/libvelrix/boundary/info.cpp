// Version, platform and container queries.
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "boundary/guard.hpp"
#include "solverapi/velrix_c.h"

namespace {

// True for a directory as well; a stat that fails for whatever reason counts as absent.
bool file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// A file that cannot be opened yields no lines and so answers false. Words match anywhere in a
// line: "0::/docker/ab12" is a hit.
bool cgroup_names_container() {
  std::ifstream in("/proc/1/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    for (const char *word : {"docker", "kubepods", "lxc", "containerd"}) {
      if (line.find(word) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

VRX_API void VRXversion(int *majorP, int *minorP, int *technicalP) {
  return vrx::guard([&]() -> void {
    // Null places are skipped, so a caller can ask for just one of the numbers.
    if (majorP) *majorP = VRX_VERSION_MAJOR;
    if (minorP) *minorP = VRX_VERSION_MINOR;
    if (technicalP) *technicalP = VRX_VERSION_TECHNICAL;
  });
}

VRX_API const char *VRXplatform(void) {
  return vrx::guard([&]() -> const char * {
  #if defined(__linux__) && defined(__x86_64__)
    return "linux64";
  #elif defined(__linux__) && defined(__aarch64__)
    return "armlinux64";
  #elif defined(__APPLE__)
    return "macos_universal2";
  #else
    return "unknown";
  #endif
  });
}

VRX_API int VRXisContainer(void) {
  return vrx::guard([&]() -> int {
    // Worked out on the first call and kept for the life of the process. The cgroup file is read
    // only when neither marker file is found.
    static const int answer = (file_exists("/.dockerenv") ||
                               file_exists("/run/.containerenv") ||
                               cgroup_names_container())
                                  ? 1
                                  : 0;
    return answer;
  });
}

}  // extern "C"
