"""The log entry point: solver log text reaches sys.stdout and the logger
"vivazade"."""
import logging
import sys
import threading

import pytest


@pytest.fixture
def log_records(caplog):
    caplog.set_level(logging.INFO, logger="vivazade")
    return lambda: [r.getMessage() for r in caplog.records if r.name == "vivazade"]


@pytest.mark.parametrize("msg, out, logged", [
    ("one line", "one line\n", "one line"),
    ("two newlines\n", "two newlines\n\n", "two newlines\n"),
    ("", "\n", ""),
    ("caf\u00e9", "caf\u00e9\n", "caf\u00e9"),
])
def test_text_reaches_stdout_whole_and_logger_without_one_newline(env, capsys, log_records,
                                                                  msg, out, logged):
    env._message(msg)
    assert capsys.readouterr().out == out
    assert log_records() == [logged]


def test_replaced_stdout_takes_effect_for_next_text(env, monkeypatch):
    class Sink:
        def __init__(self):
            self.parts, self.flushes = [], 0

        def write(self, s):
            self.parts.append(s)

        def flush(self):
            self.flushes += 1

    sink = Sink()
    monkeypatch.setattr(sys, "stdout", sink)
    env._message("to the sink")
    assert sink.parts == ["to the sink\n"] and sink.flushes == 1


def test_failure_is_reported_as_unraisable_and_skips_the_logger(env, monkeypatch,
                                                                log_records):
    class NoFlush:
        def __init__(self):
            self.parts = []

        def write(self, s):
            self.parts.append(s)

    reports = []
    monkeypatch.setattr(sys, "unraisablehook", reports.append)
    stream = NoFlush()
    monkeypatch.setattr(sys, "stdout", stream)
    env._message("written but not flushed")  # returns normally
    assert stream.parts == ["written but not flushed\n"]
    assert len(reports) == 1
    assert isinstance(reports[0].exc_value, AttributeError)
    assert reports[0].object == "vivazade.logcallbackstub"
    assert log_records() == []


@pytest.mark.parametrize("exc", [SystemExit, KeyboardInterrupt, ValueError])
def test_any_exception_of_the_stream_is_reported_and_the_process_goes_on(
        env, monkeypatch, capsys, log_records, exc):
    class Failing:
        def write(self, s):
            raise exc("from write")

        def flush(self):
            pass

    reports = []
    with monkeypatch.context() as patch:
        patch.setattr(sys, "unraisablehook", reports.append)
        patch.setattr(sys, "stdout", Failing())
        assert env._message("lost") is None
    assert [type(r.exc_value) for r in reports] == [exc]
    assert reports[0].object == "vivazade.logcallbackstub"
    err = capsys.readouterr().err
    assert "Traceback" in err and "from write" in err
    assert log_records() == []
    # the environment still works afterwards
    env._message("after")
    assert capsys.readouterr().out == "after\n"


def test_output_off_means_no_log(env, capsys, log_records):
    env.setParam("OutputFlag", 0)
    env._message("hidden")
    assert capsys.readouterr().out == "" and log_records() == []


def test_log_to_console_off_keeps_the_log_file(env, capsys, tmp_path):
    env.setParam("LogFile", str(tmp_path / "f.log"))
    env.setParam("LogToConsole", 0)
    capsys.readouterr()
    env._message("file only")
    assert capsys.readouterr().out == ""
    assert (tmp_path / "f.log").read_text().endswith("file only\n")


def test_entry_point_works_from_another_thread(env, capsys):
    t = threading.Thread(target=env._message, args=("from a thread",))
    t.start()
    t.join()
    assert capsys.readouterr().out == "from a thread\n"
