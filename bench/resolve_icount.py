"""Instructions of a tiny re-solve under callgrind, next to PyOptInterface:
a 30-row, 40-column LP (the shape of small_solves.cpp, maximized over
<= rows) built once and
solved once, then solved N more times, each after one objective
coefficient change.  Run each side with N = 0 and N = 200 and take the difference: the
instructions of 200 re-solves, unaffected by the machine's load.

    PYTHONHASHSEED=0 valgrind --tool=callgrind --callgrind-out-file=/tmp/vz1.out \\
        .venv/bin/python bench/resolve_icount.py vz 200
    PYTHONHASHSEED=0 valgrind --tool=callgrind --callgrind-out-file=/tmp/vz0.out \\
        .venv/bin/python bench/resolve_icount.py vz 0
    (the same with poi from the benchmark venv that has PyOptInterface 0.6.1)
    grep '^totals:' /tmp/*.out

The vivazade side reads ObjVal after each solve (as a program would), and
nothing else; PyOptInterface likewise reads the objective value."""
import random
import sys

ROWS, COLS = 30, 40


def lp_data():
    rnd = random.Random(3)
    obj = [rnd.uniform(1.0, 5.0) for _ in range(COLS)]
    rows = []
    for _ in range(ROWS):
        terms = [(j, rnd.uniform(1.0, 9.0)) for j in range(COLS) if rnd.random() < 1 / 3]
        rows.append((terms, rnd.uniform(50.0, 100.0)))
    changes = [(rnd.randrange(COLS), rnd.uniform(1.0, 5.0)) for _ in range(1000)]
    return obj, rows, changes


def run_vivazade(n):
    import vivazade as vz
    obj, rows, changes = lp_data()
    env = vz.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    m = vz.Model(env=env)
    x = m.addVars(COLS, obj=obj)
    m.ModelSense = vz.VRX.MAXIMIZE
    for terms, rhs in rows:
        m.addLConstr(vz.quicksum(v * x[j] for j, v in terms), vz.VRX.LESS_EQUAL, rhs)
    m.optimize()
    total = m.ObjVal
    for k in range(n):
        j, c = changes[k % len(changes)]
        x[j].Obj = c
        m.optimize()
        total += m.ObjVal
    m.dispose()
    env.dispose()
    return total


def run_poi(n):
    import pyoptinterface as poi
    from pyoptinterface import highs
    highs.autoload_library()
    obj, rows, changes = lp_data()
    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    x = [m.add_variable(lb=0.0) for _ in range(COLS)]
    m.set_objective(poi.quicksum(c * v for c, v in zip(obj, x)), poi.ObjectiveSense.Maximize)
    for terms, rhs in rows:
        m.add_linear_constraint(poi.quicksum(v * x[j] for j, v in terms), poi.Leq, rhs)
    m.optimize()
    total = m.get_model_attribute(poi.ModelAttribute.ObjectiveValue)
    for k in range(n):
        j, c = changes[k % len(changes)]
        m.set_objective_coefficient(x[j], c)
        m.optimize()
        total += m.get_model_attribute(poi.ModelAttribute.ObjectiveValue)
    return total


if __name__ == "__main__":
    side, n = sys.argv[1], int(sys.argv[2])
    print((run_vivazade if side == "vz" else run_poi)(n))
