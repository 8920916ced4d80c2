"""Layout of the namespace help texts (class docstrings)."""
import re

import pytest

import vivazade
from vivazade import VRX

ENTRY = re.compile(r"^    (\w+):( +)\S")


def blocks(doc):
    """The blank-line separated blocks of a help text, as lists of lines."""
    return [b.split("\n") for b in doc.lstrip("\n").rstrip().split("\n\n")]


def sections(doc):
    """(heading, entry names) of each block that has entries."""
    out = []
    for lines in blocks(doc):
        names = [m.group(1) for m in map(ENTRY.match, lines[1:]) if m]
        if names:
            out.append((lines[0], names))
    return out


def check_frame(doc, end):
    assert doc.startswith("\n")
    assert doc.endswith(end)
    for line in doc.split("\n"):
        assert line == "" or line.startswith("  "), line
    # Continuation lines sit under the start of the description above them.
    lines = doc.split("\n")
    for prev, line in zip(lines, lines[1:]):
        m = ENTRY.match(prev)
        if m and line.startswith("     ") and not ENTRY.match(line):
            assert len(line) - len(line.lstrip()) == m.end() - 1, line


NAMESPACE_DOCS = [
    (vivazade.AttrConstClass, "\n\n  "),
    (vivazade.ParamConstClass, "\n  "),
    (vivazade.CallbackClass, "\n  "),
    (vivazade.ErrorConstClass, "\n  "),
    (vivazade.StatusConstClass, "\n  "),
]


@pytest.mark.parametrize("cls, end", NAMESPACE_DOCS)
def test_frame_and_indentation(cls, end):
    check_frame(cls.__doc__, end)


def test_help_reaches_the_docstrings():
    for lower, upper in [("attr", "Attr"), ("param", "Param"), ("callback", "Callback"),
                         ("error", "Error"), ("status", "Status")]:
        assert getattr(VRX, lower).__doc__ is getattr(VRX, upper).__doc__
        assert getattr(VRX, lower).__doc__ == type(getattr(VRX, lower)).__doc__


def test_vrx_help_text():
    doc = VRX.__doc__
    lines = doc.split("\n")
    assert (len(lines), len(doc)) == (34, 1126)
    assert lines[0] == "" and lines[-1] == "  "
    assert lines[1] == "  Velrix constants.  Constants defined in this class are as follows:"
    headings = [i for i, l in enumerate(lines) if l.startswith("    ") and l[4] != " "]
    assert [lines[i].strip() for i in headings] == [
        "Basis status (e.g., var.vBasis == VRX.BASIC):",
        "Constraint sense (e.g., constr.sense = VRX.LESS_EQUAL):",
        "Variable types (e.g., var.vType = VRX.INTEGER):",
        "SOS types:",
        "General constraint types:",
    ]
    for i in headings:
        assert lines[i - 1] == "" and lines[i + 1] == ""
    gen = [l for l in lines if l.startswith("      GENCONSTR_")]
    assert [len(l.split(",")) - (l.endswith(",")) for l in gen] == [5, 4, 4, 4]
    names = ", ".join(l.strip() for l in gen).replace(",,", ",").split(", ")
    assert names == sorted(names, key=lambda n: getattr(VRX, n))
    assert names[-1] == "GENCONSTR_TAN" and "GENCONSTR_LOGISTIC" not in doc
    assert lines[-2] == '  (e.g., "help(VRX.attr)").'
    assert lines[-6] == ""


ATTR_SECTIONS = [
    ("General model attributes (e.g., model.numConstrs):", 51),
    ("Variable attributes (e.g., var.lb):", 30),
    ("Constraint attributes (e.g., constr.sense):", 14),
    ("SOS (e.g., sos.IISSOS):", 2),
    ("Quadratic constraint attributes (e.g., qc.sense):", 8),
    ("GenConstr (e.g., genconstr.IISGenConstr):", 4),
    ("GenConstr (only for function constraints)", 5),
    ("Multi-objectives", 9),
    ("Multi-scenarios", 9),
    ("Batch Objects", 4),
]


def test_attr_help_sections():
    doc = vivazade.AttrConstClass.__doc__
    found = sections(doc)
    assert [(h.strip(), len(n)) for h, n in found] == ATTR_SECTIONS
    entries = [n for _, ns in found for n in ns]
    assert len(entries) == 136
    assert ["QCsense", "QCrhs", "QCname", "QCpi", "QCslack"] == [
        n for n in entries if n.startswith("QC") and n != "QCTag"]
    for missing in ["NumQCNZs", "NumPWLObjVars", "KappaExact", "ObjBoundC",
                    "TuneResultCount", "BarX", "PWLObjCvx", "MaxVio", "ConstrVio"]:
        assert missing.lower() not in {n.lower() for n in entries}
    # Each entry names a real attribute, whatever its capitalization.
    attrs = {n.lower(): n for n in vars(vivazade.AttrConstClass) if not n.startswith("_")}
    assert all(n.lower() in attrs for n in entries)
    assert "\n  Solution quality (e.g., model.constrVio):\n" in doc
    assert "Capitalization is ignored in Velrix attribute names, so\n" \
           "  model.numConstrs and model.NumConstrs are equivalent.\n" in doc
    assert "\n  Velrix attributes can be grouped into the following categories:\n" in doc


@pytest.mark.parametrize("entry, text", [
    ("vType", "VRX.SEMIINT"), ("start", "VRX.UNDEFINED"),
    ("GenConstrType", "VRX.GENCONSTR_MAX"),
    ("Status", "(help(VRX) gives a list of codes)"),
    ("BatchStatus", "(help(VRX) gives a list of codes)"),
])
def test_attr_entries_name_vrx_constants(entry, text):
    doc = vivazade.AttrConstClass.__doc__
    start = doc.index("\n    %s: " % entry)
    end = re.compile(r"\n(    \w|\n)").search(doc, start + 1).start()
    assert text in doc[start:end]


