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


def test_get_param_info_of_an_unknown_name_is_a_type_error(capsys):
    with pytest.raises(TypeError, match="'NoneType' object is unsliceable"):
        vivazade.getParamInfo("NoSuchParam")
    assert capsys.readouterr().out == ""


def test_get_param_info_refuses_a_pattern_of_several_parameters(capsys):
    with pytest.raises(VelrixError, match="Multiple matching parameters: ") as err:
        vivazade.getParamInfo("*Limit")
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


def help_row(capsys, name):
    vivazade.paramHelp(name)
    return capsys.readouterr().out[:-1]  # without print's line break


@pytest.mark.parametrize("name, type_word, values", [
    ("NodeLimit", "Double", "Default : Infinity"),
    ("MarkowitzTol", "Double", "Default : 0.0078125"),
    ("FeasibilityTol", "Double", "Default : 1e-6"),
    ("SolFiles", "String", 'Default : ""'),
])
def test_param_help_rows_take_values_from_the_library(capsys, name, type_word, values):
    row = help_row(capsys, name)
    assert f"  TYPE:\n    {type_word}\n" in row and values in row


TELLING_ROWS = {
    "BarIterLimit":
        "\n  PARAMETER NAME:\n    BarIterLimit\n\n  TYPE:\n    Integer\n\n  PURPOSE:\n"
        "    Terminate after the specified number of barrier iterations have been\n"
        "    performed while optimizing a model.\n\n"
        "  VALUES:\n    Minimum : 0\n    Maximum : 2000000000\n    Default : 1000\n  ",
    "BestObjStop":
        "\n  PARAMETER NAME:\n    BestObjStop\n\n  TYPE:\n    Double\n\n  PURPOSE:\n"
        "    Terminate as soon as the engine finds a feasible solution whose\n"
        "    objective value is at least as good as the specified value.\n\n"
        "  VALUES:\n    Minimum : -1e100\n    Maximum :  1e100\n    Default : -1e100\n  ",
    "NodefileDir":
        "\n  PARAMETER NAME:\n    NodefileDir\n\n  TYPE:\n    String\n\n  PURPOSE:\n"
        "    Chooses the directory in which MIP node files are stored.\n\n"
        '  VALUES:\n    Default : "."\n  ',
    "OutputFlag":
        "\n  PARAMETER NAME:\n    OutputFlag\n\n  TYPE:\n    Integer\n\n  PURPOSE:\n"
        "    Turns logging on (1) or off (0).\n\n"
        "  VALUES:\n    Minimum : 0\n    Maximum : 1\n    Default : 1\n  ",
    "JSONSolDetail":
        "\n  PARAMETER_NAME:\n    JSONSolDetail\n\n  TYPE:\n    Integer\n\n  PURPOSE\n"
        "    Controls the amount of information to be generated when querying or\n"
        "    saving a JSON solution string. For more details on the available\n"
        "    options, see the 'JSON solution format' section of the user's manual.\n\n"
        "  VALUES:\n    Minimum : 0\n    Maximum : 1\n    Default : 0\n\n  ",
}


@pytest.mark.parametrize("name", TELLING_ROWS)
def test_param_help_telling_rows_in_full(capsys, name):
    assert help_row(capsys, name) == TELLING_ROWS[name]


@pytest.mark.parametrize("name, part", [
    *[(name, "\n\n  VALUES\n    Minimum : ") for name in (
        "FuncMaxVal", "FuncNonlinear", "FuncPieceError", "FuncPieceLength",
        "FuncPieceRatio", "FuncPieces")],
    ("PreMIQCPForm", "\n\n  PURPOSE: Controls the method used to solve MIQCP models.  "
                     "Value 2 always\n    transforms "),
    *[(name, '\n\n  VALUES:\n    Default: ""\n  ') for name in (
        "CSAPIAccessID", "CSAPISecret", "CSAuthToken", "CSManager", "UserName")],
    # their neighbours keep the common layout
    ("FeasRelaxBigM", "\n\n  VALUES:\n    Minimum : "),
    ("PreSparsify", "\n\n  PURPOSE:\n    "),
    ("CSAppName", '\n\n  VALUES:\n    Default : ""\n  '),
])
def test_param_help_rows_that_depart_from_the_layout(capsys, name, part):
    row = help_row(capsys, name)
    assert row.startswith(f"\n  PARAMETER NAME:\n    {name}\n\n  TYPE:\n")
    assert part in row and row.endswith("\n  ")


