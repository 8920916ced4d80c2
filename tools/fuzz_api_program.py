"""The random programs of tools/fuzz_api.py: what a program holds, and its
next operation as one line of Python.

A Program keeps the names its lines bound, by the kind the worker reported
(with the shape of matrix objects and arrays) and the model they belong to,
and draws each next operation from its op_* methods by their weights.  An
operation is the triple (line, name it binds or None, model); a method
returns None when the program holds nothing it could use.  Arguments are
valid mostly and invalid now and then: values of the wrong kind, out of
range or not a number, elements of another model or of a disposed one.
"""
import re

# The first lines of every program: what its other lines may use.
PRELUDE = [
    "import numpy as np, scipy.sparse as sp, vivazade as vz",
    "env = vz.Env(params={'OutputFlag': 0, 'TimeLimit': 2, 'Threads': 1, 'NodeLimit': 200})",
]

MATRIX_KINDS = ("MVar", "MLinExpr", "MQuadExpr", "MConstr", "MQConstr", "MGenConstr")
GENEXPR_KINDS = ("GenExprMax", "GenExprMin", "GenExprAbs", "GenExprAnd", "GenExprOr",
                 "GenExprNorm")

NUM = ["0", "1", "-1", "2", "0.5", "-2.5", "3", "10", "1e-9", "1e6", "-7", "4"]
BAD = ["float('nan')", "float('inf')", "-float('inf')", "1e100", "-1e100", "1e300", "None",
       "'a'", "2**70", "-2**63", "True", "[]", "{}", "()", "np.float32(1.5)", "np.int64(3)",
       "complex(1, 1)", "object()", "b'x'", "np.array([])", "np.zeros((2, 2))"]
VTYPES = ["'C'", "'B'", "'I'", "'S'", "'N'", "vz.VRX.CONTINUOUS", "vz.VRX.BINARY"]
BAD_VTYPES = ["'X'", "''", "'CC'", "None", "1", "'c'"]
SENSES = ["'<'", "'>'", "'='", "vz.VRX.LESS_EQUAL", "vz.VRX.GREATER_EQUAL", "vz.VRX.EQUAL"]
BAD_SENSES = ["'<='", "'!'", "None", "''", "1", "'=='", "b'<'"]
NAMES = ["'x'", "'a b'", "''", "'\u00e9t\u00e9'", "'x' * 300", "'n[1,2]'", "'c:1'"]
LOWS = ["0", "-1", "-float('inf')", "-vz.VRX.INFINITY"]
NORMS = ["0", "1", "2", "vz.VRX.INFINITY", "float('inf')"]
NAME_LIST = "['p', 'q']"
BAD_NAMES = ["None", "'a\\x00b'", "b'raw'", "1", "'\\ud800'"]
SUFFIXES = ["lp", "mps", "rlp", "rew", "sol", "mst", "json", "bas", "prm", "attr", "hnt",
            "ord", "ilp", "dua", "lp.gz", "mps.bz2", "xyz"]
MODEL_ATTRS = ["NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumGenConstrs", "NumNZs",
               "NumIntVars", "NumBinVars", "ModelSense", "ObjCon", "ModelName", "Status",
               "ObjVal", "ObjBound", "MIPGap", "Runtime", "IterCount", "SolCount", "IsMIP",
               "IsQP", "IsQCP", "Kappa", "KappaExact", "MaxVio", "BoundVio", "Fingerprint",
               "NodeCount", "NumStart", "NumObj", "FarkasProof"]
VAR_ATTRS = ["LB", "UB", "Obj", "VType", "VarName", "X", "Xn", "RC", "Start", "VBasis",
             "BranchPriority", "PStart", "VarHintVal", "IISLB", "SAObjLow", "Partition",
             "UnbdRay", "ObjN"]
CONSTR_ATTRS = ["RHS", "Sense", "ConstrName", "Pi", "Slack", "CBasis", "Lazy", "DStart",
                "IISConstr", "SARHSLow", "FarkasDual"]
QCONSTR_ATTRS = ["QCRHS", "QCSense", "QCName", "QCPi", "QCSlack", "IISQConstr"]
SOS_ATTRS = ["IISSOS"]
GENCONSTR_ATTRS = ["GenConstrType", "GenConstrName", "FuncPieces", "FuncPieceError",
                   "FuncPieceLength", "FuncPieceRatio", "FuncNonlinear", "IISGenConstr"]
BAD_ATTRS = ["Nope", "x", "", "lb", "NUMVARS"]
PARAMS = [("TimeLimit", ["0.5", "1", "0", "-1"]), ("Method", ["-1", "0", "1", "2", "3", "4", "5", "9"]),
          ("Presolve", ["0", "1", "-1"]), ("MIPGap", ["0", "0.1", "-1"]),
          ("FeasibilityTol", ["1e-6", "1e-2", "0"]), ("UpdateMode", ["0", "1"]),
          ("NonConvex", ["0", "2"]), ("IterationLimit", ["5", "100"]),
          ("SolutionLimit", ["1", "0"]), ("Cutoff", ["1", "-1e100"]),
          ("OutputFlag", ["0"]), ("Threads", ["1", "2", "4"]),
          ("ConcurrentMethod", ["-1", "0", "1", "2", "3", "7"]), ("FuncPieces", ["2", "-1", "0"]),
          ("Nope", ["1"]), ("DualReductions", ["0", "1"]), ("InfUnbdInfo", ["1", "0"]),
          ("LogFile", ["''"]), ("ResultFile", ["'res.sol'"])]
ELEMENT_ATTRS = {"Var": VAR_ATTRS, "Constr": CONSTR_ATTRS, "QConstr": QCONSTR_ATTRS,
                 "SOS": SOS_ATTRS, "GenConstr": GENCONSTR_ATTRS, "MVar": VAR_ATTRS,
                 "MConstr": CONSTR_ATTRS, "MQConstr": QCONSTR_ATTRS,
                 "MGenConstr": GENCONSTR_ATTRS}
