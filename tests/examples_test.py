#!/usr/bin/python3
"""Runs bem2d on every deck in examples/ in a scratch folder and checks the run and its files:
exit status 0, solver status 0, one record per element in phi_boundary.plt and xy.plt, one
55-character record per field point in phi_domain.plt, and solved values and interior
potentials within the stated tolerance of the exact values in the folder's exact.dat (and the
potential at infinity of an open region, its record after the solver status).  A folder's file
`options`, when there is one, holds the options bem2d needs for the deck (--robin, --exterior)."""

import math
import os
import re
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BEM2D = os.environ.get("BEM2D") or os.path.join(HERE, "..", "build", "bem2d")
EXAMPLES = os.environ.get("BEM2D_EXAMPLES") or os.path.join(HERE, "..", "examples")

# Largest accepted error per example: of the solved fluxes (kind-1 elements), of the solved
# potentials (kind-2 elements) and of the interior potentials, about twice what the current
# build gives (in brackets).  The l-shape's flux is singular at its re-entrant corner: the
# elements with a node there are held to 'corner_flux', the others to 'flux'.
TOLERANCES = {
    "unit-square": {"flux": 0.08, "potential": 0.006, "field": 0.0015},
    # measured: flux 0.050 (next to the corners), potential 0.0035, field 0.00076
    "disk": {"flux": 0.025, "field": 0.0055},
    # measured: flux 0.0125, field 0.0028; every element has the potential prescribed
    "l-shape": {"flux": 0.12, "corner_flux": 0.5, "corner": (1.0, 1.0),
                "potential": 0.015, "field": 0.006},
    # measured: flux 0.344 at the re-entrant corner, 0.063 elsewhere; potential 0.0087;
    # field 0.0036
    "annulus": {"flux": 0.002, "potential": 0.003, "field": 0.003},
    # measured: flux 0.0010, potential 0.0016, field 0.0017
    "fin": {"flux": 0.065, "corner_flux": 0.15, "corners": [(0.0, 0.1), (0.0, -0.1)],
            "potential": 0.002, "field": 0.0007},
    # measured: the base's flux 0.070 on the two elements at its corners, 0.031 elsewhere;
    # potential of the convection elements 0.0010, field 0.00034
    "two-conductors": {"flux": 0.0015, "field": 0.0002, "infinity": 1e-9},
    # measured: flux 0.00065, field 0.000082; the potential at infinity 0.5 to round-off
}


def real(text):
    """A real as bem2d writes it, including exponents whose E gives way to the sign."""
    t = text.strip()
    m = re.fullmatch(r"([+-]?[0-9.]+)([+-][0-9]+)", t)
    return float(m.group(1) + "E" + m.group(2) if m else t)


