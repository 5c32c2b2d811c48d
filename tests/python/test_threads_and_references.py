"""The interpreter's side: the lock released during a solve (another thread makes progress, solves
in several threads at once give the results of one), no reference or memory kept over a thousand
solves, and nothing of bem2d's left in the interpreter (signal handlers, floating-point mode)."""

import sys
import threading
import time

import numpy as np

import bem2d
from conftest import disk_problem, polygon


def test_another_thread_makes_progress_while_a_solve_runs():
    big = disk_problem(n=2500, m=2500)
    times = {}

    def solve():
        times["begin"] = time.monotonic()
        big.solve(threads=2)
        times["end"] = time.monotonic()

    solver = threading.Thread(target=solve)
    solver.start()
    while "begin" not in times:
        time.sleep(0.001)
    # Python work of this thread, and a small solve, while the other is inside its solve: with
    # the lock held for the whole solve, none of it could happen before the solve returned.
    small = disk_problem(n=32, m=4)
    progress = [small.solve(threads=1).status for _ in range(3)]
    done_here = time.monotonic()
    solver.join()
    assert progress == [0, 0, 0]
    assert times["begin"] < done_here < times["end"]


def test_solves_in_several_threads_at_once_give_the_results_of_one():
    problems = [disk_problem(n=n, m=50, seed=n) for n in (300, 400, 500, 600)]
    alone = [p.solve(threads=2) for p in problems]
    alone_fast = problems[0].solve(fast=True, threads=1)
    results = [None] * 8

    def solve(k):
        results[k] = problems[k % 4].solve(fast=k == 4, threads=1 if k == 4 else 2)

    workers = [threading.Thread(target=solve, args=(k,)) for k in range(8)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    for k, result in enumerate(results):
        expected = alone_fast if k == 4 else alone[k % 4]
        if k == 4:  # the fast path to its tolerance, as in test_same_results
            assert np.allclose(result.boundary_values, expected.boundary_values, rtol=0, atol=1e-9)
        else:
            assert np.array_equal(result.boundary_values, expected.boundary_values), k
            assert np.array_equal(result.field_potentials, expected.field_potentials), k


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def test_a_thousand_solves_keep_no_reference_and_no_memory():
    nodes, elements = polygon(32)
    kinds, values = np.ones(32), nodes[:, 0].copy()
    rng = np.random.default_rng(2)
    points = 0.5 * rng.random((5000, 2))  # 40 kB of potentials a solve, were they kept
    problem = bem2d.Problem(nodes, elements, kinds, values, points)
    held = [problem.nodes, problem.elements, problem.kinds, problem.values, problem.field_points]

    def solve_and_evaluate():
        solution = problem.solve(threads=1)
        solution.potential(points[:1000])
        return solution.status

    for _ in range(100):
        solve_and_evaluate()
    counts, before = [sys.getrefcount(a) for a in held], resident_bytes()
    for _ in range(1000):
        assert solve_and_evaluate() == 0
    assert [sys.getrefcount(a) for a in held] == counts
    # A leak of the potentials would be 40 MB; the allocator's own drift stays far below.
    assert resident_bytes() - before < 16 << 20


def caught_signals():
    with open("/proc/self/status") as status:
        return {line.split(":")[0]: line.split()[1] for line in status if line.startswith(("SigCgt", "SigIgn"))}


def test_the_interpreter_keeps_its_signals_and_its_floating_point_mode():
    before = caught_signals()
    problem = disk_problem(n=64, m=8)
    problem.solve()
    problem.solve(fast=True)
    problem.check()
    assert caught_signals() == before
    # The run computes with subnormal values flushed to zero; the interpreter's thread does not.
    tiny = np.float64(5e-324)
    assert tiny * 1.0 == tiny and tiny + tiny == 2 * tiny
