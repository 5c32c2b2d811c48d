"""The package against the program on the same deck and the same number of threads: every digit
of xy.plt, phi_boundary.plt and phi_domain.plt, the solver status and the warnings; problems from
arrays against the same problems from decks; decks written by write_deck read back to the same
doubles.

The fast path is compared to its tolerance, the accuracy it promises. (Its results are in fact the
same bits on any number of threads and in every run, which the program's own tests hold to; here
the package is asked no more than the promise.)"""

import json
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import bem2d
from bem2d import _bem2d
from conftest import (EXAMPLES, EXAMPLE_NAMES, deck_text, disk_problem, module_records, program_records, run_program,
                      warning_lines)

PATHS = [("dense", []), ("fast", ["--fast"]), ("fast, loose", ["--fast", "--tolerance", "1e-6"])]


def example_options(example):
    """The options an example runs with (its file `options`: --robin, --exterior, --net-flux Q)."""
    path = EXAMPLES / example / "options"
    return path.read_text().split() if path.exists() else []


def solve_as(problem, options, threads):
    fast = "--fast" in options
    tolerance = float(options[options.index("--tolerance") + 1]) if "--tolerance" in options else None
    # --robin needs nothing more: read_deck takes kind 3 as convection, with its transfer coefficients.
    net_flux = float(options[options.index("--net-flux") + 1]) if "--net-flux" in options else 0.0
    return problem.solve(fast=fast, tolerance=tolerance, exterior="--exterior" in options, net_flux=net_flux,
                         threads=threads)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("path, options", PATHS, ids=[p[0] for p in PATHS])
@pytest.mark.parametrize("example", EXAMPLE_NAMES)
def test_an_example_gives_the_programs_results(folder, example, path, options, threads):
    shutil.copy(EXAMPLES / example / "input.dat", folder)
    options = example_options(example) + options
    status, stderr = run_program(folder, *options, threads=threads)
    assert status == 0, stderr
    solution = solve_as(bem2d.read_deck(folder / "input.dat"), options, threads)
    if "--exterior" in options and "--fast" not in options:
        report = (folder / "output.dat").read_bytes().decode()
        assert " Potential at infinity =" + _bem2d.real_field(solution.potential_at_infinity) in report
    elif "--exterior" not in options:
        assert solution.potential_at_infinity is None
    mine, theirs = module_records(solution), program_records(folder)
    if "--fast" in options:
        assert mine["xy.plt"] == theirs["xy.plt"]
        tolerance = float(options[-1]) if "--tolerance" in options else 1e-10
        assert_close_to_tolerance(solution, folder, tolerance)
    else:
        assert mine == theirs
    assert solution.warnings == warning_lines(stderr)
    report = (folder / "output.dat").read_bytes().decode()
    status_record = "GMRES solver status =  " if "--fast" in options else "LAPACK solver info =   "
    assert f"{status_record}{solution.status:12d}" in report
    if "--fast" in options:
        assert solution.iterations >= 1 and solution.error_estimate < 1e-5
    else:
        assert solution.iterations is None and solution.error_estimate is None


def assert_close_to_tolerance(solution, folder, tolerance):
    """Both fast solutions lie within the tolerance of the same answer: of the largest boundary value
    for the boundary values, of the largest potential in the interior (which the files give to 15 and
    8 digits)."""
    boundary = np.loadtxt(folder / "phi_boundary.plt", ndmin=2)[:, 1]
    scale = np.abs(boundary).max()
    assert np.abs(solution.boundary_values - boundary).max() <= 4 * tolerance * scale + 1e-14 * scale
    if len(solution.field_potentials):
        domain = np.loadtxt(folder / "phi_domain.plt", ndmin=2)[:, 2]
        scale = np.abs(domain).max()
        assert np.abs(solution.field_potentials - domain).max() <= 4 * tolerance * scale + 1e-7 * scale