CUT_KINDS = [
    ("BQPCuts", "BQP", ""), ("CliqueCuts", "clique", "."), ("CoverCuts", "cover", "."),
    ("FlowCoverCuts", "flow cover", "."), ("FlowPathCuts", "flow path", "."),
    ("GUBCoverCuts", "GUB cover", "."), ("ImpliedCuts", "implied bound", "."),
    ("InfProofCuts", "infeasibility proof", ""), ("MIPSepCuts", "MIP separation", "."),
    ("MIRCuts", "MIR", ""), ("ModKCuts", "mod-k", ""), ("NetworkCuts", "network", ""),
    ("ProjImpliedCuts", "projected implied bound", "."), ("PSDCuts", "PSD", ""),
    ("LiftProjectCuts", "lift-and-project", ""), ("MixingCuts", "mixing", ""),
    ("RelaxLiftCuts", "relax-and-lift", ""), ("RLTCuts", "RLT", ""),
    ("StrongCGCuts", "Strong CG", ""), ("SubMIPCuts", "sub-MIP", ""),
    ("ZeroHalfCuts", "zero half", ""),
]


@pytest.mark.parametrize("name, kind, stop", CUT_KINDS)
def test_param_help_cut_rows(capsys, name, kind, stop):
    assert help_row(capsys, name) == (
        f"\n  PARAMETER NAME:\n    {name}\n\n  TYPE:\n    Integer\n\n  PURPOSE:\n"
        f"    Specify the level of aggressiveness of {kind} cut generation.\n\n"
        "  VALUES:\n    Minimum : -1\n    Maximum :  2\n    Default : -1\n\n"
        f"  NOTES:\n    Value 0 disables {kind} cuts.  Level 1 applies them conservatively,\n"
        "    while level 2 applies them aggressively.  The default -1 value is an\n"
        f"    automatic setting{stop}\n  ")


INT_ROWS = {"TuneCriterion", "TuneJobs", "TuneOutput", "TuneResults", "TuneTrials",
            "TuneMetric", "TuneDynamicJobs", "CSBatchMode", "PreSOS1Encoding",
            "PreSOS2Encoding"}
DOUBLE_ROWS = {
    "BestBdStop", "BestObjStop", "Cutoff", "IterationLimit", "MemLimit", "NodeLimit",
    "SoftMemLimit", "TimeLimit", "WorkLimit", "BarConvTol", "BarQCPConvTol",
    "FeasibilityTol", "IntFeasTol", "MarkowitzTol", "MIPGap", "MIPGapAbs", "OptimalityTol",
    "PSDTol", "ObjScale", "PerturbValue", "Heuristics", "ImproveStartGap",
    "ImproveStartNodes", "ImproveStartTime", "NodefileStart", "NoRelHeurTime",
    "NoRelHeurWork", "TuneTimeLimit", "TuneCleanup", "TuneTargetMIPGap", "TuneTargetTime",
    "PoolGap", "PoolGapAbs", "CSQueueTimeout", "FeasRelaxBigM", "FuncMaxVal",
    "FuncPieceError", "FuncPieceLength", "FuncPieceRatio", "PreSOS1BigM", "PreSOS2BigM"}
STRING_ROWS = {
    "NodefileDir", "SolFiles", "ComputeServer", "CSRouter", "CSGroup", "CSAppName",
    "ServerPassword", "WorkerPassword", "WorkerPool", "CSAPIAccessID", "CSAPISecret",
    "CSAuthToken", "CSManager", "UserName", "LogFile", "ResultFile"}


def expected_type_word(name):
    return ("Int" if name in INT_ROWS else "Double" if name in DOUBLE_ROWS
            else "String" if name in STRING_ROWS else "Integer")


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
    rows = {}
    for name in env._paramlist("*"):
        try:
            rows[name] = help_row(capsys, name)
        except VelrixError:
            pass
    assert len(rows) == 171
    assert set(env._paramlist("*")) - set(rows) == {"CloudHost", "JobID", "DistributedMIPJobs"}
    for name, row in rows.items():
        lines = row.split("\n")
        assert lines[4:6] == ["  TYPE:", "    " + expected_type_word(name)], name
        assert lines[-1] == "  " and not any(line.endswith(" ") for line in lines[:-1]), name
