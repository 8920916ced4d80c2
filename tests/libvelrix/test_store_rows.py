"""The row pool under update cycles: random sequences of row additions,
coefficient changes, column additions and deletions, checked against a plain
model of what the update promises (changes in call order, then deletions
named in the numbering in force, then renumbering)."""
import random

import pytest

from storelib import add_row, dbls, geti, ints, lib, new_model, row


class Reference:
    def __init__(self, nvars):
        self.nvars, self.rows = nvars, []
        self.pending, self.delv, self.delr = [], set(), set()

    def update(self):
        for op in self.pending:
            op()
        self.pending = []
        keepv = [j for j in range(self.nvars) if j not in self.delv]
        newv = {j: k for k, j in enumerate(keepv)}
        self.rows = [{newv[j]: v for j, v in r.items() if j in newv}
                     for i, r in enumerate(self.rows) if i not in self.delr]
        self.nvars, self.delv, self.delr = len(keepv), set(), set()


def change(rows, i, j, v):
    def apply():
        if v == 0.0:
            rows[i].pop(j, None)
        else:
            rows[i][j] = v
    return apply


@pytest.mark.parametrize("seed", range(12))
def test_random_cycles_match_the_promised_update(env, seed):
    rnd = random.Random(seed)
    m = new_model(env)
    ref = Reference(0)
    try:
        for cycle in range(4):
            nvars, nrows = ref.nvars, len(ref.rows)
            for _ in range(rnd.randint(0, 3)):  # new columns
                assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None) == 0
                nvars += 1
            for _ in range(rnd.randint(1, 4)):  # new rows (repeats merge)
                terms = [(rnd.randrange(nvars), float(rnd.randint(-3, 3))) for _ in range(5)] \
                    if nvars else []
                assert add_row(m, terms) == 0
                merged = {}
                for j, v in terms:
                    merged[j] = merged.get(j, 0.0) + v
                ref.rows.append({j: v for j, v in merged.items() if v != 0.0})
                nrows += 1
            ref.nvars = nvars
            pending_rows = [dict(r) for r in ref.rows]  # rows as the changes see them
            ref.rows = pending_rows
            for _ in range(rnd.randint(0, 12)):  # coefficient changes, some repeated
                if not nvars or not nrows:
                    break
                i, j = rnd.randrange(nrows), rnd.randrange(nvars)
                v = rnd.choice([0.0, 1.0, 2.5, -4.0])
                assert lib.VRXchgcoeffs(m, 1, ints(i), ints(j), dbls(v)) == 0
                ref.pending.append(change(pending_rows, i, j, v))
            if nvars > 1 and rnd.random() < 0.6:
                d = rnd.randrange(nvars)
                assert lib.VRXdelvars(m, 1, ints(d)) == 0
                ref.delv.add(d)
            if nrows > 1 and rnd.random() < 0.6:
                d = rnd.randrange(nrows)
                assert lib.VRXdelconstrs(m, 1, ints(d)) == 0
                ref.delr.add(d)
            assert lib.VRXupdatemodel(m) == 0
            ref.update()
            assert (geti(m, "NumVars"), geti(m, "NumConstrs")) == (ref.nvars, len(ref.rows))
            assert [row(m, i) for i in range(len(ref.rows))] == ref.rows
            assert geti(m, "NumNZs") == sum(len(r) for r in ref.rows)
    finally:
        lib.VRXfreemodel(m)


def test_coefficient_read_of_a_long_row(env):
    m = new_model(env)
    try:
        for _ in range(100):
            assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None) == 0
        assert add_row(m, [(j, float(j + 1)) for j in range(0, 100, 2)]) == 0
        assert add_row(m, [(5, 7.0)]) == 0
        assert lib.VRXupdatemodel(m) == 0
        from ctypes import byref, c_double
        v = c_double()
        for i, j, expected in [(0, 0, 1.0), (0, 98, 99.0), (0, 51, 0.0), (1, 5, 7.0), (0, 5, 0.0)]:
            assert lib.VRXgetcoeff(m, i, j, byref(v)) == 0 and v.value == expected
        assert lib.VRXchgcoeffs(m, 1, ints(0), ints(98), dbls(0.0)) == 0
        assert lib.VRXupdatemodel(m) == 0
        assert lib.VRXgetcoeff(m, 0, 98, byref(v)) == 0 and v.value == 0.0
    finally:
        lib.VRXfreemodel(m)