FUNC_GENCONSTRS = ["Exp", "Log", "Sin", "Cos", "Tan", "Logistic"]
FUNC_GENCONSTRS_A = ["ExpA", "LogA", "Pow"]
GENCONSTR_GETTERS = ["Max", "Min", "Abs", "And", "Or", "Norm", "Indicator", "PWL", "Poly", "Exp",
                     "ExpA", "Log", "LogA", "Pow", "Sin", "Cos", "Tan", "Logistic"]


def genconstr_kind(code):
    """The kind of general constraint a line of op_genconstr adds."""
    m = re.search(r"addGenConstr(\w+)\(", code)
    if m:
        return m.group(1)
    if ">>" in code:
        return "Indicator"
    m = re.search(r"vz\.(max|min|abs|and|all|or|any|norm)_?\(", code)
    return {"all": "And", "any": "Or"}.get(m.group(1), m.group(1).capitalize())


class Program:
    """One random program: what it holds by kind, and its next line."""

    def __init__(self, rnd):
        self.rnd = rnd
        self.held = {}     # kind -> [(name, model name)]
        self.shape = {}    # name -> shape of a matrix object or array
        self.serial = 0
        self.disposed = set()  # models disposed by the program
        self.gentype = {}      # general constraint -> its kind
        self.last = None       # the model of the last line that ran
        self.ops = [getattr(self, name) for name in dir(self) if name.startswith("op_")]
        self.weights = [getattr(self, name).weight for name in dir(self) if name.startswith("op_")]

    # -- what the program holds

    def keep(self, name, model, answer):
        kind = answer.get("type")
        if kind is None:
            return
        if kind in GENEXPR_KINDS:
            kind = "GenExpr"
        if "shape" in answer:
            self.shape[name] = tuple(answer["shape"])
        self.held.setdefault(kind, []).append((name, model))
        if kind == "tupledict" and answer.get("size", 0) == 0:
            self.held[kind].pop()

    def ran(self, code, model):
        """Notes what a line that ran did to the program's models."""
        head, _, call = code.partition(".")
        if call in ("dispose()", "close()"):
            self.disposed.add(head)
        if model:
            self.last = model

    def new(self, prefix):
        self.serial += 1
        return f"{prefix}{self.serial}"

    def some(self, *kinds, model=None):
        """A held object's (name, model) of one of kinds, mostly of model."""
        rnd = self.rnd
        pool = [e for k in kinds for e in self.held.get(k, ())]
        if not pool:
            return None
        if rnd.random() < 0.97:  # mostly objects of a model in use
            live = [e for e in pool if e[1] not in self.disposed]
            pool = live or pool
            if model is not None:
                pool = [e for e in pool if e[1] == model]
                if not pool:
                    return None
        # the newest objects a little more often
        return pool[min(len(pool) - 1, int(len(pool) * (1 - rnd.random() ** 2)))]

    def model(self):
        """A model, seldom one the program disposed."""
        pool = self.held.get("Model", ())
        live = [e for e in pool if e[0] not in self.disposed]
        if self.last and self.last not in self.disposed and self.rnd.random() < 0.5:
            return self.last  # runs of operations on one model
        if live and self.rnd.random() < 0.97:
            pool = live
        elif not live and self.rnd.random() < 0.8:
            return None  # a new model first, mostly
        return self.rnd.choice(pool)[0] if pool else None

    def pick(self, options, bad=(), p_bad=0.08):
        if bad and self.rnd.random() < p_bad:
            return self.rnd.choice(bad)
        return self.rnd.choice(options)

    def num(self):
        return self.pick(NUM, BAD, 0.05)

    def wrong(self, model):
        """An argument of the wrong kind where an element is wanted."""
        rnd = self.rnd
        if rnd.random() < 0.5:
            o = self.some(*rnd.sample(list(self.held), 1)) if self.held else None
            if o:
                return o[0]
        return rnd.choice(BAD + [model or "None", "env"])

    def var(self, model, p_bad=0.03):
        """A variable of model (another's or another kind, seldom), as code."""
        rnd = self.rnd
        if rnd.random() < p_bad:
            return self.wrong(model)
        own = [e for e in self.held.get("Var", ()) if e[1] == model]
        if own and rnd.random() < 0.97:
            return self.some_of(own)
        tds = [e for e in self.held.get("tupledict", ()) if e[1] == model]
        if tds:
            return f"list({rnd.choice(tds)[0]}.values())[-1]"
        v = self.some("Var") if rnd.random() < 0.1 else None
        return v[0] if v else None

    def some_of(self, pool):
        """A name of pool, the newest a little more often."""
        return pool[min(len(pool) - 1, int(len(pool) * (1 - self.rnd.random() ** 2)))][0]

    def vars(self, model, lo=1, hi=4, p_bad=0.03):
        vs = [self.var(model, p_bad) for _ in range(self.rnd.randint(lo, hi))]
        if None in vs:
            return None
        return vs

    def linexpr(self, model):
        """A linear expression of model's variables, as code."""
        rnd = self.rnd
        held = self.some("LinExpr", model=model)
        if held and rnd.random() < 0.3:
            return held[0]
        vs = self.vars(model, 1, 3)
        if vs is None:
            return None
        form = rnd.randrange(5)
        coeffs = [self.pick(NUM) for _ in vs]
        if form == 0:
            return " + ".join(f"{c} * {v}" for c, v in zip(coeffs, vs)) + f" + {self.pick(NUM)}"
        if form == 1:
            return f"vz.quicksum([{', '.join(f'{c} * {v}' for c, v in zip(coeffs, vs))}])"
        if form == 2:
            return f"vz.LinExpr([{', '.join(coeffs)}], [{', '.join(vs)}])"
        if form == 3:
            return f"{vs[0]} - {self.pick(NUM)} * {vs[-1]}"
        td = self.some("tupledict", model=model)
        if td:
            return rnd.choice([f"{td[0]}.sum()", f"{td[0]}.sum('*')",
                               f"{td[0]}.prod({{k: {self.pick(NUM)} for k in {td[0]}}})"])
        # a wrong-kind value (a plain number among them) divided by 0 raises
        # Python's own error, which is none of the API's
        bad = [vs[-1]] if vs[0] in BAD else ['0', vs[-1]]
        return f"{vs[0]} / {self.pick(['2', '4', '0.5', '-1'], bad, 0.1)}"

    def quadexpr(self, model):
        rnd = self.rnd
        held = self.some("QuadExpr", model=model)
        if held and rnd.random() < 0.3:
            return held[0]
        vs = self.vars(model, 1, 3)
        if vs is None:
            return None
        form = rnd.randrange(4)
        if form == 0:
            return f"{vs[0]} * {vs[-1]} + {self.pick(NUM)} * {vs[0]}"
        if form == 1:
            return f"{vs[0]} ** 2 + {vs[-1]} ** 2 - {self.pick(NUM)}"
        if form == 2:
            e = self.linexpr(model)
            return f"({e}) * ({self.linexpr(model)})" if e else None
        return f"vz.QuadExpr({vs[0]} * {vs[0]})"

    def expr(self, model):
        r = self.rnd.random()
        if r < 0.1:
            return self.var(model)
        if r < 0.75:
            return self.linexpr(model)
        return self.quadexpr(model)

    def tempconstr(self, model, quad=False):
        rnd = self.rnd
        held = self.some("TempConstr", model=model)
        if held and rnd.random() < 0.3:
            return held[0]
        lhs = self.quadexpr(model) if quad else self.linexpr(model)
        if lhs is None:
            return None
        op = self.pick(["<=", ">=", "=="], ["<", ">", "!="], 0.03)
        rhs = self.pick([self.pick(NUM), self.var(model) or "0"])
        return f"({lhs}) {op} {rhs}"

    def array(self, shape, sparse=False):
        """A numeric array of shape, as code."""
        rnd = self.rnd
        n = 1
        for s in shape:
            n *= s
        vals = [rnd.choice(["0.0", "1.0", "-1.0", "2.0", "0.5", "3.0", "-4.0"]) for _ in range(n)]
        code = f"np.array([{', '.join(vals)}]).reshape({tuple(shape)})"
        if sparse and len(shape) == 2:
            return f"sp.{rnd.choice(['csr_matrix', 'csc_matrix', 'coo_matrix'])}({code})"
        return code

    def matrix_vec(self, model, dims=(1,)):
        """A held MVar of model with a number of dimensions in dims."""
        pool = [e for e in self.held.get("MVar", ()) if len(self.shape.get(e[0], ())) in dims]
        if not pool:
            return None
        own = [e for e in pool if e[1] == model]
        return self.rnd.choice(own if own and self.rnd.random() < 0.9 else pool)[0]

    # -- the operations; each returns (code, target, model) or None

    def op_model(self):
        if self.held.get("Model") and len(self.disposed) < len(self.held["Model"]) \
                and self.rnd.random() < 0.5:
            return None
        name = self.new("m")
        env = self.pick(["env"], ["None", "vz.Env(params={'OutputFlag': 0})", "1"], 0.1)
        return f"{name} = vz.Model({name!r}, env={env})", name, name
    op_model.weight = 3

    def op_addvar(self):
        m = self.model()
        if not m:
            return None
        name = self.new("v")
        rnd = self.rnd
        args = [f"lb={self.num()}", f"ub={self.num()}", f"obj={self.num()}",
                f"vtype={self.pick(VTYPES, BAD_VTYPES)}", f"name={self.pick(NAMES, BAD_NAMES)}"]
        if rnd.random() < 0.5:
            args[0] = f"lb={self.pick(LOWS)}"
            args[1] = f"ub={self.pick(['1', '5', 'vz.VRX.INFINITY', '10'])}"
        if rnd.random() < 0.1:
            c = self.some("Constr", model=m)
            if c:
                args.append(f"column=vz.Column([{self.pick(NUM)}], [{c[0]}])")
        rnd.shuffle(args)
        return f"{name} = {m}.addVar({', '.join(args[:rnd.randint(0, len(args))])})", name, m
    op_addvar.weight = 12

    def op_addvars(self):
        m = self.model()
        if not m:
            return None
        rnd = self.rnd
        name = self.new("td")
        idx = self.pick(["2", "3", "2, 2", "['a', 'b']", "[(1, 'x'), (2, 'y')]", "range(1, 4)",
                         "vz.tuplelist([(1, 2), (2, 3)])"],
                        ["0", "-1", "None", "2.5", "[]", "[[1]]", "{}"], 0.1)
        args = [idx]
        if rnd.random() < 0.5:
            args.append(f"lb={self.num()}")
        if rnd.random() < 0.5:
            args.append(f"vtype={self.pick(VTYPES, BAD_VTYPES)}")
        if rnd.random() < 0.5:
            args.append(f"name={self.pick(NAMES + [NAME_LIST], BAD_NAMES)}")
        return f"{name} = {m}.addVars({', '.join(args)})", name, m
    op_addvars.weight = 4

    def op_var_from(self):
        """A variable taken out of a container or the model."""
        rnd = self.rnd
        name = self.new("v")
        td = self.some("tupledict")
        if td and rnd.random() < 0.6:
            return (f"{name} = {rnd.choice(['list', 'tuple'])}({td[0]}.values())"
                    f"[{rnd.randint(-2, 2)}]", name, td[1])
        m = self.some("Model", "MVar")
        if not m:
            return None
        if m[0] in self.shape:
            return f"{name} = {m[0]}.tolist()[0]" if len(self.shape[m[0]]) == 1 else None, name, m[1]
        return f"{name} = {m[0]}.getVars()[{rnd.randint(-1, 3)}]", name, m[1]
    op_var_from.weight = 3

    def op_linexpr(self):
        m = self.model()
        e = self.linexpr(m)
        name = self.new("e")
        return (f"{name} = {e}", name, m) if e else None
    op_linexpr.weight = 6

    def op_quadexpr(self):
        m = self.model()
        e = self.quadexpr(m)
        name = self.new("q")
        return (f"{name} = {e}", name, m) if e else None
    op_quadexpr.weight = 4

    def op_expr_arith(self):
        rnd = self.rnd
        a = self.some("LinExpr", "QuadExpr", "Var")
        if not a:
            return None
        b = self.some("LinExpr", "QuadExpr", "Var", model=a[1])
        other = self.pick([b[0] if b else "1", self.pick(NUM)], BAD + ["env"], 0.1)
        op = rnd.choice(["+", "-", "*", "/", "+", "*"])
        name = self.new("e")
        form = rnd.randrange(4)
        if form == 0:
            code = f"{name} = {a[0]} {op} {other}"
        elif form == 1:
            code = f"{name} = {other} {op} {a[0]}"
        elif form == 2:
            code = f"{name} = {rnd.choice(['-', '+'])}{a[0]}"
        else:
            code = f"{name} = {a[0]} ** {self.pick(['2', '1', '0'], ['3', '-1', '0.5', a[0]], 0.3)}"
        return code, name, a[1]
    op_expr_arith.weight = 6

    def op_expr_inplace(self):
        rnd = self.rnd
        a = self.some("LinExpr", "QuadExpr")
        if not a:
            return None
        e, m = a
        v = self.var(m) or "1"
        calls = [f"{e}.add({v}, {self.num()})", f"{e}.addConstant({self.num()})",
                 f"{e}.addTerms([{self.num()}], [{v}])", f"{e}.remove({rnd.randint(-1, 3)})",
                 f"{e}.remove({v})", f"{e}.clear()", f"{e} += {v}", f"{e} -= {self.num()}",
                 f"{e} *= {self.num()}", f"{e}.getValue()", f"{e}.size()", f"str({e})",
                 f"{e}.getCoeff({rnd.randint(-1, 2)})", f"{e}.getConstant()",
                 f"{e}.getVar({rnd.randint(-1, 2)})", f"{e}.getVar1(0)", f"{e}.getLinExpr()",
                 f"{e}.addTerms([{self.num()}], [{v}], [{self.var(m) or v}])",
                 f"{e}.add({self.expr(m) or v}, {self.num()})", f"{e}.copy()",
                 f"{e}.addTerms([1, 2], [{v}])", f"{e}.addTerms({self.num()}, {v})"]
        return rnd.choice(calls), None, m
    op_expr_inplace.weight = 5

    def op_tempconstr(self):
        m = self.model()
        t = self.tempconstr(m, quad=self.rnd.random() < 0.2)
        name = self.new("t")
        return (f"{name} = {t}", name, m) if t else None
    op_tempconstr.weight = 3

    def op_addconstr(self):
        m = self.model()
        if not m:
            return None
        rnd = self.rnd
        name = self.new("c")
        nm = self.pick(NAMES, BAD_NAMES, 0.05)
        form = rnd.randrange(7)
        if form <= 1:
            t = self.tempconstr(m, quad=rnd.random() < 0.15)
            code = f"{m}.addConstr({t}, name={nm})" if t else None
        elif form == 2:
            e = self.linexpr(m)
            code = (f"{m}.addLConstr({e}, {self.pick(SENSES, BAD_SENSES)}, "
                    f"{self.pick([self.num(), self.var(m) or '0', self.linexpr(m) or '1'])})")
        elif form == 3:
            e = self.linexpr(m)
            code = f"{m}.addRange({e}, {self.num()}, {self.num()}, {nm})"
        elif form == 4:
            e = self.linexpr(m)
            code = f"{m}.addConstr({e}, {self.pick(SENSES, BAD_SENSES)}, {self.num()})"
        elif form == 5:
            q = self.quadexpr(m)
            code = (f"{m}.addQConstr({q}, {self.pick(SENSES, BAD_SENSES)}, {self.num()}, {nm})"
                    if rnd.random() < 0.5 else f"{m}.addQConstr(({q}) <= {self.num()})")
        else:
            td = self.some("tupledict", model=m)
            if not td:
                return None
            code = (f"{m}.addConstrs(({td[0]}[k] {rnd.choice(['<=', '>=', '=='])} {self.num()} "
                    f"for k in {td[0]}), name={self.pick(NAMES + ['None'], BAD_NAMES)})")
            name = self.new("tc")
        if code is None:
            return None
        return f"{name} = {code}", name, m
    op_addconstr.weight = 12

    def op_addsos(self):
        m = self.model()
        vs = self.vars(m, 1, 4)
        if not m or not vs:
            return None
        name = self.new("s")
        kind = self.pick(["vz.VRX.SOS_TYPE1", "vz.VRX.SOS_TYPE2", "1", "2"], ["3", "0", "None"])
        wts = [str(i + 1) for i in range(len(vs))]
        if self.rnd.random() < 0.2:
            wts = [self.num() for _ in vs]
        args = [kind, f"[{', '.join(vs)}]"]
        if self.rnd.random() < 0.7:
            args.append(f"[{', '.join(wts[:self.rnd.randint(0, len(wts)) if self.rnd.random() < 0.1 else len(wts)])}]")
        return f"{name} = {m}.addSOS({', '.join(args)})", name, m
    op_addsos.weight = 3

    def op_genconstr(self):
        m = self.model()
        if not m:
            return None
        rnd = self.rnd
        r = self.var(m)
        vs = self.vars(m, 1, 3)
        if not r or not vs:
            return None
        name = self.new("g")
        lst = f"[{', '.join(vs)}]"
        nm = self.pick(NAMES, BAD_NAMES, 0.05)
        kind = rnd.randrange(12)
        if kind == 0:
            code = f"{m}.addGenConstr{rnd.choice(['Max', 'Min'])}({r}, {lst}, constant={self.pick(['None', self.num()])}, name={nm})"
        elif kind == 1:
            code = f"{m}.addGenConstrAbs({r}, {vs[0]}, name={nm})"
        elif kind == 2:
            code = f"{m}.addGenConstr{rnd.choice(['And', 'Or'])}({r}, {lst}, name={nm})"
        elif kind == 3:
            code = f"{m}.addGenConstrNorm({r}, {lst}, {self.pick(NORMS, ['3', '-1', 'None'])})"
        elif kind == 4:
            t = self.tempconstr(m)
            lhs = rnd.choice([f"{t}" if t else "None",
                              f"{self.linexpr(m)}, {self.pick(SENSES, BAD_SENSES)}, {self.num()}"])
            code = f"{m}.addGenConstrIndicator({r}, {self.pick(['True', 'False', '1', '0'], ['2', 'None', '0.5'])}, {lhs})"
        elif kind == 5:
            n = rnd.randint(1, 4)
            xs = sorted(float(rnd.randint(-3, 3)) for _ in range(n))
            if rnd.random() < 0.1:
                rnd.shuffle(xs)
            ys = [float(rnd.randint(-3, 3)) for _ in range(n + (rnd.random() < 0.05))]
            code = f"{m}.addGenConstrPWL({vs[0]}, {r}, {xs}, {ys}, name={nm})"
        elif kind == 6:
            p = [self.pick(NUM) for _ in range(rnd.randint(0, 4))]
            code = f"{m}.addGenConstrPoly({vs[0]}, {r}, [{', '.join(p)}], name={nm})"
        elif kind == 7:
            opts = self.pick(["''", "'FuncPieces=-1'", "'FuncPieces=10 FuncPieceError=0.01'"],
                             ["'Nope=1'", "'FuncPieces'", "None"])
            code = f"{m}.addGenConstr{rnd.choice(FUNC_GENCONSTRS)}({vs[0]}, {r}, options={opts})"
        elif kind == 8:
            code = f"{m}.addGenConstr{rnd.choice(FUNC_GENCONSTRS_A)}({vs[0]}, {r}, {self.pick(['2', '0.5', '3'], ['0', '-1', '1'])})"
        elif kind == 9:
            fn = rnd.choice(["vz.max_", "vz.min_"])
            code = f"{m}.addConstr({r} == {fn}({', '.join(vs)}{', constant=' + self.num() if rnd.random() < 0.4 else ''}))"
        elif kind == 10:
            fn = rnd.choice([f"vz.abs_({vs[0]})", f"vz.and_({lst})", f"vz.or_({', '.join(vs)})",
                             f"vz.norm({lst}, {self.pick(NORMS, ['5'])})",
                             f"vz.all_({vs[0]})", f"vz.any_({lst})"])
            lhs = r if rnd.random() < 0.95 else self.linexpr(m) or r
            code = f"{m}.addConstr({lhs} == {fn}, name={nm})"
        else:
            t = self.tempconstr(m)
            if not t:
                return None
            code = f"{m}.addConstr(({r} == {self.pick(['1', '0'], ['2', '0.5'])}) >> ({t}))"
        self.gentype[name] = genconstr_kind(code)
        return f"{name} = {code}", name, m
    op_genconstr.weight = 10

    def op_genexpr(self):
        m = self.model()
        vs = self.vars(m, 1, 3)
        if not vs:
            return None
        name = self.new("ge")
        fn = self.rnd.choice(["vz.max_", "vz.min_", "vz.and_", "vz.or_"])
        return f"{name} = {fn}({', '.join(vs)})", name, m
    op_genexpr.weight = 1

    def op_genconstr_get(self):
        g = self.some("GenConstr")
        if not g:
            return None
        kind = self.gentype.get(g[0]) or "Indicator"  # the matrix form is an indicator
        if self.rnd.random() < 0.2:
            kind = self.rnd.choice(GENCONSTR_GETTERS)
        return f"{g[1]}.update(); {g[1]}.getGenConstr{kind}({g[0]})", None, g[1]
    op_genconstr_get.weight = 3

    def op_element_query(self):
        rnd = self.rnd
        m = self.model()
        if not m:
            return None
        c = self.some("Constr", model=m)
        v = self.var(m)
        s = self.some("SOS", model=m)
        q = self.some("QConstr", model=m)
        calls = [f"{m}.getCol({v})", f"{m}.getVarByName({self.pick(NAMES)})",
                 f"{m}.getConstrByName({self.pick(NAMES)})", f"{m}.getVars()",
                 f"{m}.getConstrs()", f"{m}.getQConstrs()", f"{m}.getSOSs()",
                 f"{m}.getGenConstrs()", f"{m}.getObjective()", f"{m}.getPWLObj({v})",
                 f"{m}.setPWLObj({v}, [0, 1, 2], [{self.num()}, 0, {self.num()}])"]
        if c:
            calls += [f"{m}.getRow({c[0]})", f"{m}.getCoeff({c[0]}, {v})",
                      f"{m}.chgCoeff({c[0]}, {v}, {self.num()})"]
        if s:
            calls.append(f"{m}.getSOS({s[0]})")
        if q:
            calls.append(f"{m}.getQCRow({q[0]})")
        return rnd.choice(calls), None, m
    op_element_query.weight = 4

    def op_objective(self):
        m = self.model()
        if not m:
            return None
        e = self.expr(m) if self.rnd.random() < 0.95 else self.wrong(m)
        if e is None:
            return None
        sense = self.pick(["", ", vz.VRX.MINIMIZE", ", vz.VRX.MAXIMIZE", ", 1", ", -1"],
                          [", 0", ", 2", ", 'max'"])
        if self.rnd.random() < 0.1:
            return (f"{m}.setObjectiveN({e}, {self.rnd.randint(-1, 2)}, "
                    f"priority={self.rnd.randint(0, 2)})", None, m)
        return f"{m}.setObjective({e}{sense})", None, m
    op_objective.weight = 5

    def op_attr(self):
        rnd = self.rnd
        kinds = ["Model", "Var", "Constr", "QConstr", "SOS", "GenConstr", "MVar", "MConstr",
                 "MQConstr", "MGenConstr"]
        o = self.some(*rnd.sample(kinds, 1))
        if not o:
            return None
        name, m = o
        kind = next(k for k in kinds if o in self.held.get(k, ()))
        attrs = MODEL_ATTRS if kind == "Model" else ELEMENT_ATTRS[kind]
        a = self.pick(attrs, BAD_ATTRS + rnd.sample(VAR_ATTRS + CONSTR_ATTRS + MODEL_ATTRS, 2), 0.1)
        setting = rnd.random() < 0.4
        if kind in ("MVar", "MConstr", "MQConstr", "MGenConstr"):
            shape = self.shape.get(name, ())
            val = self.pick([self.num(), self.array(shape)], ["np.zeros((7,))", "[1, 2]"], 0.1)
        else:
            val = self.pick([self.num(), self.pick(NAMES), self.pick(VTYPES), self.pick(SENSES)],
                            BAD, 0.1)
        if kind == "Model" and rnd.random() < 0.3:
            v = self.vars(m, 1, 3)
            objs = f"[{', '.join(v)}]" if v else "[]"
            va = self.pick(VAR_ATTRS)
            if setting:
                return f"{name}.setAttr({va!r}, {objs}, [{', '.join(self.num() for _ in (v or []))}])", None, m
            return f"{name}.getAttr({va!r}, {objs})", None, m
        form = rnd.randrange(3) if a.isidentifier() else 0
        if setting:
            return (f"{name}.{a} = {val}" if form else f"{name}.setAttr({a!r}, {val})"), None, m
        if form == 2:
            return f"{name}.prefetchAttr({a!r})", None, m
        return (f"{name}.{a}" if form else f"{name}.getAttr({a!r})"), None, m
    op_attr.weight = 10

    def op_param(self):
        m = self.model()
        if not m:
            return None
        p, vals = self.rnd.choice(PARAMS)
        v = self.pick(vals, ["None", "'x'", "float('nan')"], 0.05)
        form = self.rnd.randrange(3)
        if form == 0:
            return f"{m}.setParam({p!r}, {v})", None, m
        if form == 1:
            return f"{m}.Params.{p} = {v}", None, m
        return f"{m}.getParamInfo({p!r})", None, m
    op_param.weight = 2

    def op_check(self):
        """After an update the element lists agree with the counts: an
        assertion with text, which fails the program."""
        m = self.model()
        if not m:
            return None
        lists = ", ".join(f"len({m}.get{k}())" for k in ("Vars", "Constrs", "QConstrs", "SOSs",
                                                          "GenConstrs"))
        counts = ", ".join(f"{m}.Num{k}" for k in ("Vars", "Constrs", "QConstrs", "SOS",
                                                    "GenConstrs"))
        return (f"{m}.update(); assert [{lists}] == [{counts}], "
                f"'the element lists and counts differ'"), None, m
    op_check.weight = 3

    def op_churn(self):
        """Many small objects made and dropped: the interpreter's free lists
        fill, so that what is freed next goes back to the allocator, where
        the sanitizer sees any use after it (or, without one, what is made
        next takes its place)."""
        n = self.rnd.choice([100, 200, 1000])
        return f"_ = [[i] for i in range({n})], [(i, i) for i in range({n})]; del _", None, None
    op_churn.weight = 3

    def op_remove(self):
        rnd = self.rnd
        m = self.model()
        if not m:
            return None
        kinds = ["Var", "Constr", "QConstr", "SOS", "GenConstr", "MVar", "MConstr"]
        o = self.some(*rnd.sample(kinds + ["tupledict", "LinExpr"] if rnd.random() < 0.1 else kinds,
                                  1), model=m)
        what = o[0] if o else self.wrong(m)
        if rnd.random() < 0.2:
            o2 = self.some("Var", "Constr", model=m)
            what = f"[{what}, {o2[0] if o2 else 'None'}]"
        return f"{m}.remove({what})", None, m
    op_remove.weight = 3

    def op_model_service(self):
        rnd = self.rnd
        m = self.model()
        if not m:
            return None
        calls = [(f"{m}.update()", 8), (f"{m}.optimize()", 12), (f"{m}.reset()", 2),
                 (f"{m}.reset({rnd.choice(['0', '1'])})", 1), (f"{m}.computeIIS()", 1),
                 (f"{m}.printStats()", 1), (f"{m}.printQuality()", 1),
                 (f"{m}.printAttr({self.pick(VAR_ATTRS)!r})", 1), (f"{m}.display()", 1),
                 (f"{m}.getJSONSolution()", 1), (f"str({m})", 1), (f"{m}.relax()", 1),
                 (f"{m}.fixed()", 1), (f"{m}.presolve()", 1), (f"{m}.getA()", 2),
                 (f"{m}.getQ()", 1), (f"{m}.terminate()", 1), (f"{m}.message('hi')", 1),
                 (f"{m}.convertToFixed()", 1), (f"{m}.optimize(lambda model, where: None)", 1),
                 (f"{m}.optimize(lambda model, where: 1 / 0)", 1),
                 (f"{m}.optimize(lambda model, where: where == vz.VRX.Callback.MULTIOBJ and "
                  f"model.cbStopOneMultiObj({rnd.randint(-1, 2)}))", 1),
                 (f"{m}.optimize(lambda model, where: where == vz.VRX.Callback.SIMPLEX and "
                  f"model.cbStopOneMultiObj({rnd.randint(0, 1)}))", 1)]
        code = rnd.choices([c for c, _ in calls], [w for _, w in calls])[0]
        if code.startswith(f"{m}.") and code.split(".")[1].split("(")[0] in (
                "relax", "fixed", "presolve", "copy"):
            name = self.new("m")
            return f"{name} = {code}", name, name
        return code, None, m
    op_model_service.weight = 12

    def op_solver_envs(self):
        """The concurrent and multi-objective environments: one asked for
        (and set), or all of a kind discarded."""
        rnd = self.rnd
        m = self.model()
        if not m:
            return None
        kind = rnd.choice(["Concurrent", "Multiobj"])
        if rnd.random() < 0.15:
            return f"{m}.discard{kind}Envs()", None, m
        num = self.pick(["0", "1", "2"], ["-1", "64", "'a'", "None"], 0.05)
        p, vals = rnd.choice([("Method", ["-1", "0", "1", "2", "3"]), ("Threads", ["1", "2"]),
                              ("TimeLimit", ["0.5", "1"]), ("Presolve", ["0", "-1"])])
        return f"{m}.get{kind}Env({num}).setParam({p!r}, {rnd.choice(vals)})", None, m
    op_solver_envs.weight = 3

    def op_feasrelax(self):
        rnd = self.rnd
        m = self.model()
        if not m:
            return None
        t = self.pick(["0", "1", "2"], ["3", "-1", "None"])
        b = lambda: self.pick(["True", "False"], ["None", "2"], 0.03)  # noqa: E731
        if rnd.random() < 0.5:
            return f"{m}.feasRelaxS({t}, {b()}, {b()}, {b()})", None, m
        vs = self.vars(m, 0, 3) or []
        cs = [c[0] for c in (self.some("Constr", model=m) for _ in range(rnd.randint(0, 2))) if c]
        pens = lambda k: (self.pick(["None", f"[{', '.join(self.num() for _ in range(k))}]"])  # noqa: E731
                          if k else "None")
        return (f"{m}.feasRelax({t}, {b()}, [{', '.join(vs)}], {pens(len(vs))}, {pens(len(vs))}, "
                f"[{', '.join(cs)}], {pens(len(cs))})"), None, m
    op_feasrelax.weight = 2

    def op_copy_dispose(self):
        rnd = self.rnd
        m = self.model()
        if not m:
            return None
        r = rnd.random()
        if r < 0.45:
            name = self.new("m")
            env = self.pick(["", "env"], ["None", "1"])
            return f"{name} = {m}.copy({env})", name, name
        if r < 0.75:
            return f"{m}.{rnd.choice(['dispose', 'dispose', 'close'])}()", None, m
        if r < 0.85:
            return "env.dispose()" if rnd.random() < 0.1 else f"{m}.update()", None, m
        return "import gc; gc.collect()", None, m
    op_copy_dispose.weight = 2

    def op_files(self):
        rnd = self.rnd
        m = self.model()
        if not m:
            return None
        f = f"'f{rnd.randrange(4)}.{rnd.choice(SUFFIXES)}'"
        r = rnd.random()
        if r < 0.5:
            return f"{m}.write({f})", None, m
        if r < 0.75:
            name = self.new("m")
            return f"{name} = vz.read({f}, {self.pick(['env'], ['None'])})", name, name
        return f"{m}.read({f})", None, m
    op_files.weight = 4

    # -- the matrix API

    def op_addmvar(self):
        m = self.model()
        if not m:
            return None
        rnd = self.rnd
        shape = self.pick(["3", "(2,)", "(2, 3)", "(1, 4)", "(3, 1)", "()", "(2, 2, 2)", "4"],
                          ["(0,)", "-1", "(2, -1)", "None", "'a'", "(2.5,)"], 0.08)
        name = self.new("X")
        args = [shape]
        if rnd.random() < 0.4:
            args.append(f"lb={self.pick(['0.0', '-1.0', '-vz.VRX.INFINITY'], ['np.zeros(5)'])}")
        if rnd.random() < 0.4:
            args.append(f"ub={self.pick(['1.0', '10.0'], ['np.ones((9, 9))', 'None'])}")
        if rnd.random() < 0.3:
            args.append(f"vtype={self.pick(VTYPES, BAD_VTYPES)}")
        if rnd.random() < 0.3:
            args.append(f"obj={self.num()}")
        if rnd.random() < 0.3:
            args.append(f"name={self.pick(NAMES + ['None'], BAD_NAMES)}")
        return f"{name} = {m}.addMVar({', '.join(args)})", name, m
    op_addmvar.weight = 6

    def op_matrix_expr(self):
        rnd = self.rnd
        a = self.some("MVar", "MLinExpr", "MQuadExpr")
        if not a:
            return None
        x, m = a
        shape = self.shape.get(x, ())
        b = self.some("MVar", "MLinExpr", "MQuadExpr", model=m)
        name = self.new("M")
        n = shape[-1] if shape else 1
        forms = [f"{x} + {b[0] if b else x}", f"{x} - {self.array(shape)}",
                 f"{self.num()} * {x}", f"{x} * {self.array(shape)}", f"-{x}",
                 f"{x} / {self.pick(['2.0', '-4'], ['0', x])}",
                 f"{self.array((rnd.randint(1, 3), n), sparse=rnd.random() < 0.5)} @ {x}",
                 f"{x} @ {self.array((n,))}", f"{x} @ {x}", f"{x} * {x}", f"{x}.sum()",
                 f"{x}.sum(axis={rnd.randint(-1, 2)})", f"{x}[0]", f"{x}[..., -1]", f"{x}[:1]",
                 f"{x}.T" if "MVar" in [k for k in self.held if a in self.held[k]] else f"{x}.copy()",
                 f"{x} + {self.var(m) or '1'}", f"{x} + {self.linexpr(m) or '1'}",
                 f"{x} * {self.var(m) or '1'}", f"{self.array(shape)} + {x}",
                 f"{x} @ {self.array((n, rnd.randint(1, 3)), sparse=rnd.random() < 0.5)}",
                 f"vz.{rnd.choice(['hstack', 'vstack'])}([{x}, {b[0] if b else x}])",
                 f"vz.concatenate([{x}, {b[0] if b else x}], axis={rnd.randint(-1, 1)})",
                 f"{x}.reshape(-1)", f"{x}.item()", f"{x} ** 2", f"{x}.copy()",
                 f"vz.MLinExpr.zeros({tuple(shape)}) + {x}"]
        if b and rnd.random() < 0.2:
            forms.append(f"{x} @ {b[0]}")
        if rnd.random() < 0.05:
            forms.append(f"{x} {rnd.choice(['+', '*', '@', '-'])} {self.wrong(m)}")
        return f"{name} = {rnd.choice(forms)}", name, m
    op_matrix_expr.weight = 10

    def op_matrix_inplace(self):
        rnd = self.rnd
        a = self.some("MLinExpr", "MQuadExpr")
        if not a:
            return None
        x, m = a
        shape = self.shape.get(x, ())
        b = self.some("MVar", "MLinExpr", model=m)
        other = b[0] if b else self.num()
        calls = [f"{x} += {other}", f"{x} -= {self.array(shape)}", f"{x} *= {self.num()}",
                 f"{x} /= {self.pick(['2.0'], ['0', 'np.zeros(3)'])}", f"{x}.clear()",
                 f"{x}.getValue()", f"str({x})", f"{x}.tolist()" if rnd.random() < 0.1 else f"len({x})",
                 f"{x}[0] = {self.var(m) or '1'}", f"{x}[...] = {other}",
                 f"{x}.getConstant()", f"{x}.item()"]
        return rnd.choice(calls), None, m
    op_matrix_inplace.weight = 4

    def op_matrix_constr(self):
        rnd = self.rnd
        a = self.some("MVar", "MLinExpr", "MQuadExpr")
        m = self.model()
        if not a or not m:
            return None
        x = a[0]
        m = a[1] if rnd.random() < 0.9 and a[1] else m
        shape = self.shape.get(x, ())
        name = self.new("C")
        rhs = self.pick([self.num(), self.array(shape)], [self.array((5,)), "'x'"], 0.08)
        op = rnd.choice(["<=", ">=", "=="])
        form = rnd.randrange(6)
        if form <= 2:
            code = f"{m}.addConstr({x} {op} {rhs}{', name=' + self.pick(NAMES, BAD_NAMES) if rnd.random() < 0.3 else ''})"
        elif form == 3:
            xv = self.matrix_vec(m)
            if not xv:
                return None
            n = self.shape[xv][0]
            k = rnd.randint(1, 3)
            if rnd.random() < 0.1:
                n += 1
            sense = self.pick(SENSES, BAD_SENSES) if rnd.random() < 0.8 else f"np.array([{', '.join([rnd.choice(SENSES[:3])] * k)}])"
            code = f"{m}.addMConstr({self.array((k, n), sparse=rnd.random() < 0.5)}, {xv}, {sense}, {self.array((k,))})"
        elif form == 4:
            xv = self.matrix_vec(m)
            if not xv:
                return None
            n = self.shape[xv][0]
            xq = self.pick([xv], [self.matrix_vec(m) or xv, "None"], 0.2)
            q = "np.eye(%d)" % n if rnd.random() < 0.5 else self.array((n, n), sparse=rnd.random() < 0.5)
            c = self.pick([self.array((n,)), "None"])
            code = (f"{m}.addMQConstr({q}, {c}, {self.pick(SENSES, BAD_SENSES)}, {self.num()}, "
                    f"{xv}, {xq}{', ' + xv if c != 'None' else ''})")
        else:
            b = self.some("Var", model=m)
            t = f"{x} {op} {rhs}"
            if not b:
                return None
            code = f"{m}.addConstr(({b[0]} == 1) >> ({t}))"
        return f"{name} = {code}", name, m
    op_matrix_constr.weight = 7

    def op_matrix_objective(self):
        rnd = self.rnd
        m = self.model()
        xv = self.matrix_vec(m)
        if not m or not xv:
            return None
        n = self.shape[xv][0]
        if rnd.random() < 0.5:
            a = self.some("MLinExpr", "MQuadExpr", model=m)
            e = f"{a[0]}.sum()" if a else f"{xv}.sum()"
            return f"{m}.setObjective({e}{self.pick(['', ', vz.VRX.MAXIMIZE'])})", None, m
        q = self.pick(["None", f"np.eye({n})", self.array((n, n), sparse=True)])
        c = self.pick(["None", self.array((n,))], [self.array((n + 1,))])
        xq = f", {xv}, {xv}" if q != "None" else ", None, None"
        return (f"{m}.setMObjective({q}, {c}, {self.num()}{xq}, {xv if c != 'None' else 'None'}, "
                f"{self.pick(['vz.VRX.MINIMIZE', 'vz.VRX.MAXIMIZE'])})"), None, m
    op_matrix_objective.weight = 2

    def op_matrix_handles(self):
        rnd = self.rnd
        o = self.some("MVar", "MConstr", "MQConstr", "MGenConstr")
        if not o:
            return None
        x, m = o
        name = self.new("H")
        forms = [f"{x}[0]", f"{x}.tolist()", f"{x}.item()", f"{x}[{rnd.randint(-3, 3)}]",
                 f"{x}.reshape(-1)" if rnd.random() < 0.5 else f"{x}[::-1]",
                 f"{x}.shape", f"{x}.size", f"{x}.ndim", f"repr({x})",
                 f"vz.MVar.fromlist([{self.var(m) or '1'}])"]
        return f"{name} = {rnd.choice(forms)}", name, m
    op_matrix_handles.weight = 3
