"""User-level figures of the model core, for comparing builds and Python
versions: run the same script under each interpreter (or each build's
virtual environment) and compare the lines it prints.

    python bench/user_figures.py [N]        (N defaults to 10**6)

- addVar: m.addVar() per call, N calls into one model, best of 3.
- X read: v.X per read over 10**5 variables of a solved LP, best of 5.
- LB read: v.LB per read over the same variables, best of 5.
- update: remove() of 1,000 spread variables of a model of N variables,
  then update(), best of 3 (each on a fresh model).
"""
import gc
import sys
import time

import vivazade as vz

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6


def env():
    e = vz.Env(empty=True)
    e.setParam("OutputFlag", 0)
    e.start()
    return e


def best(fn, repeats):
    times = []
    for _ in range(repeats):
        gc.collect()
        times.append(fn())
    return min(times)


def add_vars(e):
    m = vz.Model(env=e)
    add = m.addVar
    t = time.perf_counter()
    for _ in range(N):
        add()
    t = time.perf_counter() - t
    m.dispose()
    return t / N


def reads(e):
    m = vz.Model(env=e)
    xs = [m.addVar(lb=0.0, ub=1.0, obj=1.0) for _ in range(10 ** 5)]
    m.optimize()

    def read_x():
        t = time.perf_counter()
        for v in xs:
            v.X
        return (time.perf_counter() - t) / len(xs)

    def read_lb():
        t = time.perf_counter()
        for v in xs:
            v.LB
        return (time.perf_counter() - t) / len(xs)

    r = best(read_x, 5), best(read_lb, 5)
    m.dispose()
    return r


def update_after_removals(e):
    m = vz.Model(env=e)
    m.addVars(N)
    m.update()
    vs = m.getVars()
    gone = vs[:: N // 1000][:1000]
    t = time.perf_counter()
    m.remove(gone)
    m.update()
    t = time.perf_counter() - t
    m.dispose()
    return t


def main():
    e = env()
    ver = ".".join(map(str, sys.version_info[:3]))
    print(f"CPython {ver}, N = {N}")
    print(f"addVar        {best(lambda: add_vars(e), 3) * 1e9:8.0f} ns per call")
    x, lb = reads(e)
    print(f"X read        {x * 1e9:8.0f} ns per read")
    print(f"LB read       {lb * 1e9:8.0f} ns per read")
    print(f"update        {best(lambda: update_after_removals(e), 3) * 1e3:8.1f} ms "
          "(1,000 spread removals)")
    e.dispose()


if __name__ == "__main__":
    main()
