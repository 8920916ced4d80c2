// The objective's convexity test kept across solves: a solve of a model
// whose quadratic terms and sense are those of a solve that passed the test
// takes that pass instead of testing again.  A model's terms are known by a
// 128-bit key of their indices, values and order, and the sense.
#pragma once

#include <cstdint>
#include <memory>

#include "solve/problem.hpp"
#include "store/model.hpp"

namespace vrx {

struct QTestKey {
  std::uint64_t key[2] = {0, 0};
};

// The key of m's committed quadratic objective (under the entry lock).
QTestKey qtest_key(const VRXmodel *m);

// The test record of a solve of m: already passed where m's kept pass has
// the same key; null where m has no quadratic objective.
std::shared_ptr<QTest> qtest_for(const VRXmodel *m, const QTestKey &k);

// Keeps a pass of the test for the next solve (under the entry lock).
void keep_qtest(VRXmodel *m, const QTestKey &k, const QTest *t);

}  // namespace vrx
