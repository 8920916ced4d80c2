import math

import pytest
import vivazade
from vivazade import VelrixError, velrix


def test_parameter_functions_act_on_the_default_env():
    vivazade.setParam(paramname="TimeLimit", newvalue=100)
    info = vivazade.getParamInfo(paramname="TimeLimit")
    assert info == ("TimeLimit", float, 100.0, 0.0, math.inf, math.inf)
    vivazade.setParam("TimeLimit", "default")
    assert vivazade.getParamInfo("TimeLimit")[2] == math.inf
    vivazade.disposeDefaultEnv()
    vivazade.setParam("Threads", 2)
    vivazade.disposeDefaultEnv()
    assert vivazade.getParamInfo("Threads")[2] == 0  # a new default environment


def test_param_file_functions(tmp_path):
    vivazade.setParam("Threads", 3)
    path = str(tmp_path / "p.prm")
    vivazade.writeParams(filename=path)
    vivazade.resetParams()
    assert vivazade.getParamInfo("Threads")[2] == 0
    vivazade.readParams(filename=path)
    assert vivazade.getParamInfo("Threads")[2] == 3


@pytest.mark.parametrize("call", [
    lambda: vivazade.setParam(paramname="Threads", newval=1),
    lambda: vivazade.models(1),
    lambda: vivazade.resetParams(1),
    lambda: vivazade.disposeDefaultEnv(None),
    lambda: vivazade.read(),
    lambda: vivazade.help(1, 2),
    lambda: vivazade.paramHelp("a", "b"),
    lambda: vivazade.getParamInfo(),
])
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("name, text", [
    ("NoSuchParam", "Unknown parameter 'NoSuchParam'"),
    ("*Limit", "Multiple matching parameters: "),
])
def test_get_param_info_refusals(capsys, name, text):
    with pytest.raises(VelrixError, match=text) as err:
        vivazade.getParamInfo(name)
    assert err.value.errno == 0
    assert capsys.readouterr().out == ""


def test_get_param_info_takes_a_pattern_with_one_match():
    assert vivazade.getParamInfo("mipgapa*")[:3] == ("MIPGapAbs", float, 1e-10)
    assert vivazade.getParamInfo("mipgap")[0] == "mipgap"


def test_system_warns_and_runs(tmp_path):
    marker = tmp_path / "ran"
    with pytest.warns(DeprecationWarning, match=r"vivazade.system\(\) is deprecated"):
        assert vivazade.system(command=f"touch {marker}; exit 3") is None
    assert marker.exists()


def test_models_without_models(capsys):
    with pytest.warns(DeprecationWarning, match=r"The models\(\) function is deprecated"):
        assert vivazade.models() is None
    assert capsys.readouterr().out == "No models currently loaded\n"
    assert velrix._defaultenv is None


def test_models_lists_main_models(main_models, capsys, monkeypatch):
    monkeypatch.setattr(velrix, "_getmodels",
                        classmethod(lambda cls: [("m", "M1"), ("n", "M1")]))
    with pytest.warns(DeprecationWarning):
        vivazade.models()
    assert capsys.readouterr().out == "Currently loaded models:\nm : M1\nn : M1\n"


def test_read_pattern_without_match(tmp_path, capsys):
    pattern = str(tmp_path / "*.mps")
    with pytest.raises(VelrixError) as err:
        vivazade.read(filename=pattern)
    assert (err.value.errno, str(err.value)) == (0, "Unable to read model")
    assert capsys.readouterr().out == f"No file matching '{pattern}' found\n"
    assert velrix._defaultenv is None


def test_read_needs_the_default_env_only_without_env(monkeypatch, env, tmp_path):
    monkeypatch.setenv("VIVAZADE_ALLOW_DEFAULTENV", "0")
    with pytest.raises(VelrixError, match="VIVAZADE_ALLOW_DEFAULTENV=0"):
        vivazade.read(str(tmp_path / "m.lp"))
    with pytest.raises(VelrixError):  # fails in the solver, not for the default env
        vivazade.read(str(tmp_path / "m.lp"), env)
    assert velrix._defaultenv is None


SHELL_HELP_FIRST = "\n  Velrix shell.  Available top-level commands are:\n"


