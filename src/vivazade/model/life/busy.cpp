#include "model/life/busy.hpp"

#include <algorithm>
#include <vector>

#include "toolkit/errors.hpp"

namespace vz::model {

namespace {

std::vector<VRXmodel *> &solving() {
  static auto *models = new std::vector<VRXmodel *>();  // lives as long as the module
  return *models;
}

bool is_solving(VRXmodel *m) {
  const auto &v = solving();
  return std::find(v.begin(), v.end(), m) != v.end();
}

}  // namespace

bool refuse_busy(VRXmodel *m) {
  if (!m || !is_solving(m)) return false;
  raise_velrix(VRX_ERROR_OPTIMIZATION_IN_PROGRESS, "Optimization in progress");
  return true;
}

BusyMark::BusyMark(VRXmodel *m) : m_(m), marked_(false) {
  try {
    solving().push_back(m);
    marked_ = true;
  } catch (...) {  // out of memory: the library still refuses what conflicts
  }
}

BusyMark::~BusyMark() {
  if (!marked_) return;
  auto &v = solving();
  auto it = std::find(v.begin(), v.end(), m_);
  if (it != v.end()) v.erase(it);
}

}  // namespace vz::model
