#!/usr/bin/python3
"""Tests of scripts/condition-deck: its exact solutions are harmonic and meet the conditions
they stand for, its decks are oriented for their region and carry u_inf and h on every
convection record, the examples it made regenerate byte for byte, and bad arguments give one
line and a status."""

import importlib.machinery
import math
import os
import re
import shlex
import subprocess
import sys
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
SCRIPT = os.path.join(REPO, "scripts", "condition-deck")
EXAMPLES = os.path.join(REPO, "examples")


def load_script():
    # The script has no .py suffix: its source is loaded as a module of its own name.
    module = types.ModuleType("condition_deck")
    module.__file__ = SCRIPT
    importlib.machinery.SourceFileLoader("condition_deck", SCRIPT).exec_module(module)
    return module


cd = load_script()


def run(args, cwd=None):
    return subprocess.run([SCRIPT] + list(args), capture_output=True, text=True, cwd=cwd)


def laplacian(f, x, y, step=1e-3):
    return (f(x + step, y) + f(x - step, y) + f(x, y + step) + f(x, y - step) - 4 * f(x, y)) / step ** 2


class ExactSolutions(unittest.TestCase):
    def test_harmonic_with_their_own_gradient(self):
        cases = [
            ("fin", cd.Fin(2.0, 0.1, 0.25, 0.3, 1.5), [(0.5, 0.05), (1.9, -0.08), (0.01, 0.0)]),
            ("exp-cos", cd.ExpCos((0.2, -0.1)), [(0.0, 0.0), (1.0, 0.7)]),
            ("dipole with a source", cd.Dipole((0.3, -0.2), 0.5, 3.0), [(2.0, 1.0), (-1.0, 0.4)]),
            ("two conductors", cd.TwoConductors(1.0, 0.5, 2.0, -1.0), [(0.0, 0.0), (2.5, 0.3), (-1.0, 1.2)]),
        ]
        for name, e, points in cases:
            for x, y in points:
                with self.subTest(name, x=x, y=y):
                    scale = max(1.0, abs(e.u(x, y)))
                    self.assertLess(abs(laplacian(e.u, x, y)), 1e-4 * scale)
                    step = 1e-6
                    gx, gy = e.gradient(x, y)
                    self.assertAlmostEqual(gx, (e.u(x + step, y) - e.u(x - step, y)) / (2 * step), delta=1e-6 * scale)
                    self.assertAlmostEqual(gy, (e.u(x, y + step) - e.u(x, y - step)) / (2 * step), delta=1e-6 * scale)

    def test_the_fin_convects_on_its_faces_and_tip(self):
        h, ambient = 0.25, 0.3
        fin = cd.Fin(2.0, 0.1, h, ambient, 1.5)
        for x, y, normal in [(0.7, 0.1, (0, 1)), (1.3, -0.1, (0, -1)), (2.0, 0.04, (1, 0))]:
            with self.subTest(x=x, y=y):
                gx, gy = fin.gradient(x, y)
                self.assertAlmostEqual(gx * normal[0] + gy * normal[1], h * (ambient - fin.u(x, y)), delta=1e-13)
        self.assertAlmostEqual(fin.u(0.0, 0.0), ambient + 1.5, delta=1e-14)

    def test_two_conductors_sit_at_their_potentials(self):
        e = cd.TwoConductors(1.0, 0.5, 2.0, -1.0)
        for t in [0.0, 1.0, 2.5, 4.0]:
            with self.subTest(t=t):
                self.assertAlmostEqual(e.u(1.0 + 0.5 * math.cos(t), 0.5 * math.sin(t)), 2.0, delta=1e-13)
                self.assertAlmostEqual(e.u(-1.0 + 0.5 * math.cos(t), 0.5 * math.sin(t)), -1.0, delta=1e-13)
        self.assertEqual(e.at_infinity, 0.5)


def deck_tables(text):
    lines = text.split("\n")
    n, m = (int(v) for v in lines[1].split())
    nodes = [tuple(float(v) for v in lines[3 + i].split()[1:]) for i in range(n)]
    elements = [lines[4 + n + i].split()[1:] for i in range(n)]
    points = [tuple(float(v) for v in lines[5 + 2 * n + k].split()[1:]) for k in range(m)]
    return nodes, elements, points


def signed_area(nodes, elements):
    return 0.5 * sum(nodes[int(a) - 1][0] * nodes[int(b) - 1][1] - nodes[int(b) - 1][0] * nodes[int(a) - 1][1]
                     for a, b, *_ in elements)


