"""The program's warnings: in Solution.warnings and as BemWarning, with the program's text, the same
lines that bem2d prints for the same deck; Problem.check() as bem2d --check; potential() warns
about its own points."""

import warnings

import numpy as np
import pytest

import bem2d
from conftest import deck_text, disk_problem, polygon, run_program, warning_lines


def square(kinds=(2, 1, 2, 1), values=(0, 1, 0, 0), points=((0.5, 0.5),), reverse=False, elements=None):
    nodes = np.array([[0, 0], [1, 0], [1, 1], [0, 1]], float)
    if elements is None:
        elements = np.array([[1, 2], [2, 3], [3, 4], [4, 1]])
        if reverse:
            elements = elements[:, ::-1]
    return bem2d.Problem(nodes, elements, np.array(kinds, float), np.array(values, float), np.array(points, float))


WARNING_PROBLEMS = [
    ("the loop runs clockwise", square(reverse=True)),
    ("field points outside", square(points=((0.5, 0.5), (2, 2), (-1, 0.5)))),
    ("a field point on a node", square(points=((0.5, 0.5), (1, 1)))),
    ("a kind code neither 1 nor 2", square(kinds=(2, 1, 5, 1))),
    ("an open boundary", square(elements=np.array([[1, 2], [2, 3], [3, 4], [4, 3]]))),
    ("the flux prescribed everywhere", square(kinds=(2, 2, 2, 2), values=(0, 1, 0, -1))),
    ("the degenerate scale", disk_problem(n=64, m=4, radius=1.0)),
]


@pytest.mark.parametrize("name, problem", WARNING_PROBLEMS, ids=[c[0] for c in WARNING_PROBLEMS])
def test_a_solve_warns_as_the_program_does(folder, name, problem):
    status, stderr = run_program(folder, deck=deck_text(problem))
    expected = warning_lines(stderr)
    assert status == 0 and expected, stderr
    with pytest.warns(bem2d.BemWarning) as issued:
        solution = problem.solve()
    assert solution.warnings == expected
    assert [str(w.message) for w in issued] == expected
    assert all(w.filename == __file__ for w in issued)  # at the caller's line


@pytest.mark.parametrize("name, problem", WARNING_PROBLEMS, ids=[c[0] for c in WARNING_PROBLEMS])
def test_check_gives_the_warnings_of_bem2d_check(folder, name, problem):
    status, stderr = run_program(folder, "--check", deck=deck_text(problem))
    assert problem.check() == warning_lines(stderr)
    assert status == (1 if problem.check() else 0)


def test_a_clean_problem_warns_of_nothing():
    problem = disk_problem(n=64, m=8)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        solution = problem.solve()
        assert solution.warnings == [] and problem.check() == []
        solution.potential([[0.1, 0.2]])


def test_potential_warns_about_its_own_points():
    for fast in (False, True):
        solution = square().solve(fast=fast)
        with pytest.warns(bem2d.BemWarning, match=r"^field points 2 and 3 lie outside the region"):
            phi = solution.potential([[0.5, 0.25], [3, 3], [0.5, -1]])
        assert abs(phi[0] - 0.5) < 1e-2 and abs(phi[1]) < 1e-2  # u = x inside, about 0 outside
        with pytest.warns(bem2d.BemWarning, match=r"field point 1 lies on the boundary, on an element or at a node") as issued:
            phi = solution.potential([[0, 0]])
        assert any("NaN or infinite" in str(w.message) for w in issued) == np.isnan(phi[0])
        assert solution.warnings == []  # the solve's own list is the solve's
