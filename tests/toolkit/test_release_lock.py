"""The lock is released around a blocking C call: another Python thread runs
meanwhile and ends the wait (the call would give up after 30 s otherwise)."""
import threading


def test_other_thread_runs_while_blocked(probe):
    started = threading.Event()

    def other():
        started.wait()
        probe.set_flag()   # needs the lock, so it runs only if the call released it

    t = threading.Thread(target=other)
    t.start()
    started.set()
    assert probe.wait_for_flag(30.0) is True
    t.join()


def test_wait_times_out_without_the_flag(probe):
    assert probe.wait_for_flag(0.01) is False