def test_the_default_thread_count_is_the_programs(folder):
    # The module left to the run time's own count (OMP_NUM_THREADS, read as the package loads).
    shutil.copy(EXAMPLES / "annulus" / "input.dat", folder)
    run_program(folder, threads=3)
    script = ("import bem2d, sys; sys.path.insert(0, sys.argv[1]); from conftest import module_records; "
              "import json; print(json.dumps(module_records(bem2d.read_deck('input.dat').solve())))")
    env = dict(os.environ, OMP_NUM_THREADS="3")
    done = subprocess.run([sys.executable, "-c", script, os.path.dirname(__file__)], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == program_records(folder)


@pytest.mark.parametrize("kinds", [1, 2])
def test_a_problem_from_arrays_is_the_problem_of_its_deck(folder, kinds):
    from_arrays = disk_problem(n=48, m=12, kinds=kinds)
    (folder / "input.dat").write_text(deck_text(from_arrays))
    from_deck = bem2d.read_deck(folder / "input.dat")
    for name in ("nodes", "elements", "kinds", "values", "field_points"):
        assert np.array_equal(getattr(from_deck, name), getattr(from_arrays, name)), name
    a, b = from_arrays.solve(threads=2), from_deck.solve(threads=2)
    for name in ("boundary_values", "potential_on_boundary", "flux_on_boundary", "field_potentials"):
        assert np.array_equal(getattr(a, name), getattr(b, name)), name
    run_program(folder, threads=2)
    assert module_records(a) == program_records(folder)


def test_potential_after_the_solve_is_the_interior_pass_of_the_solve():
    problem = disk_problem(n=64, m=40)
    for fast in (False, True):
        solution = problem.solve(fast=fast)
        assert np.array_equal(solution.potential(problem.field_points), solution.field_potentials)
        # Any points, any number of them, in any order: each point's value is its own.
        some = problem.field_points[::-3]
        assert np.allclose(solution.potential(some), solution.field_potentials[::-3], rtol=0, atol=1e-12)


def test_the_pairs_on_the_boundary_are_the_prescribed_and_the_solved_values():
    # u = x² − y² on the disk: the potential on one half, its flux 2(x·nx − y·ny) on the other.
    problem = disk_problem(n=128, m=0)
    kinds = np.where(np.arange(128) < 64, 1, 2)
    ends = problem.nodes[problem.elements - 1]
    mid = ends.mean(axis=1)
    d = ends[:, 1] - ends[:, 0]
    normal = np.column_stack([d[:, 1], -d[:, 0]]) / np.hypot(d[:, 0], d[:, 1])[:, None]
    flux = 2 * (mid[:, 0] * normal[:, 0] - mid[:, 1] * normal[:, 1])
    mixed = bem2d.Problem(problem.nodes, problem.elements, kinds, np.where(kinds == 1, problem.values, flux))
    s = mixed.solve()
    given, solved = kinds == 1, kinds == 2
    assert np.array_equal(s.potential_on_boundary[given], mixed.values[given])
    assert np.array_equal(s.flux_on_boundary[given], s.boundary_values[given])
    assert np.array_equal(s.flux_on_boundary[solved], mixed.values[solved])
    assert np.array_equal(s.potential_on_boundary[solved], s.boundary_values[solved])
    # The solved potential is the exact one to the error of 128 constant elements (h² ≈ 0.01).
    x, y = s.collocation_points.T
    assert np.abs(s.potential_on_boundary[solved] - (x * x - y * y)[solved]).max() < 0.01


AWKWARD = np.array([0.1, 1 / 3, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, -1e-300, 123456789.0,
                    6.02214076e23, 2.0 ** 52 + 1])


def test_write_deck_reads_back_to_the_same_doubles(folder):
    n = len(AWKWARD)
    rng = np.random.default_rng(1)
    nodes = np.column_stack([AWKWARD, rng.permutation(AWKWARD)])
    elements = np.column_stack([np.arange(n), (np.arange(n) + 1) % n]) + 1
    kinds = np.array([1.0, 2.0, 1.5, 3.0, 0.0, 1.0, 2.0, 3.0, 1.0, 7.25])
    transfer = rng.permutation(np.abs(AWKWARD))  # read on the convection elements (kind 3) only
    problem = bem2d.Problem(nodes, elements, kinds, AWKWARD[::-1], rng.permutation(nodes), transfer,
                            title="awkward, −0 and 5e-324")
    problem.write_deck(folder / "input.dat")
    back = bem2d.read_deck(folder / "input.dat")
    assert back.title == problem.title
    convection = kinds == 3
    assert back.transfer[convection].tobytes() == transfer[convection].tobytes()
    for name in ("nodes", "elements", "kinds", "values", "field_points"):
        mine, theirs = getattr(problem, name), getattr(back, name)
        assert mine.tobytes() == theirs.astype(mine.dtype).tobytes(), name  # the bits, signs of zero included
    # And bem2d reads it as a deck: the collocation points it writes are the package's.
    status, stderr = run_program(folder)
    assert status == 0, stderr


@pytest.mark.parametrize("fast", [False, True])
def test_the_gradient_is_the_programs_grad_domain(folder, fast):
    """Solution.gradient at the deck's field points, written in the program's fields, against
    grad_domain.plt of bem2d --gradient: every digit on the dense path, the tolerance under --fast."""
    shutil.copy(EXAMPLES / "disk" / "input.dat", folder)
    options = ["--gradient"] + (["--fast"] if fast else [])
    status, stderr = run_program(folder, *options, threads=2)
    assert status == 0, stderr
    problem = bem2d.read_deck(folder / "input.dat")
    solution = problem.solve(fast=fast, threads=2)
    gradient = solution.gradient(problem.field_points)
    assert gradient.shape == (len(problem.field_points), 2)
    written = (folder / "grad_domain.plt").read_bytes().decode().split("\r\n")[:-1]
    if fast:
        values = np.array([[float(r[37:55]), float(r[55:73])] for r in written])
        # the fast sums' tolerance, and the rounding of the 8 digits written
        assert np.all(np.abs(gradient - values) <= 1e-8 * np.abs(values).max() + 5.000001e-8 * np.abs(values))
    else:
        exponent = _bem2d.exponent_field
        mine = [" " + exponent(x) + exponent(y) + exponent(gx) + exponent(gy)
                for (x, y), (gx, gy) in zip(problem.field_points, gradient)]
        assert mine == written
    # u = x² − y²: its gradient (2x, −2y), to the accuracy of 64 elements
    exact = np.column_stack([2 * problem.field_points[:, 0], -2 * problem.field_points[:, 1]])
    assert np.abs(gradient - exact).max() < 0.05
