"""What the tests of the Python package share: the program to compare with, the examples, and
small problems built in NumPy."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

import bem2d
from bem2d import _bem2d

BEM2D = os.environ["BEM2D"]
EXAMPLES = pathlib.Path(os.environ["BEM2D_EXAMPLES"])
EXAMPLE_NAMES = sorted(p.name for p in EXAMPLES.iterdir() if (p / "input.dat").is_file())


def run_program(folder, *options, threads=None, deck=None):
    """bem2d in folder (with deck as its input.dat when given), its standard error as text."""
    folder = pathlib.Path(folder)
    if deck is not None:
        (folder / "input.dat").write_text(deck)
    env = dict(os.environ)
    if threads is not None:
        env["OMP_NUM_THREADS"] = str(threads)
    done = subprocess.run([BEM2D, *options], cwd=folder, capture_output=True, timeout=300, env=env)
    return done.returncode, done.stderr.decode()


def warning_lines(stderr):
    prefix = "bem2d: warning: "
    return [line[len(prefix):] for line in stderr.splitlines() if line.startswith(prefix)]


def records(path):
    return pathlib.Path(path).read_bytes().decode().split("\r\n")[:-1]


def module_records(solution):
    """xy.plt, phi_boundary.plt and phi_domain.plt as the program would write them for the solution:
    its own number fields, so that a difference in any digit written shows."""
    real, exponent = _bem2d.real_field, _bem2d.exponent_field
    xy = [real(x) + real(y) for x, y in solution.collocation_points]
    boundary = [f"{j + 1:12d}" + real(v) for j, v in enumerate(solution.boundary_values)]
    points = solution.problem.field_points
    domain = [" " + exponent(x) + exponent(y) + exponent(phi) for (x, y), phi in zip(points, solution.field_potentials)]
    return {"xy.plt": xy, "phi_boundary.plt": boundary, "phi_domain.plt": domain}


def program_records(folder):
    folder = pathlib.Path(folder)
    return {name: records(folder / name) if (folder / name).exists() else []
            for name in ("xy.plt", "phi_boundary.plt", "phi_domain.plt")}


def polygon(n, radius=1.0, centre=(0.0, 0.0), clockwise=False):
    """A regular polygon of n nodes: nodes, elements (one loop) and the numbering offset 0."""
    angles = 2 * np.pi * np.arange(n) / n * (-1 if clockwise else 1)
    nodes = np.column_stack([centre[0] + radius * np.cos(angles), centre[1] + radius * np.sin(angles)])
    first = np.arange(n)
    elements = np.column_stack([first, (first + 1) % n]) + 1
    return nodes, elements


def disk_problem(n=64, m=16, kinds=1, radius=2.0, seed=0):
    """The disk of radius 2 with u = x² − y² prescribed (kinds 1) or its flux (kinds 2) all
    round, and m field points inside."""
    nodes, elements = polygon(n, radius)
    mid = 0.5 * (nodes + np.roll(nodes, -1, axis=0))
    values = mid[:, 0] ** 2 - mid[:, 1] ** 2
    rng = np.random.default_rng(seed)
    r, t = radius * 0.8 * np.sqrt(rng.random(m)), 2 * np.pi * rng.random(m)
    points = np.column_stack([r * np.cos(t), r * np.sin(t)])
    return bem2d.Problem(nodes, elements, np.full(n, kinds), values, points)


def deck_text(problem):
    """The problem's deck, as a test writes it by hand (not by write_deck)."""
    lines = [problem.title, f"{len(problem.nodes)} {len(problem.field_points)}", "nodes"]
    lines += [f"{i + 1} {x!r} {y!r}" for i, (x, y) in enumerate(problem.nodes)]
    lines.append("elements")
    lines += [f"{j + 1} {a} {b} {k!r} {v!r}" for j, ((a, b), k, v)
              in enumerate(zip(problem.elements, problem.kinds, problem.values))]
    if len(problem.field_points):
        lines.append("field points")
        lines += [f"{k + 1} {x!r} {y!r}" for k, (x, y) in enumerate(problem.field_points)]
    return "\n".join(lines) + "\n"


@pytest.fixture
def folder(tmp_path):
    return tmp_path
