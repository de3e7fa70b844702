"""Timing helpers shared by the benchmarks."""

import gc
import time


def least_interleaved(fns, rounds, collector=True):
    """The least processor time of each of `fns` over `rounds` rounds, each
    round running every one of them once, in turn. Processor time of the
    calling process leaves out the waits a busy machine adds; the turns put
    every side through the same states of the machine (a processor here runs
    the same code up to twice as slowly while its neighbour is busy), which
    runs of one side after the other's would not. With `collector` false the
    cyclic collector is paused during each timed call, as timeit does."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for k, fn in enumerate(fns):
            was_enabled = gc.isenabled()
            if not collector:
                gc.disable()
            try:
                start = time.process_time()
                fn()
                elapsed = time.process_time() - start
            finally:
                if was_enabled:
                    gc.enable()
            best[k] = min(best[k], elapsed)
    return best
