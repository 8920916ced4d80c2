import pytest
import vivazade
from vivazade import ParamClass, VelrixError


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


def test_class_help_text():
    doc = ParamClass.__doc__
    assert doc.startswith("\n") and doc.endswith("\n  ")
    assert "model.Params.MIPGap = 0.0" in doc
    other = doc[doc.index("\n  Other:"):]
    assert other.index("IISMethod:") < other.index("IntegralityFocus:") < other.index(
        "JSONSolDetail:")
    entries = [line.split(":")[0].strip() for line in doc.splitlines()
               if line.startswith("    ") and not line.startswith("     ")
               and ":" in line and "=" not in line]
    assert len(entries) == len(set(entries)) == 171
    assert not {"CloudHost", "JobID", "DistributedMIPJobs"} & set(entries)
