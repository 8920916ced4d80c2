"""One fixed piece of work per run, for instruction counts under callgrind
(the difference of two runs, with and without the work, is immune to the
load of a shared machine):

    python bench/work_icount.py addvar N      N m.addVar() into a fresh model, then update
                                              (N = 0: the set-up alone)
    python bench/work_icount.py removals N K  addVars(N) and update; with K > 0 also
                                              getVars, remove K spread variables, update
    python bench/work_icount.py lp K          a 30-row LP solved, then K times one
                                              right-hand side changed and solved again
    python bench/work_icount.py td N          tupledict of 100 keys: select, sum, iteration,
                                              item reads, N rounds
    python bench/work_icount.py text N        names through the text conversion: getVarByName,
                                              setParam by name, Var.VarName, N rounds
    python bench/work_icount.py tdsum N       quicksum over tupledict.sum of 100 variables,
                                              N rounds

    valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.out python bench/work_icount.py addvar 100000
    grep '^totals:' /tmp/cg.out
"""
import sys
import vivazade as vz

what, n = sys.argv[1], int(sys.argv[2])
e = vz.Env(empty=True)
e.setParam("OutputFlag", 0)
e.start()
m = vz.Model(env=e)
if what == "addvar":
    add = m.addVar
    for _ in range(n):
        add()
    m.update()
elif what == "removals":
    m.addVars(n)
    m.update()
    k = int(sys.argv[3])
    if k:
        vs = m.getVars()
        m.remove(vs[:: n // k][:k])
        m.update()
elif what == "lp":
    # k solves of a small LP after one right-hand side change each
    import random
    rnd = random.Random(1)
    x = m.addVars(20, ub=10.0, obj=[-rnd.randint(1, 9) for _ in range(20)])
    cs = [m.addConstr(sum(rnd.randint(0, 5) * x[j] for j in range(20)) <= 50) for _ in range(30)]
    m.optimize()
    for i in range(n):
        cs[i % 30].RHS = 40 + (i % 7)
        m.optimize()
elif what in ("td", "text", "tdsum"):
    x = m.addVars(10, 10, name="x")
    m.update()
    v = x[1, 1]
    for _ in range(n):
        if what == "td":
            x.select(3, "*")
            x.sum("*", 4)
            for k in x:
                pass
            x[2, 3]
            (5, 5) in x
        elif what == "text":
            m.getVarByName("x[1,1]")
            m.setParam("TimeLimit", 10.0)
            v.VarName
        else:
            vz.quicksum(x.values())
            x.sum()
m.dispose()
e.dispose()
