/*
 * Fingerprints the quadratic objective so that a convexity pass can be reused. qtest_key hashes
 * the terms, qtest_for opens a test record already marked as passed when the model's kept key
 * matches, and keep_qtest stores the key after a pass. Failed tests are not kept.
 */
#include "optimize/run/opt_qtest.hpp"

#include <bit>

namespace vrx {

namespace {

// Two independent mixes (splitmix64's finaliser with different seeds).
std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

}  // namespace

QTestKey qtest_key(const VRXmodel *m) {
  const Store &s = m->s;
  QTestKey k;
  std::uint64_t a = 0x243f6a8885a308d3ULL, b = 0x13198a2e03707344ULL;
  a = mix(a, s.qobj.size()), b = mix(b, static_cast<std::uint64_t>(s.modelsense) + 7);
  for (const QTerm &t : s.qobj) {
    // Going through uint32 stops a negative column from sign-extending over the row's half; row 1,
    // column 2 packs to 0x0000000100000002.
    const std::uint64_t ij = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.row)) << 32) |
                             static_cast<std::uint32_t>(t.col);
    const std::uint64_t v = std::bit_cast<std::uint64_t>(t.val);
    a = mix(a ^ ij, v);
    b = mix(b + v, ij);
  }
  k.key[0] = mix(a, static_cast<std::uint64_t>(s.modelsense) + 3);
  k.key[1] = mix(b, s.qobj.size());
  return k;
}

std::shared_ptr<QTest> qtest_for(const VRXmodel *m, const QTestKey &k) {
  if (m->s.qobj.empty()) return nullptr;
  auto t = std::make_shared<QTest>();
  const QTestMark &kept = m->qtest;
  if (kept.valid && kept.key[0] == k.key[0] && kept.key[1] == k.key[1]) {
    t->done = t->convex = true;
    t->definite = kept.definite;
  }
  return t;
}

void keep_qtest(VRXmodel *m, const QTestKey &k, const QTest *t) {
  // a pass within PSDTol holds for that tolerance only: it is tested again
  if (!t || !t->done || !t->convex || t->shift > 0.0) return;
  // The mark holds one pass, so a new one replaces the last.
  m->qtest.valid = true;
  m->qtest.key[0] = k.key[0], m->qtest.key[1] = k.key[1];
  m->qtest.definite = t->definite;
}

}  // namespace vrx
