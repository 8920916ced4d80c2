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


def row(what, mine, ref, unit, target=None):
    """Prints a figure next to its reference, their ratio and, with a target
    ratio, whether it is met."""
    ratio = mine / ref
    mark = "" if target is None else ("ok" if ratio <= target else "OVER")
    print(f"{what:<46} {mine:12.2f} {unit} {ref:12.2f} {unit} {ratio:6.2f}x {mark}")


def both(what, fn, ref, target):
    """Time (best of three) and peak memory of fn next to those of ref."""
    row(what, best(fn, 3) * 1e3, best(ref, 3) * 1e3, "ms", target)
    row("  peak memory", peak(fn) / 2 ** 20, peak(ref) / 2 ** 20, "MB", target)
