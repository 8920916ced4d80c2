import pytest
import vivazade
from vivazade import VelrixError, velrix

INVALID = ("Tried to start the default environment, but VIVAZADE_ALLOW_DEFAULTENV is set "
           "to an invalid value '{}'. It must be either 0 or 1.")
FORBIDDEN = "Tried to start the default environment, but VIVAZADE_ALLOW_DEFAULTENV=0 is set"


@pytest.mark.parametrize("raw", [" 1 ", "+1", "01", "1", "0_1"])
def test_variable_permits(monkeypatch, raw):
    monkeypatch.setenv("VIVAZADE_ALLOW_DEFAULTENV", raw)
    env = velrix._getdefaultenv()
    assert env is velrix._getdefaultenv() and env._default is True
    assert env.getParam("LogFile") == ""


@pytest.mark.parametrize("raw", ["0", " 0\t", "-0"])
def test_variable_forbids(monkeypatch, raw):
    monkeypatch.setenv("VIVAZADE_ALLOW_DEFAULTENV", raw)
    with pytest.raises(VelrixError) as err:
        vivazade.setParam("Threads", 2)
    assert (err.value.errno, str(err.value)) == (0, FORBIDDEN)
    assert velrix._defaultenv is None
    assert velrix._getdefaultenv(create=False) is None


@pytest.mark.parametrize("raw", ["2", " 2 ", "-1", "1.0", "yes", ""])
def test_variable_invalid(monkeypatch, raw):
    monkeypatch.setenv("VIVAZADE_ALLOW_DEFAULTENV", raw)
    with pytest.raises(VelrixError) as err:
        velrix._getdefaultenv()
    assert (err.value.errno, str(err.value)) == (0, INVALID.format(raw))
    assert velrix._defaultenv is None


def test_variable_name_is_the_module_global_read_at_each_call(monkeypatch):
    monkeypatch.setattr(vivazade, "ALLOW_DEFAULTENV_VAR", "ZZ_OTHER_SWITCH")
    monkeypatch.setenv("VIVAZADE_ALLOW_DEFAULTENV", "0")
    monkeypatch.setenv("ZZ_OTHER_SWITCH", "7")
    with pytest.raises(VelrixError) as err:
        velrix._getdefaultenv()
    # the message names the documented variable whatever the global holds
    assert (err.value.errno, str(err.value)) == (0, INVALID.format("7"))
    monkeypatch.setenv("ZZ_OTHER_SWITCH", "1")
    assert velrix._getdefaultenv()._default is True


def test_existing_default_env_survives_a_later_prohibition(monkeypatch):
    env = velrix._getdefaultenv()
    monkeypatch.setenv("VIVAZADE_ALLOW_DEFAULTENV", "0")
    assert velrix._getdefaultenv() is env
    assert velrix._getdefaultenv(create=False) is env


def test_interactive_mode_logs_to_file_from_the_next_default_env(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    first = velrix._getdefaultenv()
    velrix.interactive()
    velrix.interactive()
    assert first.getParam("LogFile") == ""
    vivazade.disposeDefaultEnv()
    assert velrix._getdefaultenv().getParam("LogFile") == "velrix.log"
    assert (tmp_path / "velrix.log").exists()


def test_dispose_default_env_writes_notice_and_forgets(capsys):
    env = velrix._getdefaultenv()
    capsys.readouterr()
    assert vivazade.disposeDefaultEnv() is None
    assert capsys.readouterr().out == "Freeing default Velrix environment\n"
    assert env._cenv is None and velrix._defaultenv is None
    assert vivazade.disposeDefaultEnv() is None


def test_default_env_disposed_directly_stays_until_released():
    env = velrix._getdefaultenv()
    env.close()
    with pytest.raises(VelrixError, match="Invalid Environment"):
        vivazade.setParam("Threads", 1)
    vivazade.disposeDefaultEnv()
    vivazade.setParam("Threads", 1)
    assert velrix._getdefaultenv() is not env


def test_main_models_listed_in_name_order(main_models):
    a, b = main_models
    pairs = velrix._getmodels()
    assert [(n, m) for n, m in pairs if n.startswith("zz_")] == [
        ("zz_model_a", a), ("zz_model_b", b), ("zz_model_b2", b)]
    a.close()
    assert [n for n, _ in velrix._getmodels() if n.startswith("zz_")] == [
        "zz_model_b", "zz_model_b2"]


def test_setting_the_default_env_reaches_main_models(main_models):
    a, b = main_models
    vivazade.setParam("timel*", 30)
    assert a._env.getParam("TimeLimit") == b._env.getParam("TimeLimit") == 30.0
    other = vivazade.Env()
    other.setParam("Threads", 3)
    assert a._env.getParam("Threads") == 0
    other.dispose()
    vivazade.resetParams()
    assert a._env.getParam("TimeLimit") == float("inf")


def test_interactive_reset_restores_log_file(main_models, tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    a, _ = main_models
    velrix.interactive()
    env = velrix._getdefaultenv()
    env.setParam("Threads", 2)
    capsys.readouterr()
    env.resetParams()
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "Reset all parameters" and out[-1] == (
        "Reset all parameters to their default values")
    assert env.getParam("LogFile") == "velrix.log"
    assert env.getParam("Threads") == 0
    assert a._env.getParam("LogFile") == ""  # set, then reset with the model


def test_exit_hook_closes_main_models_first(main_models, monkeypatch, capsys):
    a, b = main_models
    env = velrix._getdefaultenv()
    capsys.readouterr()
    monkeypatch.setattr(velrix, "_exiting", False)
    velrix._cleanup()
    assert velrix._exiting is True
    assert (a.closed, b.closed) == (1, 2)
    assert env._cenv is None and velrix._defaultenv is None
    assert capsys.readouterr().out == ""  # no notice at exit


def test_exit_hook_without_default_env_closes_nothing(main_models, monkeypatch):
    a, _ = main_models
    monkeypatch.setattr(velrix, "_exiting", False)
    velrix._cleanup()
    assert a.closed == 0


def test_library_queries():
    assert velrix.version() == (11, 0, 3)
    assert isinstance(velrix.platform(), str) and velrix.platform()
    assert velrix._iscontainer() in (0, 1)
    assert velrix.__doc__ is None


def test_getmodels_keeps_the_model_class_while_python_code_rebinds_it(monkeypatch):
    # "Model" is bound to an object whose only reference is the module global,
    # and its own isinstance check unbinds it: the listing must keep holding
    # it for the remaining checks (a freed object here is a crash).
    calls = []

    class Checker:
        def __instancecheck__(self, obj):
            calls.append(vivazade.__dict__.pop("Model", None) is not None)
            return False

    monkeypatch.setitem(vivazade.__dict__, "Model", None)  # restored afterwards
    vivazade.__dict__["Model"] = Checker()
    assert velrix._getmodels() == []
    assert calls[0] is True and len(calls) > 1
