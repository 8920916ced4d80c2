import gc

import pytest
import vivazade
from vivazade import Env, VelrixError


def fields(e):
    return e._user, e._empty, e._default


def test_plain_construction_starts_an_owned_environment(env):
    assert fields(env) == (True, False, False)
    assert env.getParam("LogFile") == ""
    assert repr(env) == "<vivazade.Env, No parameter changes>"


def test_params_are_applied_in_order_before_the_start(tmp_path):
    calls = []

    class Recording(Env):
        def setParam(self, paramname, newval):
            calls.append((paramname, self._empty))
            super().setParam(paramname, newval)

    e = Recording(params={"Threads": 2, "TimeLimit": 5})
    assert calls == [("Threads", True), ("TimeLimit", True)]
    assert (e.getParam("Threads"), e.getParam("TimeLimit")) == (2, 5.0)
    assert fields(e) == (True, False, False)
    e.dispose()


@pytest.mark.parametrize("params, order, printed", [
    ({"TimeLimit": 5, "OutputFlag": 0, "Threads": 2}, ["OutputFlag", "TimeLimit", "Threads"], ""),
    ({"TimeLimit": 5, "logtoconsole": 0}, ["logtoconsole", "TimeLimit"], ""),
    ({"TimeLimit": 5, "OutputFlag": 1}, ["OutputFlag", "TimeLimit"],
     "Set parameter TimeLimit to value 5\n"),
])
def test_output_switches_in_params_come_first(capsys, params, order, printed):
    calls = []

    class Recording(Env):
        def setParam(self, paramname, newval):
            calls.append(paramname)
            super().setParam(paramname, newval)

    e = Recording(params=params)
    assert calls == order
    assert capsys.readouterr().out == printed
    assert e.getParam("TimeLimit") == 5.0
    e.dispose()


def test_unknown_parameter_in_params_stops_construction_not_started():
    seen = []

    class Keep(Env):
        def __init__(self, *args, **kwargs):
            seen.append(self)
            super().__init__(*args, **kwargs)

    with pytest.raises(VelrixError, match="Unknown parameter 'Nope'"):
        Keep(params={"Threads": 3, "Nope": 1, "TimeLimit": 5})
    e = seen[0]
    assert e._empty is True and e.getParam("Threads") == 3
    assert e.getParam("TimeLimit") == float("inf")
    e.dispose()


def test_failed_start_in_constructor_leaves_environment_not_started():
    seen = []

    class Keep(Env):
        def __init__(self, *args, **kwargs):
            seen.append(self)
            super().__init__(*args, **kwargs)

    with pytest.raises(VelrixError) as err:
        Keep(params={"ComputeServer": "server1"})
    assert err.value.errno == 10022
    assert "remote solving is not available" in str(err.value)
    assert seen[0]._empty is True and seen[0]._cenv is not None
    seen[0].dispose()


def test_wrong_arguments_fail_before_any_solver_call():
    with pytest.raises(TypeError):
        Env("", False, None, None, False, "extra")
    with pytest.raises(TypeError):
        Env(logfile="x")
    e = Env.__new__(Env)
    assert e._cenv is None
    del e
    gc.collect()  # finalising an object without environment is harmless


def test_log_file_as_text_or_bytes(tmp_path):
    for name in (str(tmp_path / "a\u00e4.log"), str(tmp_path / "b.log").encode()):
        e = Env(logfilename=name)
        e._message("into the file")
        e.dispose()
    assert "into the file" in (tmp_path / "a\u00e4.log").read_text(encoding="utf-8")
    assert "into the file" in (tmp_path / "b.log").read_text()


def test_bad_log_file_name():
    with pytest.raises(VelrixError) as err:
        Env(logfilename="/no/such/dir/x.log")
    assert err.value.errno == 10013
    with pytest.raises(AttributeError):
        Env(logfilename=5)
    with pytest.raises(ValueError, match="null"):
        Env(logfilename="a\0b")


