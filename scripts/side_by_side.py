"""Independent calls run side by side, each in a forked child process: a child inherits the
caller's memory as it stands (no argument is copied to it), and only its result comes back.
On a large run bem2d-post spends most of its time reading and writing files that do not
depend on one another, and the inside test of millions of points splits into parts."""

import multiprocessing
from concurrent.futures import ProcessPoolExecutor
from concurrent.futures.process import BrokenProcessPool

_calls = []


class WorkerLost(Exception):
    """A worker process that ended without a result: killed (out of memory?) or crashed."""


def _call(k):
    function, args = _calls[k]
    return function(*args)


def side_by_side(calls):
    """The result of each call (function, arguments), in order; the first call that fails
    raises its exception here, after all have ended."""
    global _calls
    _calls = list(calls)
    if len(_calls) <= 1:
        return [function(*args) for function, args in _calls]
    try:
        with ProcessPoolExecutor(len(_calls),
                                 mp_context=multiprocessing.get_context("fork")) as pool:
            futures = [pool.submit(_call, k) for k in range(len(_calls))]
            for future in futures:   # wait for all before the first error is raised
                future.exception()
            return [future.result() for future in futures]
    except BrokenProcessPool:
        raise WorkerLost("a worker process ended without its result (killed for want of "
                         "memory?)") from None
    finally:
        _calls = []
