"""Module code converts text through the module globals _stringtobytes and
_bytestostring: directly while they hold the functions made at start-up, and
through whatever a user rebinds them to."""
import pytest
import vivazade
from vivazade import Env


@pytest.fixture
def rebind(monkeypatch):
    def bind(name, fn):
        monkeypatch.setattr(vivazade, name, fn)
    return bind


def test_rebound_stringtobytes_is_called(rebind):
    seen = []
    original = vivazade._stringtobytes

    def recording(s):
        seen.append(s)
        return original(s)

    env = Env(empty=True)
    try:
        rebind("_stringtobytes", recording)
        env.setParam("LogFile", "")
        env.setParam("Threads", 2)
        assert "" in seen and any(str(s).lower() == "threads" for s in seen)
    finally:
        env.dispose()


def test_rebound_stringtobytes_result_reaches_the_solver(rebind, tmp_path):
    original = vivazade._stringtobytes
    target = str(tmp_path / "real.log")
    rebind("_stringtobytes", lambda s: original(target) if s == "alias.log" else original(s))
    with Env(logfilename="alias.log") as env:
        assert env.getParam("LogFile") == target


@pytest.mark.parametrize(
    "replacement, error",
    [
        (lambda s: "not bytes", TypeError),
        (lambda s: b"a\0b", ValueError),
        (None, TypeError),
    ],
)
def test_replacement_results_follow_the_text_rule(rebind, replacement, error):
    with Env(empty=True) as env:
        rebind("_stringtobytes", replacement)
        with pytest.raises(error):
            env.setParam("LogFile", "x")


def test_rebound_bytestostring_decodes_solver_text(rebind):
    with Env(empty=True) as env:
        rebind("_bytestostring", lambda b: "<" + b.decode() + ">")
        env.setParam("LogFile", "")
        assert env.getParam("LogFile") == "<>"
    assert vivazade.VelrixError  # the module still works after the fixture restores


def test_unbound_stringtobytes_is_a_name_error(monkeypatch):
    with Env(empty=True) as env:
        monkeypatch.delattr(vivazade, "_stringtobytes")
        with pytest.raises(NameError, match="_stringtobytes"):
            env.setParam("LogFile", "x")


def test_restored_original_takes_the_direct_path_again(rebind):
    original = vivazade._stringtobytes
    rebind("_stringtobytes", lambda s: (_ for _ in ()).throw(RuntimeError("used")))
    with pytest.raises(RuntimeError, match="used"):
        Env(empty=True)
    rebind("_stringtobytes", original)
    Env(empty=True).dispose()


@pytest.mark.parametrize(
    "call",
    [
        lambda env: env.setParam("LogFile", "a\0b"),
        lambda env: env.setParam("Log\0File", "x"),
        lambda env: env.getParam("Log\0File"),
        lambda env: env._getParamInfo("Log\0File"),
        lambda env: env.setParam("LogFile", b"a\0b"),
        lambda env: env.readParams("a\0b"),
        lambda env: env.writeParams(b"a\0b.prm"),
        lambda env: env._message("a\0b"),
    ],
)
def test_embedded_nul_is_refused_everywhere(call):
    with Env() as env:
        with pytest.raises(ValueError, match="embedded null character"):
            call(env)