def records(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.endswith(b"\r\n"):
        raise AssertionError(f"{path}: the last record does not end with CR LF")
    lines = data[:-2].split(b"\r\n")
    if any(b"\n" in r or b"\r" in r for r in lines):
        raise AssertionError(f"{path}: a record ends without CR LF")
    return [r.decode("ascii") for r in lines]


def read_deck(path):
    with open(path) as f:
        lines = f.read().split("\n")
    n, m = (int(v) for v in lines[1].split())
    nodes = [tuple(float(v) for v in lines[3 + i].split()[1:3]) for i in range(n)]
    elements = [tuple(int(v) - 1 for v in lines[4 + n + i].split()[1:3]) for i in range(n)]
    kinds = [int(lines[4 + n + i].split()[3]) for i in range(n)]
    points = [tuple(float(v) for v in lines[5 + 2 * n + k].split()[1:3]) for k in range(m)]
    return n, m, nodes, elements, kinds, points


def read_exact(path):
    elements, points, counts, infinity = [], [], None, None
    with open(path) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            if fields[0] == "counts":
                counts = (int(fields[1]), int(fields[2]))
            elif fields[0] == "element":
                i, kind = int(fields[1]), int(fields[2])
                x, y, unknown = float(fields[3]), float(fields[4]), float(fields[7])
                elements.append((i, kind, x, y, unknown))
            elif fields[0] == "point":
                points.append((int(fields[1]), float(fields[2]), float(fields[3]),
                               float(fields[4])))
            elif fields[0] == "infinity":
                infinity = float(fields[1])
    return counts, elements, points, infinity


class Run:
    """One example run in a scratch folder, and what it wrote."""

    def __init__(self, name):
        self.name = name
        folder = os.path.join(EXAMPLES, name)
        self.scratch = tempfile.mkdtemp(prefix=f"bem2d-example-{name}.")
        shutil.copy(os.path.join(folder, "input.dat"), self.scratch)
        self.deck = read_deck(os.path.join(folder, "input.dat"))
        self.exact = read_exact(os.path.join(folder, "exact.dat"))
        self.options = []
        if os.path.isfile(os.path.join(folder, "options")):
            with open(os.path.join(folder, "options")) as f:
                self.options = f.read().split()
        p = subprocess.run([os.path.abspath(BEM2D)] + self.options, cwd=self.scratch,
                           capture_output=True)
        self.status, self.stdout, self.stderr = p.returncode, p.stdout, p.stderr

    def file(self, name):
        return records(os.path.join(self.scratch, name))

    def remove(self):
        shutil.rmtree(self.scratch, ignore_errors=True)


def example_names():
    return sorted(d for d in os.listdir(EXAMPLES)
                  if os.path.isfile(os.path.join(EXAMPLES, d, "input.dat")))


class ExamplesTest(unittest.TestCase):
    runs = {}

    @classmethod
    def setUpClass(cls):
        cls.runs = {name: Run(name) for name in example_names()}

    @classmethod
    def tearDownClass(cls):
        for run in cls.runs.values():
            run.remove()

    def each(self):
        self.assertTrue(self.runs, f"no example decks in {EXAMPLES}")
        return self.runs.items()

    def test_every_example_has_exact_values_and_a_tolerance(self):
        for name, run in self.each():
            with self.subTest(example=name):
                self.assertIn(name, TOLERANCES, "state the accepted errors of this example")
                n, m = run.deck[0], run.deck[1]
                self.assertEqual(run.exact[0], (n, m), "exact.dat counts differ from the deck's")
                self.assertEqual(len(run.exact[1]), n)
                self.assertEqual(len(run.exact[2]), m)
                self.assertEqual([e[1] for e in run.exact[1]], run.deck[4],
                                 "element kinds of exact.dat differ from the deck's")

    def test_run_completes_with_solver_status_zero(self):
        for name, run in self.each():
            with self.subTest(example=name):
                self.assertEqual(run.status, 0, run.stderr.decode(errors="replace"))
                self.assertEqual(run.stderr, b"")
                console = run.stdout.decode("ascii").split("\r\n")
                report = run.file("output.dat")
                for where, lines in (("console", console), ("output.dat", report)):
                    info = [r for r in lines if r.startswith("    LAPACK solver info =")]
                    self.assertEqual(len(info), 1, f"{where}: one solver status record")
                    self.assertEqual(int(info[0].split("=")[1]), 0, where)

    def test_potential_at_infinity_after_the_solver_status(self):
        for name, run in self.each():
            with self.subTest(example=name):
                exact = run.exact[3]
                self.assertEqual(exact is not None, "--exterior" in run.options,
                                 "an open region's exact.dat gives its potential at infinity")
                console = run.stdout.decode("ascii").split("\r\n")
                for where, lines in (("console", console), ("output.dat", run.file("output.dat"))):
                    found = [k for k, r in enumerate(lines) if r.startswith("  Potential at infinity =")]
                    if exact is None:
                        self.assertEqual(found, [], where)
                        continue
                    self.assertEqual(len(found), 1, where)
                    self.assertTrue(lines[found[0] - 1].startswith("    LAPACK solver info ="), where)
                    value = real(lines[found[0]].split("=")[1])
                    self.assertLessEqual(abs(value - exact), TOLERANCES[name]["infinity"], where)

    def test_record_counts_and_layout(self):
        for name, run in self.each():
            with self.subTest(example=name):
                n, m, _, _, _, points = run.deck
                boundary = run.file("phi_boundary.plt")
                self.assertEqual(len(boundary), n, "phi_boundary.plt: one record per element")
                report = run.file("output.dat")
                start = report.index("  Boundary Solution:") + 1
                self.assertEqual(boundary, report[start:start + n],
                                 "phi_boundary.plt repeats the report's boundary records")
                for i, r in enumerate(boundary):
                    self.assertEqual(len(r), 36, r)
                    self.assertEqual(int(r[:12]), i + 1, r)
                domain = run.file("phi_domain.plt")
                self.assertEqual(len(domain), m, "phi_domain.plt: one record per field point")
                for (x, y), r in zip(points, domain):
                    self.assertEqual(len(r), 55, repr(r))
                    # coordinates rounded to 8 significant digits
                    self.assertAlmostEqual(real(r[1:19]), x, delta=5.000001e-8 * abs(x))
                    self.assertAlmostEqual(real(r[19:37]), y, delta=5.000001e-8 * abs(y))
                xy = run.file("xy.plt")
                self.assertEqual(len(xy), n, "xy.plt: one collocation point per element")
                for (_, _, x, y, _), r in zip(run.exact[1], xy):
                    self.assertEqual(len(r), 48, repr(r))
                    # the midpoint to 15 or 16 significant digits
                    scale = 1e-14 * max(abs(x), abs(y))
                    self.assertAlmostEqual(real(r[:24]), x, delta=scale)
                    self.assertAlmostEqual(real(r[24:]), y, delta=scale)

    def test_solved_boundary_values_near_exact(self):
        for name, run in self.each():
            with self.subTest(example=name):
                self.assertIn(name, TOLERANCES)
                tol = TOLERANCES[name]
                _, _, nodes, elements, _, _ = run.deck
                solved = [real(r[12:]) for r in run.file("phi_boundary.plt")]
                self.assertEqual(len(solved), len(run.exact[1]))
                for (i, kind, _, _, exact), value, (a, b) in zip(run.exact[1], solved, elements):
                    if kind == 1:
                        corners = tol.get("corners", [tol["corner"]] if "corner" in tol else [])
                        at_corner = any(c in (nodes[a], nodes[b]) for c in corners)
                        what = "corner_flux" if at_corner else "flux"
                    else:
                        what = "potential"
                    self.assertIn(what, tol, f"element {i}: no tolerance for a solved {what}")
                    self.assertTrue(math.isfinite(value), f"element {i}: {value}")
                    self.assertLessEqual(abs(value - exact), tol[what], f"element {i} ({what}): "
                                         f"solved {value!r}, exact {exact!r}")

    def test_interior_potentials_near_exact(self):
        for name, run in self.each():
            with self.subTest(example=name):
                self.assertIn(name, TOLERANCES)
                tol = TOLERANCES[name]["field"]
                domain = run.file("phi_domain.plt")
                self.assertEqual(len(domain), len(run.exact[2]))
                for (k, _, _, exact), r in zip(run.exact[2], domain):
                    value = real(r[37:55])
                    self.assertTrue(math.isfinite(value), f"field point {k}: {r!r}")
                    self.assertLessEqual(abs(value - exact), tol,
                                         f"field point {k}: solved {value!r}, exact {exact!r}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