PARAM_SECTIONS = [
    ("Termination: affect the termination of an optimize() call", 11),
    ("Tolerances: control the allowable feasibility or optimality violations", 9),
    ("Simplex: affect the simplex algorithms", 12),
    ("Barrier: affect the barrier algorithms", 6),
    ("MIP: affect the MIP algorithms", 31),
    ("Presolve: affect the presolve algorithms", 15),
    ("Tuning: affect the operation of the tuning tool", 11),
    ("Multiple solutions: determines how the MIP search looks for solutions", 4),
    ("MIP cuts: affect the generation of MIP cutting planes", 25),
    ("Distributed algorithms: used for distributed optimization", 2),
    (None, 17),
    ("Other:", 28),
]


def test_param_help_sections():
    doc = vivazade.ParamConstClass.__doc__
    found = sections(doc)
    assert len(found) == len(PARAM_SECTIONS)
    for (heading, names), (want, count) in zip(found, PARAM_SECTIONS):
        assert heading.startswith("  ") and not heading.startswith("   ")
        if want:
            assert heading.strip() == want
        assert len(names) == count
    remote = found[10]
    assert remote[0].strip().endswith("remote server") and remote[1][0] == "CSAPIAccessID"
    by_section = {h.strip().split(":")[0]: n for h, n in found}
    assert "IntegralityFocus" in by_section["MIP"]
    assert {"StartNodeLimit", "StartNumber"} <= set(by_section["MIP"])
    assert "Disconnected" in by_section["Other"]
    entries = [n for _, ns in found for n in ns]
    constants = [n for n in vars(vivazade.ParamConstClass) if not n.startswith("_")]
    assert sorted(entries) == sorted(set(constants) - {"DistributedMIPJobs", "CloudHost",
                                                        "JobID"})
    assert "\n  Parameters fall into the following categories:\n" in doc
    closing = blocks(doc)[-2:]
    assert "'*'" in " ".join(closing[0]) and "case" in " ".join(closing[0])
    assert "paramHelp" in " ".join(closing[1])


def test_callback_help_text():
    doc = vivazade.CallbackClass.__doc__
    (where_head, where), (what_head, what) = sections(doc)
    assert where_head == "  Possible 'where' values (e.g., where == VRX.Callback.MIP) are:"
    assert where == ["POLLING", "PRESOLVE", "SIMPLEX", "BARRIER", "MIP", "MIPSOL",
                     "MIPNODE", "MULTIOBJ", "IIS", "MESSAGE"]
    columns = {m.end() - 1 for m in map(ENTRY.match, doc.split("\n"))
               if m and m.group(1) in where}
    assert columns == {14}
    assert what_head == ("  Allowed 'what' values (e.g., cbGet(VRX.Callback.MIP_OBJBND))"
                         " are:")
    assert len(what) == 53
    assert what[:2] == ["RUNTIME", "WORK"] and what[-1] == "MSG_STRING"
    assert "PRE_COECHG" not in what and "MIPNODE_BRVAR" not in what
    assert what[what.index("MIPNODE_SOLCNT") + 1] == "MIPNODE_SBRVAR"
    assert doc.endswith(
        "\n  Your callback method can call other methods on the model object:\n"
        "    cbCut(), cbGet(), cbGetNodeRel(), cbGetSolution(), cbSetSolution()\n  ")


@pytest.mark.parametrize("prefix", ["MIP_", "MIPSOL_", "MIPNODE_"])
def test_callback_objective_and_bound_lines(prefix):
    doc = vivazade.CallbackClass.__doc__
    assert "\n    %sOBJBST: Best known feasible objective\n" % prefix in doc
    assert "\n    %sOBJBND: Best known objective bound\n" % prefix in doc


def test_error_help_text():
    doc = vivazade.ErrorConstClass.__doc__
    [(heading, names)] = sections(doc)
    assert heading == ("  Velrix error codes (e.g., exception.errno =="
                       " VRX.ERROR_OUT_OF_MEMORY):")
    codes = [k for k in vars(vivazade.ErrorConstClass) if not k.startswith("_")]
    head = codes[:codes.index("INVALID_PIECEWISE_OBJ") + 1]
    assert names == head + ["JOB_REJECTED", "NOT_SUPPORTED", "NOT_IN_MODEL",
                            "FAILED_TO_CREATE_MODEL", "CLOUD", "MODEL_MODIFICATION",
                            "CSWORKER", "TUNE_MODEL_TYPES", "INTERNAL"]
    lines = doc.split("\n")
    job = [l for l in lines if l.startswith("    JOB_REJECTED: ")]
    assert len(job) == 2 and job[0] == job[1]
    assert [l for l in lines if l.startswith("    NOT_SUPPORTED: ")] == [
        "    NOT_SUPPORTED: Requested operation is not supported",
        "    NOT_SUPPORTED: Operation is not supported"]
    assert "UPDATEMODE_CHANGE" not in doc


def test_status_help_text():
    doc = vivazade.StatusConstClass.__doc__
    [(heading, names)] = sections(doc)
    assert heading == ("  Velrix optimization status codes (e.g., model.status =="
                       " VRX.OPTIMAL):")
    assert names == [k for k in vars(vivazade.StatusConstClass) if not k.startswith("_")]
    assert "\n    OPTIMAL: Solve to optimality (subject to tolerances)\n" in doc
