import math

import pytest
import vivazade
from vivazade import Env, VelrixError


def test_param_info_by_type(env):
    assert env._getParamInfo("Threads") == ("Threads", int, 0, 0, 1024, 0, 0)
    assert env._getParamInfo("timelimit") == ("timelimit", float, math.inf, 0.0, math.inf,
                                              math.inf, 0)
    assert env._getParamInfo("LogFile") == ("LogFile", str, "", "", "", "", 0)
    assert env._getParamInfo("BestObjStop")[2:6] == (-math.inf, -math.inf, math.inf,
                                                     -math.inf)
    assert env._getParamInfo("Time*") is None
    with pytest.raises(ValueError, match="embedded null character"):
        env._getParamInfo("Time\0Limit")
    with pytest.raises(AttributeError):
        env._getParamInfo(5)


@pytest.mark.parametrize("value, sent", [(True, 1), (2.9, 2), (-2.9, -2), (7, 7)])
def test_integer_conversion(env, value, sent):
    env.setParam("StartNodeLimit", value)
    assert env.getParam("StartNodeLimit") == sent


def test_smallest_int_converts_and_the_solver_judges_the_range(env):
    with pytest.raises(VelrixError) as err:
        env.setParam("StartNodeLimit", -2 ** 31)
    assert err.value.errno == 10008


@pytest.mark.parametrize("value, exc, text", [
    ("3", TypeError, "an integer is required"),
    (2 ** 31, OverflowError, "value too large to convert to int"),
    (2 ** 70, OverflowError, "value too large to convert to int"),
    (-2 ** 70, OverflowError, "value too large to convert to int"),
    (None, TypeError, "an integer is required"),
])
def test_integer_refusals_leave_value_unchanged(env, value, exc, text):
    with pytest.raises(exc, match=text):
        env.setParam("Threads", value)
    assert env.getParam("Threads") == 0


def test_double_conversion_and_infinities(env):
    env.setParam("TimeLimit", 100)
    assert env.getParam("TimeLimit") == 100.0
    env.setParam("Cutoff", -math.inf)
    assert env.getParam("Cutoff") == -math.inf
    env.setParam("BestObjStop", 1e100)
    assert env.getParam("BestObjStop") == math.inf
    with pytest.raises(TypeError):
        env.setParam("TimeLimit", "soon")
    with pytest.raises(VelrixError) as err:
        env.setParam("TimeLimit", math.nan)
    assert err.value.errno == 10008
    with pytest.raises(VelrixError) as err:
        env.setParam("MIPGap", -1)
    assert err.value.errno == 10008 and "out of range" in str(err.value)
    assert env.getParam("MIPGap") == 1e-4


@pytest.mark.parametrize("size", [0, 511, 512, 5000])
def test_string_values_of_any_length(env, size):
    value = ("\u00e9" * size)[:size] if size < 3 else "d" * (size - 2) + "\u00e9"
    env.setParam("ResultFile", value)
    assert env.getParam("ResultFile") == value


def test_string_refusals(env):
    with pytest.raises(AttributeError):
        env.setParam("ResultFile", 5)
    with pytest.raises(ValueError, match="null"):
        env.setParam("ResultFile", "a\0b")
    env.setParam("ResultFile", b"raw bytes")
    assert env.getParam("ResultFile") == "raw bytes"


@pytest.mark.parametrize("word", ["default", "DEFAULT", "Default"])
def test_default_text_restores_default(env, word):
    env.setParam("TimeLimit", 5)
    env.setParam("TimeLimit", word)
    env.setParam("NodefileDir", "/tmp")
    env.setParam("NodefileDir", word)
    assert env.getParam("TimeLimit") == math.inf
    assert env.getParam("NodefileDir") == "."