class Decks(unittest.TestCase):
    def deck(self, *args):
        with tempfile.TemporaryDirectory() as tmp:
            p = run(list(args) + ["-o", "input.dat", "--exact-out", "exact.dat"], cwd=tmp)
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(os.path.join(tmp, "input.dat")) as f, open(os.path.join(tmp, "exact.dat")) as g:
                return f.read(), g.read()

    def test_orientation_conditions_and_options(self):
        cases = [
            # args, loops' signed area sign, kinds, the options line, the potential at infinity
            (["fin", "--elements", "44", "--ambient", "0.5", "--grid", "8", "2"], 1, {1, 3}, "--robin", None),
            (["circle", "--upper", "convection:2", "--lower", "flux"], 1, {2, 3}, "--robin", None),
            (["circle", "--outside", "--net-flux", "-1.5", "--grid", "6", "6"], -1, {1},
             "--exterior --net-flux -1.5", 1.0 - 1.5 / (2 * math.pi) * math.log(0.5)),
            (["two-circles", "--potentials", "3", "1", "--grid", "6", "6"], -1, {1}, "--exterior", 2.0),
        ]
        for args, orientation, kinds, options, infinity in cases:
            with self.subTest(args=args):
                deck, exact = self.deck(*args)
                nodes, elements, points = deck_tables(deck)
                self.assertGreater(orientation * signed_area(nodes, elements), 0)
                self.assertEqual({int(e[2]) for e in elements}, kinds)
                for e in elements:
                    self.assertEqual(len(e), 5 if e[2] == "3" else 4, e)
                    if args[0] == "fin" and e[2] == "3":
                        self.assertEqual(e[3:], ["0.5", "0.25"])  # u_inf exactly the ambient
                self.assertIn(f"# bem2d options: {options}\n", exact)
                found = re.search(r"^infinity (\S+)$", exact, re.M)
                self.assertEqual(found is not None, infinity is not None)
                if infinity is not None:
                    self.assertAlmostEqual(float(found.group(1)), infinity, delta=1e-15)
                    self.assertTrue(points, "the grid keeps points outside the bodies")
                counts = re.search(r"^counts (\d+) (\d+)$", exact, re.M)
                self.assertEqual((int(counts.group(1)), int(counts.group(2))), (len(elements), len(points)))

    def test_examples_regenerate(self):
        names = [d for d in sorted(os.listdir(EXAMPLES))
                 if os.path.isfile(os.path.join(EXAMPLES, d, "README.md"))]
        made = 0
        for name in names:
            with open(os.path.join(EXAMPLES, name, "README.md")) as f:
                block = re.search(r"^```\n(scripts/condition-deck .*?)^```", f.read(), re.M | re.S)
            if block is None:
                continue
            made += 1
            with self.subTest(example=name), tempfile.TemporaryDirectory() as tmp:
                args = shlex.split(block.group(1).replace("\\\n", " "))[1:]
                for option in ("-o", "--exact-out"):
                    k = args.index(option) + 1
                    args[k] = os.path.join(tmp, os.path.basename(args[k]))
                p = run(args, cwd=REPO)
                self.assertEqual(p.returncode, 0, p.stderr)
                for base in ("input.dat", "exact.dat"):
                    with open(os.path.join(EXAMPLES, name, base), "rb") as kept, \
                            open(os.path.join(tmp, base), "rb") as fresh:
                        self.assertEqual(kept.read(), fresh.read(), f"{name}/{base} is stale")
        self.assertGreaterEqual(made, 2)


class CommandLine(unittest.TestCase):
    def test_refusals_are_one_line(self):
        cases = [
            ([], 2, "required"),
            (["fin", "--transfer", "-1"], 2, "must not be negative"),
            (["fin", "--elements", "3"], 2, "at least 4"),
            (["circle", "--upper", "convection"], 2, "expected potential, flux or convection:H"),
            (["circle", "--radius", "nan"], 2, "not a finite number"),
            (["fin", "--transfer", "0"], 1, "condition-deck: --transfer must be positive"),
            (["fin", "--uniform-base", "--exact-out", "x"], 1, "no closed-form solution"),
            (["circle", "--exact", "dipole"], 1, "needs --outside"),
            (["circle", "--net-flux", "1"], 1, "--net-flux goes with --exact dipole"),
            (["circle", "--upper", "convection:0"], 1, "an insulated element; write flux"),
            (["circle", "--outside", "--point", "0.1", "0"], 1, "--point 0.1 0 does not lie in the region"),
            (["two-circles", "--distance", "0.4"], 1, "the circles would overlap"),
            (["circle", "-o", "/no/such/folder/input.dat"], 1, "condition-deck: cannot write /no/such/folder/input.dat"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                p = run(args)
                self.assertEqual(p.returncode, status, p.stderr)
                self.assertEqual(p.stderr.count("\n"), 1, p.stderr)
                self.assertIn(text, p.stderr)
                self.assertNotIn("Traceback", p.stderr)

    def test_help_shows_the_examples(self):
        p = run(["--help"])
        self.assertEqual(p.returncode, 0)
        self.assertIn("then: bem2d --exterior --net-flux -1.5", p.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
