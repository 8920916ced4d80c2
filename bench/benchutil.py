"""What the benchmark scripts share: the best of a few timed runs, the
peak of Python's traced memory during one, and the peer's model."""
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


def poi_highs(required=False):
    """(pyoptinterface, a silent PyOptInterface HiGHS model), or None where
    PyOptInterface or its HiGHS is missing (SystemExit with `required`).
    PyOptInterface belongs to the benchmarks' environment, never to the
    project's dependencies."""
    try:
        import pyoptinterface as poi
        from pyoptinterface import highs
    except ImportError:
        if required:
            raise SystemExit("PyOptInterface is not installed")
        return None
    if not highs.autoload_library():
        if required:
            raise SystemExit("PyOptInterface found no HiGHS library")
        return None
    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    return poi, m