def test_empty_environment_then_start(capsys):
    e = Env(empty=True, isDefault=True)
    assert fields(e) == (True, True, False)
    e._message("before start")
    assert capsys.readouterr().out == "before start\n"
    e.setParam("OutputFlag", 0)
    e._message("silent")
    assert capsys.readouterr().out == ""
    e.setParam("OutputFlag", 1)
    assert capsys.readouterr().out == "Set parameter OutputFlag to value 1\n"
    assert e.start() is e
    assert e._empty is False
    assert e.start() is e  # starting again is harmless
    e._message("after start")
    assert capsys.readouterr().out == "after start\n"
    with pytest.raises(TypeError):
        e._message(5)
    e.dispose()


def test_failed_start_sets_empty_again():
    e = Env(empty=True)
    e.setParam("CloudHost", "cloud.example")
    with pytest.raises(VelrixError) as err:
        e.start()
    assert err.value.errno == 10028 and e._empty is True
    e.setParam("CloudHost", "")
    assert e.start() is e
    e.dispose()


@pytest.mark.parametrize("how", ["dispose", "close", "with", "del"])
def test_disposal_forms_free_once(how):
    e = Env()
    cenv = e._cenv
    if how == "with":
        with pytest.raises(KeyError):
            with e as inside:
                assert inside is e
                raise KeyError("propagates")
    elif how == "del":
        view = vivazade.ParamClass(Env(cenv=cenv))
        del e
        gc.collect()
        with pytest.raises(VelrixError) as err:
            view.Threads = 1  # the solver environment is gone
        assert err.value.errno == 10003
        return
    else:
        getattr(e, how)()
    assert e._cenv is None and e._user is True
    e.dispose()  # a second disposal does nothing
    assert repr(e) == "<vivazade.Env, invalid or closed state>"
    assert e.__exit__(None, None, None) is False


@pytest.mark.parametrize("call", [
    lambda e: e.setParam("Threads", 1),
    lambda e: e.resetParams(),
    lambda e: e.getParam("Threads"),
    lambda e: e.readParams("x.prm"),
    lambda e: e.writeParams("x.prm"),
    lambda e: e.start(),
    lambda e: e.getTuneEnv(0),
    lambda e: e.tuneModels([]),
])
def test_disposed_environment_refuses_clearly(call):
    e = Env()
    e.dispose()
    with pytest.raises(VelrixError) as err:
        call(e)
    assert (err.value.errno, str(err.value)) == (-1, "Invalid Environment")


def test_wrapping_env_never_frees(env):
    w = Env(cenv=env._cenv, empty=True, isDefault=True, logfilename=5)
    assert w._cenv is env._cenv and fields(w) == (False, False, False)
    w.dispose()
    assert w._cenv is env._cenv
    w.setParam("Threads", 2)
    assert env.getParam("Threads") == 2


def test_comm_stats_of_a_local_environment(env):
    stats = env._getCommStats()
    assert list(stats) == ["recvtime", "recvbytes", "recvmsgs", "sendtime", "sendbytes",
                           "sendmsgs"]
    assert set(stats.values()) == {0.0}
    env.dispose()
    assert set(env._getCommStats().values()) == {-1.0}


def test_tune_environments(env):
    with pytest.raises(VelrixError) as err:
        env.getTuneEnv(-1)
    assert (err.value.errno, str(err.value)) == (-1, "Environment number must be non-negative")
    t0 = env.getTuneEnv(0)
    assert t0._user is False
    t0.setParam("Method", 0)
    assert env.getTuneEnv(0).getParam("Method") == 0
    assert env.getParam("Method") == -1
    with pytest.raises(OverflowError):
        env.getTuneEnv(2 ** 40)
    env.discardTuneEnvs()
    assert repr(t0) == "<vivazade.Env, invalid or closed state>"
    with pytest.raises(VelrixError) as err:
        t0.getParam("Method")
    assert err.value.errno == 10003


