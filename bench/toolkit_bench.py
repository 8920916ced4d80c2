"""Costs of the module's call paths next to the same work in plain Python.

    python bench/toolkit_bench.py

1. Env._paramlist(name): a module function that reads _cenv from its
   instance, converts the name through the module's text conversion and asks
   the solver whether the name is a parameter (a case-insensitive table
   lookup), next to the same work in Python: read _cenv, encode the name with
   a cached str.encode, look the lower-cased name up in a dict.  Target: at
   most 1.3x.
2. _stringtobytes("abc") next to "abc".encode() through a cached str.encode.
3. A method of a native type made with the toolkit (LinExpr.getVar(0): one
   argument, returns an object it holds) next to a method of a built-in
   type with one argument that does the same (dict.get).  Target: no more than 1.0x.
Times are the best of 15 alternating repeats, in nanoseconds per call.
"""
import timeit

import vivazade

N, REPEAT = 100_000, 15


def best_pair(stmt_a, stmt_b, ns):
    """Best times of two statements measured in alternation, so that load
    from elsewhere on the machine hits both alike."""
    ta, tb = timeit.Timer(stmt_a, globals=ns), timeit.Timer(stmt_b, globals=ns)
    a = b = float("inf")
    for _ in range(REPEAT):
        a = min(a, ta.timeit(N))
        b = min(b, tb.timeit(N))
    return a / N * 1e9, b / N * 1e9


def main():
    env = vivazade.Env(empty=True)
    model = vivazade.Model(env=vivazade.Env(params={'OutputFlag': 0}))
    expr = 2 * model.addVar()
    enc = str.encode

    table = {n.lower(): i for i, n in enumerate(vivazade.VRX.Param.__class__.__dict__)}

    def py_paramlist(self, name):
        cenv = self._cenv
        raw = enc(name, "UTF-8")
        if cenv is not None and raw.lower() in table:
            return [name]
        return []

    ns = dict(env=env, py_paramlist=py_paramlist, enc=enc, vz=vivazade,
              e=expr, d={1: 2})
    rows = [
        ("Env._paramlist('Threads')", "env._paramlist('Threads')",
         "Python: _cenv, encode, dict lookup", "py_paramlist(env, 'Threads')", 1.3),
        ("_stringtobytes('abc')", "vz._stringtobytes('abc')",
         "cached str.encode('abc')", "enc('abc')", None),
        ("native LinExpr.getVar(0)", "e.getVar(0)",
         "built-in dict.get(1)", "d.get(1)", 1.0),
    ]
    print(f"{'ours':34s} {'ns':>7s}   {'peer':34s} {'ns':>7s}  ratio  target")
    for ours, stmt, peer, pstmt, target in rows:
        a, b = best_pair(stmt, pstmt, ns)
        tgt = f"<= {target}" if target else "-"
        print(f"{ours:34s} {a:7.1f}   {peer:34s} {b:7.1f}  {a / b:5.2f}  {tgt}")
    model.dispose()
    env.dispose()


if __name__ == "__main__":
    main()
