"""A callback's request to end an objective's pass reaches every run of a
concurrent solve, those that have not begun their passes yet as well, so
whichever run decides the solve has heard it.  The runs' passes are played
in a fixed order through the test build's entry point (a concurrent solve
starts its runs in whatever order the machine gives), each step a line
(testing/velrix_test.h); the answers are those of the "stop" (0 done, 1 no
run solves with several objectives, 2 no run has the objective) and
"stopped" (whether the run's current pass is to end) steps, in order."""
import ctypes

import pytest

from vrxlib import NO_HOOKS, TEST_HOOKS, lib

pytestmark = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)


def play(script):
    out = ctypes.create_string_buffer(256)
    n = lib.vrx_multiobj_stop_test(script.encode(), out, len(out))
    assert n >= 0, script
    return out.value.decode().split()


@pytest.mark.parametrize("script, answers", [
    # run 1 begins after the request: it ends objective 1's pass, not 0's
    pytest.param("begin 0 0,1,2\npass 0 0\nstop 1\nbegin 1 0,1,2\npass 1 0\nstopped 1\nendpass 1\n"
                 "pass 1 1\nstopped 1\nendpass 0\npass 0 1\nstopped 0",
                 ["0", "0", "1", "1"], id="a-run-begun-later-hears-it"),
    # the pass run 0 is in ends now; run 1 ends it when it gets there
    pytest.param("begin 0 0,1\npass 0 0\nstop 0\nstopped 0\nbegin 1 0,1\npass 1 0\nstopped 1",
                 ["0", "1", "1"], id="the-running-pass-and-a-later-run"),
    # run 1 begun before the request, still before that pass
    pytest.param("begin 0 0,1\nbegin 1 0,1\npass 0 0\nstop 1\npass 1 0\nstopped 1\nendpass 1\n"
                 "pass 1 1\nstopped 1",
                 ["0", "0", "1"], id="a-run-begun-before-hears-it"),
    # after run 0 ended its passes, a run still to begin hears it
    pytest.param("begin 0 0,1\npass 0 1\nstop 1\nend 0\nbegin 1 0,1\npass 1 1\nstopped 1",
                 ["0", "1"], id="after-the-first-run-ended"),
    # refused requests are not kept for later runs
    pytest.param("stop 0\nbegin 0 0,1\npass 0 0\nstopped 0", ["1", "0"], id="refused-before-any-run"),
    pytest.param("begin 0 0,1\npass 0 0\nstop 5\nbegin 1 0,1\npass 1 0\nstopped 1\nendpass 1\npass 1 1\n"
                 "stopped 1", ["2", "0", "0"], id="unknown-objective-refused"),
    # the next scenario's passes start afresh
    pytest.param("begin 0 0,1\npass 0 0\nstop 1\nend 0\nscenario\nbegin 0 0,1\npass 0 1\nstopped 0",
                 ["0", "0"], id="next-scenario-starts-afresh"),
])
def test_a_stop_request_reaches_every_run_of_the_solve(script, answers):
    assert play(script) == answers