@pytest.mark.parametrize("num, exists", [(0, True), (31, True), (32, False), (99, False)])
def test_a_tune_environment_past_the_last_number_is_none(env, num, exists):
    got = env.getTuneEnv(num)
    if exists:
        assert isinstance(got, Env) and got._user is False
        got.setParam("Method", 1)  # its own parameters, apart from env's
        assert env.getTuneEnv(num).getParam("Method") == 1 and env.getParam("Method") == -1
    else:
        assert got is None


def test_tune_models_reads_handles_then_refuses_disposed_models(env):
    class Disposed:
        _cmodel = None

    with pytest.raises(AttributeError):
        env.tuneModels([object()])
    with pytest.raises(VelrixError) as err:
        env.tuneModels([Disposed(), Disposed()])
    assert err.value.errno == 10003 and "not a valid model" in str(err.value)


def test_help_texts():
    assert Env.__doc__.startswith("\n  Velrix environment object.")
    assert Env.__doc__.endswith("'help(VRX.param)'.\n  ")
    assert "Free all resources associated with this Env object." in Env.dispose.__doc__
    assert "Synonymous to Env.dispose()." in Env.close.__doc__
    assert "env.discardTuneEnvs()" in Env.discardTuneEnvs.__doc__
    assert Env.start.__doc__ is None


def test_version_numbers_are_read_from_vrx_at_creation(monkeypatch):
    monkeypatch.setattr(vivazade.VRX, "VERSION_MAJOR", 10)
    with pytest.raises(VelrixError) as err:
        Env()
    assert err.value.errno == 10003 and "Version mismatch" in str(err.value)


def test_log_file_is_set_before_the_log_reaches_python(tmp_path, capsys):
    path = tmp_path / "order.log"
    e = Env(logfilename=str(path), params={"Threads": 2})
    out = capsys.readouterr().out
    assert "Set parameter LogFile" not in out and "Set parameter Threads" in out
    assert "Set parameter LogFile to value " + str(path) in path.read_text()
    e.dispose()


class RecordingEnv(Env):
    """Records which solver environments dispose() freed."""

    def dispose(self):
        if self._cenv is not None and self._user:
            freed.append(self._cenv)
        super().dispose()


freed = []


@pytest.mark.parametrize("second", [{}, {"empty": True}, {"cenv": "another"}])
def test_init_again_frees_the_environment_it_owned(second):
    freed.clear()
    keeper = Env()
    if second.get("cenv"):
        second = {"cenv": keeper._cenv}
    e = RecordingEnv()
    first = e._cenv
    e.__init__(**second)
    assert freed == [first] and e._cenv is not first
    e.dispose()
    assert keeper.getParam("Threads") == 0   # a wrapped environment stays live
    keeper.dispose()


def test_init_again_on_a_wrapping_env_frees_nothing(env):
    w = Env(cenv=env._cenv)
    w.__init__(empty=True)
    assert env.getParam("Threads") == 0
    w.dispose()


@pytest.mark.parametrize("manager", [
    "postgresql:/solver:Sesame-51@db.example.org/jobs",  # one slash
    "postgres//db.example.org/jobs",                     # no colon
    "jobs",
    "POSTGRESQL://db.example.org/jobs",                  # libpq reads the scheme in lowercase
    "jobs/store",                                        # a relative path
    "postgres//solver:Sesame-51@db.example.org/jobs",
])
def test_a_malformed_job_manager_is_named_so_with_the_accepted_forms(manager, capfd):
    with pytest.raises(VelrixError) as err:
        Env(params={"CSManager": manager})
    assert "Sesame-51" not in capfd.readouterr().out  # nor in the parameter's log line
    assert err.value.errno == 10003
    text = str(err.value)
    assert "CSManager" in text and "malformed" in text
    assert "postgresql://" in text and "absolute path" in text  # the forms that work
    assert "remote solving" not in text
    assert "Sesame-51" not in text  # the setting may hold a password: never shown