def test_patterns(env):
    assert env._paramlist("TiMeLiMiT") == ["TiMeLiMiT"]
    assert env._paramlist("*") == [env._paramlist("*")[i] for i in range(174)]
    assert len(env._paramlist("*")) == 174
    assert env._paramlist(5) == [] and env._paramlist(None) == []
    assert env._paramlist("mipgap*") == ["MIPGap", "MIPGapAbs"]
    assert env._paramlist("MIPGap?bs") == ["MIPGapAbs"]
    assert env._paramlist("[!M]IPGap") == []
    env.setParam("timel*", 20)  # one match, the solver's spelling
    assert env.getParam("TimeLimit") == 20.0
    with pytest.raises(VelrixError) as err:
        env.setParam("*Cuts", 1)
    assert err.value.errno == 0
    assert str(err.value) == "Multiple matching parameters: " + str(env._paramlist("*Cuts"))
    with pytest.raises(VelrixError, match=r"^Unknown parameter 'Nothing\*'$"):
        env.setParam("Nothing*", 1)
    with pytest.raises(VelrixError, match=r"^Unknown parameter 'Time\*'$"):
        env.getParam("Time*")


def test_change_list_format(env):
    env.setParam("TimeLimit", 100)
    env.setParam("Threads", 4)
    assert repr(env) == "<vivazade.Env, Parameter changes: TimeLimit=100.0, Threads=4>"
    env.setParam("TimeLimit", "default")
    env.setParam("ResultFile", "out sol")
    env.setParam("Cutoff", -math.inf)
    env.setParam("ObjNumber", 3)  # a selector: never listed
    env.setParam("WorkerPassword", "hunter2")
    assert repr(env) == ("<vivazade.Env, Parameter changes: Cutoff=-inf, "
                         "WorkerPassword=(user-defined), ResultFile=out sol, Threads=4>")
    env.resetParams()
    assert repr(env) == "<vivazade.Env, No parameter changes>"


def test_param_file_round_trip(env, tmp_path, capsys):
    env.setParam("TimeLimit", 0.1)
    env.setParam("Threads", 3)
    env.setParam("ResultFile", " padded ")
    env.setParam("WorkerPassword", "hunter2")
    path = tmp_path / "changed.prm"
    env.writeParams(str(path))
    assert capsys.readouterr().out.endswith(
        "Wrote non-default parameter settings to file " + str(path) + "\n")
    assert "hunter2" not in path.read_text()
    other = Env()
    other.readParams(str(path))
    expected = repr(env).replace(", WorkerPassword=(user-defined)", "")
    assert repr(other) == expected
    other.dispose()


def test_write_params_with_bytes_name(env, tmp_path, capsys):
    env.setParam("Threads", 2)
    path = tmp_path / "b.prm"
    env.writeParams(str(path).encode())
    assert path.read_text().splitlines()[-1] == "Threads 2"
    assert capsys.readouterr().out.endswith(str(path) + "\n")


def test_param_file_failures(env, tmp_path, capsys):
    bad = tmp_path / "bad.prm"
    bad.write_text("# comment\nThreads 2\nNoSuchParam 1\n")
    with pytest.raises(VelrixError) as err:
        env.readParams(str(bad))
    assert err.value.errno == 10007 and "line 3" in str(err.value)
    assert env.getParam("Threads") == 0
    with pytest.raises(VelrixError) as err:
        env.readParams(str(tmp_path / "missing.prm"))
    assert err.value.errno == 10012
    capsys.readouterr()
    with pytest.raises(VelrixError) as err:
        env.writeParams(str(tmp_path / "no" / "dir.prm"))
    assert err.value.errno == 10013
    assert capsys.readouterr().out == ""  # no notice after a failure


def test_reset_params_logs_around_the_reset(env, capsys):
    env.setParam("Threads", 2)
    capsys.readouterr()
    env.resetParams()
    assert capsys.readouterr().out == "Reset all parameters\n"
    assert env.getParam("Threads") == 0


def test_parameter_help_texts():
    assert "Set a parameter to a new value." in Env.setParam.__doc__
    assert Env.getParam.__doc__.startswith("\n    ROUTINE:\n      getParam(paramname)\n")
    assert "IterationLimit 1000" in Env.readParams.__doc__
    assert Env._paramlist.__doc__ is None


def test_infinity_is_read_from_vrx_at_each_call(env, monkeypatch):
    env.setParam("FeasRelaxBigM", 1e7)
    monkeypatch.setattr(vivazade.VRX, "INFINITY", 1e6)
    assert env.getParam("FeasRelaxBigM") == math.inf
