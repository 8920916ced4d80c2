import pytest
from vivazade import ParamClass, ParamConstClass, VelrixError


@pytest.fixture
def view(env):
    return ParamClass(env)


def test_reads_and_writes_go_to_the_environment(env, view):
    view.TimeLimit = 100
    assert env.getParam("TimeLimit") == 100.0
    assert view.timelimit == 100.0  # reads take any letter case
    view.threads = 4
    assert view.Threads == 4
    view.TimeLimit = "default"
    assert view.TimeLimit == float("inf")
    assert "TimeLimit" not in view.__dict__


def test_change_list_and_printed_form(env, view):
    assert view._getChangeList() == "No parameter changes"
    assert repr(view) == "<vivazade.ParamClass: No parameter changes>"
    view.TimeLimit = 100
    view.Threads = 4
    assert view._getChangeList() == "Parameter changes: TimeLimit=100.0, Threads=4"
    view.Threads = 0
    view.WorkerPassword = "s3cr3t"
    assert view._getChangeList() == "Parameter changes: TimeLimit=100.0, WorkerPassword=(user-defined)"
    assert repr(env) == "<vivazade.Env, " + view._getChangeList() + ">"


def test_underscore_names_are_plain_attributes(view):
    view._note = 1
    assert view._note == 1
    with pytest.raises(AttributeError, match=r"^No parameter named '_other'$"):
        view._other


@pytest.mark.parametrize("name, exc, text", [
    ("NoSuch", VelrixError, "Unknown parameter 'NoSuch'"),
    ("*Limit", VelrixError, "Multiple matching parameters: "),
])
def test_refused_writes(view, name, exc, text):
    with pytest.raises(exc, match=text):
        setattr(view, name, 1)


def test_read_of_unknown_name(view):
    with pytest.raises(AttributeError, match=r"^No parameter named 'Time\*'$"):
        getattr(view, "Time*")
    assert not hasattr(view, "NoSuch")


def test_empty_attribute_name(view):
    with pytest.raises(IndexError):
        setattr(view, "", 1)


def test_dir_lists_every_parameter_once(view):
    names = dir(view)
    assert names == sorted(names)
    assert names.count("TimeLimit") == 1
    assert {"_getChangeList", "_ParamClass__env", "__init__"} <= set(names)
    assert len([n for n in names if n in set(view._ParamClass__env._paramlist("*"))]) == 174


def test_view_without_environment_fails_cleanly():
    bare = ParamClass.__new__(ParamClass)
    with pytest.raises(AttributeError):
        bare.TimeLimit
    with pytest.raises(AttributeError):
        bare.TimeLimit = 1


def test_view_of_disposed_environment(env, view):
    env.dispose()
    with pytest.raises(VelrixError, match="Invalid Environment"):
        view.TimeLimit = 1
    with pytest.raises(VelrixError, match="Invalid Environment"):
        view.TimeLimit


def paragraphs(doc):
    assert doc.startswith("\n") and doc.endswith("\n  ")
    return [p.split("\n") for p in doc[1:-3].split("\n\n")]


def entry(lines, name):
    return next(i for i, line in enumerate(lines) if line.startswith(f"    {name}: "))


def test_class_help_text_is_the_namespace_help_with_its_own_changes():
    own, namespace = (paragraphs(cls.__doc__) for cls in (ParamClass, ParamConstClass))
    assert own[0][-2:] == ["    limit = model.Params.nodeLimit", "    model.Params.MIPGap = 0.0"]
    assert "Model.Params" in " ".join(own[0])
    # The sections follow the namespace help, and the paragraph on naming
    # parameters that comes before its last paragraph is left out.
    assert len(own) == len(namespace) - 1 and own[-1] == namespace[-1]
    expected = [list(lines) for lines in namespace[1:-2]]
    mip = next(lines for lines in expected if lines[0].startswith("  MIP: "))
    other = next(lines for lines in expected if lines[0] == "  Other:")
    moved = mip.pop(entry(mip, "IntegralityFocus"))
    other.insert(entry(other, "IISMethod") + 1, moved)
    assert other[entry(other, "IntegralityFocus") + 1].startswith("    JSONSolDetail: ")
    presolve = next(lines for lines in expected if lines[0].startswith("  Presolve: "))
    for name, old, new in [("PreSOS1Encoding", "Encoding used to", "encoding used to"),
                           ("PreSOS2Encoding", "Encoding used to reformulate SOS2",
                            "encoding used to refromulate SOS2")]:
        i = entry(presolve, name)
        assert presolve[i].startswith(f"    {name}: {old}")
        presolve[i] = presolve[i].replace(old, new)
    assert own[1:-1] == expected


def test_class_help_text_entries():
    entries = [line.split(":")[0].strip() for line in ParamClass.__doc__.splitlines()
               if line.startswith("    ") and not line.startswith("     ")
               and ":" in line and "=" not in line]
    assert len(entries) == len(set(entries)) == 171
    assert not {"CloudHost", "JobID", "DistributedMIPJobs"} & set(entries)