def test_help(capsys):
    vivazade.help()
    out = capsys.readouterr().out
    assert out.startswith(SHELL_HELP_FIRST) and out.endswith("Velrix parameters\n  \n")
    assert len(out.split("\n")) == 26  # 25 lines and print's newline
    vivazade.help(None)
    assert capsys.readouterr().out == out
    vivazade.help(vivazade.setParam)
    assert capsys.readouterr().out == vivazade.setParam.__doc__ + "\n"
    vivazade.help(argument=vivazade.help)
    assert capsys.readouterr().out == "None\n"


def test_module_function_help_layout():
    for fn in (vivazade.system, vivazade.read, vivazade.models, vivazade.disposeDefaultEnv,
               vivazade.getParamInfo, vivazade.setParam, vivazade.resetParams,
               vivazade.readParams, vivazade.writeParams, vivazade.paramHelp):
        doc = fn.__doc__
        assert doc.startswith("\n  ROUTINE:\n    ") and doc.endswith("\n  "), fn.__name__
    assert "Release default Velrix environment." in vivazade.disposeDefaultEnv.__doc__


def test_param_help_of_one_parameter(capsys):
    vivazade.paramHelp("NodeLimit")
    row = capsys.readouterr().out
    assert row.startswith("\n  PARAMETER NAME:\n    NodeLimit\n\n  TYPE:\n    Double\n")
    assert row.endswith("    Default : Infinity\n  \n")
    vivazade.paramHelp(paramname="bestobjstop*")
    assert ("  VALUES:\n    Minimum : -1e100\n    Maximum :  1e100\n    Default : -1e100\n"
            in capsys.readouterr().out)
    vivazade.paramHelp("nodelimit")  # a known name in another case
    assert capsys.readouterr().out == row


@pytest.mark.parametrize("name, type_word, values", [
    ("BarIterLimit", "Integer", "Minimum : 0\n    Maximum : 2000000000\n    Default : 1000"),
    ("OutputFlag", "Integer", "Minimum : 0\n    Maximum : 1\n    Default : 1"),
    ("NodefileDir", "String", 'Default : "."'),
    ("MarkowitzTol", "Double", "Default : 0.0078125"),
    ("FeasibilityTol", "Double", "Default : 1e-6"),
])
def test_param_help_rows_take_values_from_the_library(capsys, name, type_word, values):
    vivazade.paramHelp(name)
    row = capsys.readouterr().out
    assert f"  TYPE:\n    {type_word}\n" in row and values in row


def test_param_help_cut_rows_have_notes(capsys):
    vivazade.paramHelp("MIRCuts")
    row = capsys.readouterr().out
    assert "Specify the level of aggressiveness of MIR cut generation." in row
    assert "\n  NOTES:\n    Value 0 disables MIR cuts." in row


def test_param_help_lists_matches(capsys):
    vivazade.paramHelp("*")
    out = capsys.readouterr().out
    env = velrix._getdefaultenv()
    assert out == "Matching parameters: " + str(env._paramlist("*")) + "\n"


@pytest.mark.parametrize("name", ["JobID", "CloudHost", "NoSuch*"])
def test_param_help_without_row(name):
    with pytest.raises(VelrixError) as err:
        vivazade.paramHelp(name)
    assert (err.value.errno, str(err.value)) == (0, "No help found for parameter " + name)


def test_param_help_of_a_number():
    with pytest.raises(TypeError):
        vivazade.paramHelp(5)


def test_param_help_needs_the_default_env(monkeypatch, capsys):
    monkeypatch.setenv("VIVAZADE_ALLOW_DEFAULTENV", "0")
    with pytest.raises(VelrixError, match="VIVAZADE_ALLOW_DEFAULTENV=0"):
        vivazade.paramHelp("NodeLimit")
    assert capsys.readouterr().out == ""


@pytest.mark.skipif(not hasattr(vivazade, "ParamConstClass"),
                    reason="needs the parameter namespace")
def test_param_help_without_argument_shows_the_namespace_help(capsys):
    vivazade.paramHelp()
    assert capsys.readouterr().out == vivazade.ParamConstClass.__doc__ + "\n"
    assert velrix._defaultenv is not None


def test_every_described_parameter_has_a_row(capsys):
    env = velrix._getdefaultenv()
    described = []
    for name in env._paramlist("*"):
        try:
            vivazade.paramHelp(name)
            described.append(name)
        except VelrixError:
            pass
    capsys.readouterr()
    assert len(described) == 171
    assert set(env._paramlist("*")) - set(described) == {"CloudHost", "JobID",
                                                         "DistributedMIPJobs"}
