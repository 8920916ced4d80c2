"""What the benchmark scripts share: the best of a few timed runs and the
peak of Python's traced memory during one."""
import time
import tracemalloc


def best(fn, repeat=5):
    """The shortest of `repeat` runs of fn(), in seconds."""
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def peak(fn):
    """The peak of the memory Python traced while fn() ran, in bytes."""
    tracemalloc.start()
    fn()
    _, top = tracemalloc.get_traced_memory()
    tracemalloc.stop()
    return top
