"""Instruction counts of the calls that reach the module state, for callgrind
(run once with N = 0 and once with N > 0; the difference is N rounds of the
work, immune to the machine's load):

    python bench/state_icount.py td N      tupledict: select, sum, iteration, item reads
    python bench/state_icount.py text N    names through the text conversion: getVarByName,
                                           setParam by name, Var.VarName
    python bench/state_icount.py tdsum N   quicksum over tupledict.sum of 100 variables

    valgrind --tool=callgrind --callgrind-out-file=/tmp/cg.out python bench/state_icount.py td 2000
    grep '^totals:' /tmp/cg.out
"""
import sys

import vivazade as vz

what, n = sys.argv[1], int(sys.argv[2])
e = vz.Env(empty=True)
e.setParam("OutputFlag", 0)
e.start()
m = vz.Model(env=e)
x = m.addVars(10, 10, name="x")
m.update()
if what == "td":
    for _ in range(n):
        x.select(3, "*")
        x.sum("*", 4)
        for k in x:
            pass
        x[2, 3]
        (5, 5) in x
elif what == "text":
    v = x[1, 1]
    for _ in range(n):
        m.getVarByName("x[1,1]")
        m.setParam("TimeLimit", 10.0)
        v.VarName
elif what == "tdsum":
    for _ in range(n):
        vz.quicksum(x.values())
        x.sum()
e.dispose()
