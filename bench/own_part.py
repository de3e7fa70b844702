"""What a conversion itself spends apart from what CPython pays for the
objects of its result, as the input grows (the --scale rows of
tiles_to_tree_bench.py and tree_to_tiles_bench.py).

In one process, passes interleaved over the cases (so that a change of load
falls on every row alike), least of many, each the CPU time of the calling
thread for making a result and freeing it:
  conversion     the call, its result then dropped;
  objects alone  marshal.loads of the same result, then dropped: CPython
                 making and freeing the same objects on its own, with the
                 collector paused as the conversion pauses it while it
                 builds (left running, its passes over the young objects
                 are most of marshal's growth);
  own            their difference: what brintel itself spends per tile.
Beside each, in the least pass: the collector's time (gc.callbacks; a batch
gives it turns between elements) and the calling thread's minor page faults.
A pass ends by making one new container, so a collection that the result
made due runs inside it.
"""

import gc
import marshal
import resource
import time


class _Collector:
    """The collector's time while `on`, from gc.callbacks."""

    def __init__(self):
        self.spent = 0.0
        self._start = None
        self.on = False

    def __call__(self, phase, info):
        if not self.on:
            return
        if phase == "start":
            self._start = time.thread_time()
        elif self._start is not None:
            self.spent += time.thread_time() - self._start
            self._start = None


def _pass(fn, collector):
    """(CPU time, collector time, minor faults) of one call of `fn`, its
    result dropped, and any collection it made due."""
    faults = resource.getrusage(resource.RUSAGE_THREAD).ru_minflt
    collector.spent = 0.0
    collector.on = True
    start = time.thread_time()
    result = fn()
    del result
    set()  # noqa: B018 (a new container: a collection now due runs here)
    spent = time.thread_time() - start
    collector.on = False
    return spent, collector.spent, resource.getrusage(resource.RUSAGE_THREAD).ru_minflt - faults


def interleaved(cases, rounds, budget):
    """Per case name: the least pass (time, collector, faults) of `rounds`
    rounds over all cases, each round giving a case about `budget` tiles of
    calls. `cases` is a list of (name, tiles, fn)."""
    collector = _Collector()
    gc.callbacks.append(collector)
    least = {}
    try:
        for _ in range(rounds):
            for name, n, fn in cases:
                for _ in range(max(1, budget // n)):
                    got = _pass(fn, collector)
                    if name not in least or got[0] < least[name][0]:
                        least[name] = got
    finally:
        gc.callbacks.remove(collector)
    return least


def _paused(fn, arg):
    """fn(arg) with the collector paused."""
    gc.disable()
    try:
        return fn(arg)
    finally:
        gc.enable()


def objects_alone(result):
    """A function that makes (and then drops) the objects of `result` on
    CPython's own: marshal.loads of it, the collector paused."""
    blob = marshal.dumps(result)
    return lambda: _paused(marshal.loads, blob)


def row(least, key, n):
    """(conversion, objects alone, own, own without the collector) in us per
    tile from the least passes of (*key, "conversion") and (*key,
    "objects"), and its printed columns."""
    conv = least[(*key, "conversion")]
    objs = least[(*key, "objects")]
    us = 1e6 / n
    own = (conv[0] - objs[0]) * us
    own_nogc = ((conv[0] - conv[1]) - (objs[0] - objs[1])) * us
    text = (
        f"{conv[0] * us:7.3f} (gc {conv[1] * us:5.3f}, faults {conv[2] / n:5.3f})"
        f"  {objs[0] * us:7.3f} (faults {objs[2] / n:5.3f})  {own:7.3f} ({own_nogc:7.3f})"
    )
    return (conv[0] * us, objs[0] * us, own, own_nogc), text


HEADER = f"{'conversion':>36}  {'objects alone':>24}  {'own (without gc)':>17}"


def growth(label, rows):
    """The growth line from the first row to the last."""
    a, b = rows[0], rows[-1]
    return (
        f"growth per tile, {label}: conversion {b[0] / a[0]:.2f}x, objects alone {b[1] / a[1]:.2f}x, "
        f"own {b[2] / a[2]:.2f}x (without gc {b[3] / a[3]:.2f}x)"
    )
