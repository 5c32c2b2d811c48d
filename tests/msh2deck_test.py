#!/usr/bin/python3
"""Tests of scripts/msh2deck: its formulas, loop orientation, conditions and refusals as
functions on small boundaries built in memory, and the whole script on meshes made by gmsh
from tiny .geo files (MSH 2.2 and 4.1, ASCII and binary)."""

import contextlib
import importlib.machinery
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import types
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "scripts")
SCRIPT = os.path.join(SCRIPTS, "msh2deck")
sys.path.insert(0, SCRIPTS)
# The script has no .py suffix: its source is loaded as a module of its own name.
msh2deck = types.ModuleType("msh2deck")
msh2deck.__file__ = SCRIPT
importlib.machinery.SourceFileLoader("msh2deck", SCRIPT).exec_module(msh2deck)
import deck_io  # noqa: E402
import expression  # noqa: E402


def value_of(text, x=0.0, y=0.0, nx=0.0, ny=0.0):
    tree = expression.parse(text, ("x", "y", "nx", "ny"))
    return float(expression.evaluate_everywhere(
        tree, {"x": np.array([x]), "y": np.array([y]), "nx": np.array([nx]),
               "ny": np.array([ny])}, 1)[0])


class Expressions(unittest.TestCase):
    def test_values_and_precedence(self):
        cases = [  # text, (x, y), expected
            ("-x^2", (3.0, 0.0), -9.0),
            ("-x**2", (3.0, 0.0), -9.0),
            ("2^3^2", (0.0, 0.0), 512.0),
            ("2**3**2", (0.0, 0.0), 512.0),
            ("(2^3)^2", (0.0, 0.0), 64.0),
            ("2^-1", (0.0, 0.0), 0.5),
            ("-2^-2", (0.0, 0.0), -0.25),
            ("1 - 2 - 3", (0.0, 0.0), -4.0),
            ("8 / 4 / 2", (0.0, 0.0), 1.0),
            ("1 + 2 * 3 ^ 2", (0.0, 0.0), 19.0),
            ("2*-x", (1.5, 0.0), -3.0),
            ("x*y + 1", (2.0, 5.0), 11.0),
            ("x^2 - y^2", (3.0, 2.0), 5.0),
            ("sin(pi/2) + cos(0) + exp(0) + log(e) + sqrt(16)", (0.0, 0.0), 8.0),
            ("abs(-x) + atan(1)*4 - pi", (2.0, 0.0), 2.0),
            ("atan2(y, x) * 4 / pi + hypot(x, y)", (3.0, 3.0), 1.0 + 18.0 ** 0.5),
            ("min(x, y, 1) + max(-x, y) + ln(e^2)", (3.0, 2.0), 5.0),
            ("max(sin(x)^2, cos(x)^2, 0.25)", (0.0, 0.0), 1.0),
            ("1.5e2 + .5 + 5. + 2E-1", (0.0, 0.0), 155.7),
            ("--x", (4.0, 0.0), 4.0),
            ("+x", (4.0, 0.0), 4.0),
        ]
        for text, (x, y), expected in cases:
            with self.subTest(text):
                self.assertAlmostEqual(value_of(text, x, y), expected, places=12)

    def test_normal_components_in_flux_formulas(self):
        self.assertEqual(value_of("nx + 2*ny", nx=0.6, ny=0.8), 0.6 + 1.6)

    def test_bad_formulas_are_refused_with_where_and_what(self):
        cases = [  # text, variables, words of the message
            ("z", ("x", "y"), "unknown name 'z' at column 1"),
            ("x + ", ("x", "y"), "expected a number, a name or '(' at column 5, found the end"),
            ("sin x", ("x", "y"), "expected '(' after sin"),
            ("(1 + x", ("x", "y"), "expected ')'"),
            ("2 3", ("x", "y"), "expected an operator at column 3"),
            ("x $ 1", ("x", "y"), "unexpected '$' at column 3"),
            ("__import__(x)", ("x", "y"), "unknown name '__import__'"),
            ("'os'", ("x", "y"), "unexpected \"'\" at column 1"),
            ("nx", ("x", "y"), "nx (the outward normal) at column 1 is known in flux "
                               "and convection conditions only"),
            ("", ("x", "y"), "found the end"),
            ("atan2(x)", ("x", "y"), "atan2 at column 1 takes 2 arguments, not 1"),
            ("hypot(x, y, 1)", ("x", "y"), "hypot at column 1 takes 2 arguments, not 3"),
            ("min()", ("x", "y"), "expected a number, a name or '(' at column 5, found ')'"),
            ("(x, y)", ("x", "y"), "expected ')' at column 3, found ','"),
            ("x, y", ("x", "y"), "expected an operator at column 2, found ','"),
            ("(" * 5000 + "1" + ")" * 4999, ("x", "y"), "expected ')' at column 10001"),
            ("x" * 5000, ("x", "y"), "unknown name 'xxxxxxxxxxxxxxxxxxxx... (5000 "
                                     "characters)'"),
        ]
        for text, variables, words in cases:
            with self.subTest(text[:20]):
                with self.assertRaises(expression.ExpressionError) as caught:
                    expression.parse(text, variables)
                self.assertIn(words, str(caught.exception))

    def test_long_and_deep_formulas_need_no_recursion(self):
        # a sum of a million terms and a nesting ten thousand deep: Python's recursion
        # limit (1000) would stop a recursive parser or evaluator long before
        self.assertEqual(value_of("+".join(["x"] * 1_000_000), x=1.0), 1_000_000.0)
        self.assertEqual(value_of("(" * 10_000 + "x" + ")" * 10_000, x=2.0), 2.0)
        self.assertEqual(value_of("-" * 10_001 + "x", x=2.0), -2.0)
        # right-grouping two thousand deep: 2^(2^(...2^0)) climbs 1, 2, 4, 16, 65536, inf
        self.assertEqual(value_of("2^" * 2000 + "0"), float("inf"))
        self.assertEqual(value_of("2^" * 4 + "0"), 16.0)

    def test_huge_powers_overflow_at_once(self):
        # a float power: no exact integer with hundreds of millions of digits is computed
        self.assertEqual(value_of("9^9^9"), float("inf"))
        self.assertEqual(value_of("-9^9^9"), float("-inf"))


def square(x0, y0, side, per_side, clockwise=False):
    """Corner points of a square loop, per_side nodes a side, counter-clockwise unless asked."""
    t = np.arange(per_side) / per_side * side
    pts = np.concatenate([
        np.stack([x0 + t, np.full(per_side, y0)], 1),
        np.stack([np.full(per_side, x0 + side), y0 + t], 1),
        np.stack([x0 + side - t, np.full(per_side, y0 + side)], 1),
        np.stack([np.full(per_side, x0), y0 + side - t], 1)])
    return pts[::-1] if clockwise else pts


def scrambled_mesh(loops, seed=1):
    """Points and line elements of the loops, the elements shuffled and each drawn in a
    random direction, as a mesh file lists the curves of a drawing."""
    rng = np.random.default_rng(seed)
    points, lines = [], []
    for loop in loops:
        base = len(points)
        points += [tuple(p) for p in loop]
        n = len(loop)
        for k in range(n):
            a, b = base + k, base + (k + 1) % n
            lines.append((a, b) if rng.random() < 0.5 else (b, a))
    lines = np.array(lines)[rng.permutation(len(lines))]
    return np.array(points, dtype=float), lines, [{"g"} for _ in lines]


class Loops(unittest.TestCase):
    def test_outer_loops_counter_clockwise_and_holes_clockwise(self):
        outer = square(0, 0, 10, 4)
        cases = [  # name, loops, expected signed area of each written loop in order
            ("outer drawn counter-clockwise", [outer], [100.0]),
            ("outer drawn clockwise", [outer[::-1]], [100.0]),
            ("hole drawn counter-clockwise", [outer, square(2, 2, 2, 2)], [100.0, -4.0]),
            ("hole drawn clockwise", [outer, square(2, 2, 2, 2, True)], [100.0, -4.0]),
            ("two holes drawn either way",
             [square(6, 6, 3, 2), outer[::-1], square(1, 1, 1, 3, True)],
             [100.0, -1.0, -9.0]),
            ("three holes", [outer, square(1, 1, 1, 2), square(4, 1, 2, 2),
                             square(1, 5, 4, 2, True)], [100.0, -1.0, -16.0, -4.0]),
            ("an island in a hole", [outer, square(2, 2, 6, 4), square(4, 4, 2, 2, True)],
             [100.0, -36.0, 4.0]),
            ("two separate plates", [square(0, 0, 1, 2), square(3, 0, 2, 2, True)],
             [1.0, 4.0]),
        ]
        for name, loops, areas in cases:
            with self.subTest(name):
                points, lines, groups = scrambled_mesh(loops)
                oriented = msh2deck.orient_loops(points,
                                                 msh2deck.chain_loops(points, lines, groups))
                got = [msh2deck.region.signed_area(points[np.array(nodes)])
                       for _, nodes in oriented]
                self.assertEqual(sorted(len(n) for _, n in oriented),
                                 sorted(len(loop) for loop in loops))
                np.testing.assert_allclose(got, areas, rtol=1e-12)

    def test_the_deck_does_not_depend_on_the_order_or_direction_in_the_file(self):
        loops = [square(0, 0, 10, 4), square(2, 2, 2, 2), square(6, 6, 2, 3)]
        written = set()
        for seed in range(5):
            points, lines, groups = scrambled_mesh(loops, seed)
            oriented = msh2deck.orient_loops(points,
                                             msh2deck.chain_loops(points, lines, groups))
            written.add(tuple(tuple(map(tuple, points[np.array(n)])) for _, n in oriented))
        self.assertEqual(len(written), 1)

    def test_refusals_name_what_was_found(self):
        points = square(0, 0, 1, 2)
        n = len(points)
        ring = np.array([(k, (k + 1) % n) for k in range(n)])
        groups = [{"bottom"}, {"bottom"}, {"right"}, {"right"}, {"top"}, {"top"},
                  {"left"}, {"left"}]
        fork_points = np.concatenate([points, [(0.5, 0.5)]])
        cases = [  # name, points, lines, groups, words of the message
            ("open loop", points, ring[[0, 1, 2, 3, 4, 5]], groups[:6],
             ["the boundary is open", "node 7 (0, 1) after group top",
              "node 1 (0, 0) after group bottom", "in no physical group"]),
            ("branch", fork_points, np.concatenate([ring, [(1, 8), (8, 5)]]),
             groups + [{"cut"}, {"cut"}], ["node 2 (0.5, 0) joins 3 line elements",
                                           "bottom, cut", "must not branch"]),
            ("no lines", points, np.zeros((0, 2), dtype=np.int64), [],
             ["the mesh has no line elements"]),
            ("zero length", np.concatenate([points, points[:1]]),
             np.concatenate([ring, [(0, 8)]]), groups + [{"x"}], ["has zero length"]),
            # a point drawn twice: the loop's two ends meet in space but not in the mesh
            ("duplicated point", np.concatenate([points, points[:1]]),
             np.concatenate([ring[:7], [(7, 8)]]), groups,
             ["nodes 1 and 9 lie at the same place (0, 0)", "bottom; left",
              "the drawing has a point twice"]),
        ]
        for name, pts, lines, grp, words in cases:
            with self.subTest(name):
                with self.assertRaises(msh2deck.Refusal) as caught:
                    msh2deck.orient_loops(pts, msh2deck.chain_loops(pts, lines, grp))
                for w in words:
                    self.assertIn(w, str(caught.exception))


class Conditions(unittest.TestCase):
    GROUPS = [{"inlet"}, {"inlet", "walls"}, {"walls"}, {"outlet"}]
    CURVES = {"inlet", "walls", "outlet"}

    def assign(self, *texts):
        return msh2deck.assign_conditions(self.GROUPS, [msh2deck.parse_bc(t) for t in texts],
                                          self.CURVES, {"plate": 2})

    def test_each_element_gets_the_one_condition_of_its_groups(self):
        cases = [  # --bc texts, chosen condition of each element
            (["all=potential:0"], [0, 0, 0, 0]),
            (["inlet,outlet=potential:x", "walls=potential:x"], [0, 0, 1, 0]),
            (["walls=flux:0", "inlet=flux:0", "outlet=potential:1"], [1, 0, 0, 2]),
        ]
        for texts, chosen in cases:
            with self.subTest(texts):
                self.assertEqual(list(self.assign(*texts)), chosen)

    def test_refusals(self):
        cases = [  # --bc texts, words of the message
            (["inlet=potential:0", "walls=flux:0", "outlet=flux:0"],
             ["element 2 (groups inlet, walls) gets two conditions",
              "--bc inlet=potential:0 and --bc walls=flux:0"]),
            (["inlet,outlet=potential:0"], ["no --bc names the group of these elements",
                                            "walls (1 element)"]),
            (["all=potential:0", "wall=flux:0"],
             ["the mesh has no curve group 'wall'", "its curve groups: inlet, outlet, walls"]),
            (["all=potential:0", "plate=flux:0"],
             ["'plate' is a group of dimension 2, and --bc takes curve groups"]),
            (["inlet=heat:0"], ["the kind must be potential, flux or convection, not 'heat'"]),
            (["inlet=convection:5"], ["convection takes two values, H,UINF"]),
            (["inlet=convection:5,"], ["convection takes two values, H,UINF"]),
            (["inlet=convection:5,x+"], ["u_inf: expected a number, a name or '('"]),
            (["inlet=convection:5,x,", "walls=flux:0"], ["convection takes two values"]),
            (["all=potential:" + "1+" * 3000], ["--bc all=potential:1+1+1+1+1+1+1+1+1+1+1+"
                                                "1+1+... (6014 characters): expected a "
                                                "number, a name or '(' at column 6001"]),
            (["inlet:potential=0"], ["expected GROUPS=KIND:VALUE"]),
            (["inlet=potential"], ["expected GROUPS=KIND:VALUE"]),
            (["inlet,=potential:0"], ["an empty group name"]),
            (["all=potential:nx"], ["known in flux and convection conditions only"]),
            (["all=flux:q"], ["unknown name 'q'"]),
        ]
        for texts, words in cases:
            with self.subTest(texts):
                with self.assertRaises(msh2deck.Refusal) as caught:
                    self.assign(*texts)
                for w in words:
                    self.assertIn(w, str(caught.exception))

    def test_values_at_midpoints_with_the_outward_normal(self):
        nodes = square(0, 0, 2, 1)          # counter-clockwise: normals point out
        elements = np.array([(1, 2), (2, 3), (3, 4), (4, 1)])
        conditions = [msh2deck.parse_bc("all=flux:10*nx + ny + x*y")]
        kinds, values, h = msh2deck.prescribed_values(nodes, elements, np.zeros(4, dtype=int),
                                                      conditions)
        # midpoints (1, 0), (2, 1), (1, 2), (0, 1); normals -y, +x, +y, -x
        np.testing.assert_allclose(values, [-1.0, 12.0, 3.0, -10.0], atol=1e-15)
        self.assertEqual(list(kinds), [2, 2, 2, 2])
        self.assertTrue(np.all(np.isnan(h)))
        # convection: h first, then u_inf; the deck holds u_inf as the value, then h
        kinds, values, h = msh2deck.prescribed_values(
            nodes, elements, np.zeros(4, dtype=int),
            [msh2deck.parse_bc("all=convection:1+nx^2, hypot(x, y)")])
        self.assertEqual(list(kinds), [3, 3, 3, 3])
        np.testing.assert_allclose(h, [1.0, 2.0, 1.0, 2.0], atol=1e-15)
        np.testing.assert_allclose(values, [1.0, 5 ** 0.5, 5 ** 0.5, 1.0], atol=1e-15)

    def test_a_value_that_overflows_is_refused(self):
        nodes = square(0, 0, 2, 1)
        elements = np.array([(1, 2), (2, 3), (3, 4), (4, 1)])
        for text, words in (("all=potential:9^9^9", "the value is inf at element 1"),
                            ("all=potential:1/x", "the value is inf at element 4, "
                                                  "midpoint (0, 1)"),
                            ("all=potential:log(x-3)", "the value is nan at element 1"),
                            ("all=convection:x-1,0", "h is -1, and a film coefficient cannot "
                                                     "be negative"),
                            ("all=convection:1/(x-1),0", "h is inf at element 1"),
                            ("all=convection:1,sqrt(-1)", "u_inf is nan at element 1")):
            with self.subTest(text):
                with self.assertRaises(msh2deck.Refusal) as caught:
                    msh2deck.prescribed_values(nodes, elements, np.zeros(4, dtype=int),
                                               [msh2deck.parse_bc(text)])
                self.assertIn(words, str(caught.exception))


# A unit square with a square hole; the hole and the top are drawn against the loop,
# the right side is in two groups.
SQUARE_GEO = """
Point(1) = {0, 0, 0, 0.25}; Point(2) = {1, 0, 0, 0.25};
Point(3) = {1, 1, 0, 0.25}; Point(4) = {0, 1, 0, 0.25};
Point(5) = {0.4, 0.4, 0, 0.1}; Point(6) = {0.6, 0.4, 0, 0.1};
Point(7) = {0.6, 0.6, 0, 0.1}; Point(8) = {0.4, 0.6, 0, 0.1};
Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {4, 3}; Line(4) = {4, 1};
Line(5) = {5, 6}; Line(6) = {6, 7}; Line(7) = {7, 8}; Line(8) = {8, 5};
Curve Loop(1) = {1, 2, -3, 4}; Curve Loop(2) = {5, 6, 7, 8};
Plane Surface(1) = {1, 2};
Physical Curve("bottom") = {1};
Physical Curve("right") = {2};
Physical Curve("top") = {3, 2};
Physical Curve("left") = {4};
{HOLE}
Physical Surface("plate") = {1};
"""
HOLE_GROUP = 'Physical Curve("hole") = {5, 6, 7, 8};'
OPEN_HOLE_GROUP = 'Physical Curve("hole") = {5, 6, 7};'
FULL_BC = ["--bc", "bottom,left,top=potential:x+y", "--bc", "hole=flux:nx"]


class WholeScript(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="msh2deck-test-")
        cls.meshes = {}
        for hole in ("closed", "open"):
            geo = os.path.join(cls.dir, f"{hole}.geo")
            with open(geo, "w") as f:
                f.write(SQUARE_GEO.replace("{HOLE}", HOLE_GROUP if hole == "closed"
                                           else OPEN_HOLE_GROUP))
            for fmt, binary in (("msh22", False), ("msh41", False), ("msh41", True),
                                ("msh22", True)):
                name = f"{hole}-{fmt}{'-bin' if binary else ''}.msh"
                subprocess.run(["gmsh", "-2", geo, "-format", fmt, "-o",
                                os.path.join(cls.dir, name)] + (["-bin"] if binary else []),
                               check=True, capture_output=True)
                cls.meshes[(hole, fmt, binary)] = os.path.join(cls.dir, name)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def run_script(self, mesh, *args, output="input.dat"):
        """(exit status, standard error) of msh2deck's main run in this process (starting
        Python and NumPy for each case would take most of this test's time), and the deck."""
        out = os.path.join(self.dir, output)
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                status, message = msh2deck.main([mesh, *args, "-o", out]), ""
        except SystemExit as exc:
            # sys.exit with a text prints it and exits with status 1
            status, message = (1, f"{exc.code}\n") if isinstance(exc.code, str) else \
                (exc.code, "")
        return subprocess.CompletedProcess([], status, "", message), out

    def flat_mesh(self, plane):
        """A square drawn in the x-z plane, or with one corner lifted off every plane of
        the axes."""
        path = os.path.join(self.dir, f"{plane}.msh")
        if not os.path.exists(path):
            corners = ("0, 0, 0", "1, 0, 0", "1, 0, 1", "0, 0, 1") if plane == "xz" else \
                ("0, 0, 0", "1, 0, 0", "1, 1, 0.5", "0, 1, 0")
            geo = os.path.join(self.dir, f"{plane}.geo")
            with open(geo, "w") as f:
                f.write("".join(f"Point({k}) = {{{c}, 0.5}};\n" for k, c in
                                enumerate(corners, 1))
                        + "Line(1) = {1, 2}; Line(2) = {2, 3}; Line(3) = {3, 4};"
                          " Line(4) = {4, 1};\nPhysical Curve(\"all\") = {1, 2, 3, 4};\n")
            subprocess.run(["gmsh", "-1", geo, "-o", path], check=True, capture_output=True)
        return path

    def test_the_command_exits_with_1_and_one_line(self):
        mesh = self.meshes[("open", "msh41", False)]
        p = subprocess.run([SCRIPT, mesh, *FULL_BC, "-o", os.path.join(self.dir, "x.dat")],
                           capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout), (1, ""))
        self.assertRegex(p.stderr, rf"^msh2deck: {re.escape(mesh)}: the boundary is open: "
                                   rf"[^\n]*\n$")
        self.assertFalse(os.path.exists(os.path.join(self.dir, "x.dat")))

    def test_msh22_and_msh41_give_the_same_deck_and_groups(self):
        decks = {}
        for (hole, fmt, binary), mesh in self.meshes.items():
            if hole != "closed":
                continue
            with self.subTest(f"{fmt} {'binary' if binary else 'ASCII'}"):
                p, out = self.run_script(mesh, *FULL_BC, "--title", "square",
                                         output=f"{fmt}{binary}.dat")
                self.assertEqual(p.returncode, 0, p.stderr)
                with open(out) as f, open(out[:-4] + ".groups") as g:
                    decks.setdefault(binary, set()).add((f.read(), g.read()))
        # byte for byte within one encoding; ASCII files round coordinates to 16 digits
        self.assertEqual([len(v) for v in decks.values()], [1, 1])
        ascii_deck = deck_io.read_deck(os.path.join(self.dir, "msh41False.dat"))
        binary_deck = deck_io.read_deck(os.path.join(self.dir, "msh41True.dat"))
        np.testing.assert_allclose(ascii_deck.nodes, binary_deck.nodes, rtol=0, atol=1e-15)
        np.testing.assert_allclose(ascii_deck.points, binary_deck.points, rtol=0, atol=1e-15)
        np.testing.assert_array_equal(ascii_deck.ends, binary_deck.ends)
        np.testing.assert_array_equal(ascii_deck.kinds, binary_deck.kinds)
        deck_text, groups = decks[False].pop()
        # the right side is in both 'right' and 'top': written once, listed in both groups
        deck = deck_io.read_deck(os.path.join(self.dir, "msh41False.dat"))
        self.assertEqual(deck.n, 16 + 8)
        lines = dict(line.split(" ", 1) for line in groups.splitlines()
                     if not line.startswith("#"))
        self.assertEqual(lines["right"], "5-8 potential:x+y")
        self.assertEqual(lines["top"], "5-12 potential:x+y")
        self.assertIn("# loop 2: hole, clockwise, elements 17-24", groups)
        nodes = deck.nodes
        outer = nodes[deck.ends[:16, 0] - 1]
        hole = nodes[deck.ends[16:, 0] - 1]
        self.assertAlmostEqual(msh2deck.region.signed_area(outer), 1.0, places=12)
        self.assertAlmostEqual(msh2deck.region.signed_area(hole), -0.04, places=12)
        # hole elements prescribe nx of the region's outward normal: into the hole
        for (a, b), kind, value in zip(deck.ends[16:], deck.kinds[16:], deck.values[16:]):
            (xa, ya), (xb, yb) = deck.nodes[a - 1], deck.nodes[b - 1]
            self.assertEqual(kind, 2.0)
            self.assertAlmostEqual(value, (yb - ya) / np.hypot(xb - xa, yb - ya), places=14)
        # field points: the inner nodes of the mesh, none on the boundary or in the hole
        points = np.array(deck.points)
        self.assertGreater(len(points), 5)
        in_hole = np.all((points > 0.4 - 1e-12) & (points < 0.6 + 1e-12), axis=1)
        self.assertFalse(np.any(in_hole))
        self.assertTrue(np.all((points > 0) & (points < 1)))

    def test_grid_field_points_keep_the_margin(self):
        mesh = self.meshes[("closed", "msh41", False)]
        p, out = self.run_script(mesh, *FULL_BC, "--field", "grid", "--step", "0.05",
                                 "--margin", "0.08")
        self.assertEqual(p.returncode, 0, p.stderr)
        deck = deck_io.read_deck(out)
        pts = np.array(deck.points)
        inner = np.minimum.reduce([pts[:, 0], 1 - pts[:, 0], pts[:, 1], 1 - pts[:, 1]])
        hole = np.maximum(np.abs(pts[:, 0] - 0.5), np.abs(pts[:, 1] - 0.5)) - 0.1
        self.assertTrue(np.all(inner >= 0.08 - 1e-12))
        self.assertTrue(np.all(hole >= 0.08 - 1e-12))
        # every grid point of step 0.05 that keeps the margin is there
        grid = np.array([(x, y) for x in np.arange(-10, 11) * 0.05 + 0.5
                         for y in np.arange(-10, 11) * 0.05 + 0.5])
        g_inner = np.minimum.reduce([grid[:, 0], 1 - grid[:, 0], grid[:, 1], 1 - grid[:, 1]])
        g_hole = np.maximum(np.abs(grid[:, 0] - 0.5), np.abs(grid[:, 1] - 0.5)) - 0.1
        self.assertEqual(len(pts), int(np.sum((g_inner >= 0.08) & (g_hole >= 0.08))))

    def test_refusals_exit_1_and_leave_the_old_deck(self):
        closed = self.meshes[("closed", "msh41", False)]
        open_ = self.meshes[("open", "msh22", False)]
        curves_only = os.path.join(self.dir, "curves.msh")
        subprocess.run(["gmsh", "-1", os.path.join(self.dir, "closed.geo"), "-o",
                        curves_only], check=True, capture_output=True)
        garbage = os.path.join(self.dir, "garbage.msh")
        with open(garbage, "w") as f:
            f.write("$MeshFormat\nnot a mesh\n")
        cases = [  # mesh, arguments, words of the message
            (open_, FULL_BC, ["the boundary is open", "(0.4, 0.6) after group hole",
                              "(0.4, 0.4) after group hole"]),
            (closed, ["--bc", "all=potential:0", "--bc", "right=flux:0"],
             ["gets two conditions"]),
            (closed, ["--bc", "bottom,left,top=potential:0"],
             ["no --bc names the group of these elements: hole (8 elements)"]),
            (closed, FULL_BC + ["--bc", "holes=flux:0"],
             ["no curve group 'holes' (its curve groups: bottom, hole, left, right, top)"]),
            (closed, ["--bc", "all=potential:x+"], ["expected a number, a name or '('"]),
            (closed, ["--bc", "all=potential:r"], ["unknown name 'r'"]),
            (closed, ["--bc", "all=potential:9^9^9"], ["the value is inf at element 1"]),
            (curves_only, ["--bc", "all=potential:0", "--field", "mesh"],
             ["the mesh has no surface elements (mesh it with gmsh -2)"]),
            (closed, ["--bc", "all=potential:0", "--field", "grid", "--step", "1e-5"],
             ["--step 1e-05 would lay 10000200001 grid points", "take a larger step"]),
            (closed, ["--bc", "all=potential:0", "--point", "0.5", "0.5"],
             ["--point 0.5 0.5 does not lie inside the region"]),
            (closed, ["--bc", "all=potential:0", "--scale", "2", "--point", "1", "1"],
             ["--point 1 1 does not lie inside the region (the coordinates are those "
              "of the deck, after --scale 2)"]),
            (os.path.join(self.dir, "closed.geo"), ["--bc", "all=potential:0"],
             ["cannot read it as a Gmsh mesh: it is a Gmsh drawing (.geo), not a mesh: "
              "mesh it first"]),
            (self.flat_mesh("xz"), ["--bc", "all=potential:0"],
             ["its nodes do not lie in the x-y plane (it lies in the x-z plane): z runs "
              "from 0 to 1"]),
            (self.flat_mesh("twisted"), ["--bc", "all=potential:0"],
             ["its nodes do not lie in the x-y plane: z runs"]),
            (closed, ["--bc", "all=potential:0", "--field", "grid"], ["needs --step"]),
            (closed, ["--bc", "all=potential:0", "--title", "x" * 81], ["at most 80"]),
            (garbage, ["--bc", "all=potential:0"], ["cannot read it as a Gmsh mesh: meshio "
                                                    "found no mesh in it"]),
            (os.path.join(self.dir, "missing.msh"), ["--bc", "all=potential:0"],
             ["no such file"]),
        ]
        old = os.path.join(self.dir, "old.dat")
        for mesh, args, words in cases:
            with self.subTest(" ".join(args)):
                with open(old, "w") as f:
                    f.write("an older deck\n")
                before = set(os.listdir(self.dir))
                p, _ = self.run_script(mesh, *args, output="old.dat")
                self.assertEqual(p.returncode, 1)
                self.assertTrue(p.stderr.startswith(f"msh2deck: {mesh}: "), p.stderr)
                for w in words:
                    self.assertIn(w, p.stderr)
                with open(old) as f:
                    self.assertEqual(f.read(), "an older deck\n")
                self.assertEqual(set(os.listdir(self.dir)), before)

    def test_scale_convection_and_probe_points(self):
        mesh = self.meshes[("closed", "msh41", False)]
        base, _ = self.run_script(mesh, *FULL_BC, output="unscaled.dat")
        self.assertEqual(base.returncode, 0, base.stderr)
        out = os.path.join(self.dir, "scaled.dat")
        p = subprocess.run([SCRIPT, mesh, "--bc", "bottom,left,top=potential:x+y",
                            "--bc", "hole=convection:hypot(x,y),2*x",
                            "--scale", "2.5", "--point", "0.5", "0.5", "--point", "2", "1.25",
                            "-o", out], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("msh2deck: note: the deck has convection elements (kind 3): run it "
                      "with bem2d --robin", p.stderr)
        unscaled, deck = deck_io.read_deck(os.path.join(self.dir, "unscaled.dat")), \
            deck_io.read_deck(out)
        np.testing.assert_array_equal(deck.nodes, unscaled.nodes * 2.5)
        # the mesh's inner nodes, scaled, then the probes as given
        self.assertGreater(len(unscaled.points), 5)
        np.testing.assert_array_equal(deck.points, np.concatenate(
            [unscaled.points * 2.5, [(0.5, 0.5), (2.0, 1.25)]]))
        mid = 0.5 * (deck.nodes[deck.ends[:, 0] - 1] + deck.nodes[deck.ends[:, 1] - 1])
        hole = deck.kinds == 3
        self.assertEqual(int(hole.sum()), 8)
        # the formulas see the scaled coordinates; the record holds u_inf, then h
        np.testing.assert_allclose(deck.values[~hole], mid[~hole].sum(axis=1), rtol=1e-15)
        np.testing.assert_allclose(deck.values[hole], 2 * mid[hole, 0], rtol=1e-15)
        np.testing.assert_allclose(deck.h[hole], np.hypot(*mid[hole].T), rtol=1e-15)
        with open(out) as f:
            records = f.read().splitlines()
        self.assertEqual(len(records[4 + deck.n + 16].split()), 6)
        with open(out[:-4] + ".groups") as f:
            self.assertIn("hole 17-24 convection:hypot(x,y),2*x\n", f.read())

    def test_recombined_quadrangles_give_field_points(self):
        geo = os.path.join(self.dir, "quads.geo")
        with open(geo, "w") as f:
            f.write(SQUARE_GEO.replace("{HOLE}", HOLE_GROUP) + "Recombine Surface{1};\n")
        mesh = os.path.join(self.dir, "quads.msh")
        subprocess.run(["gmsh", "-2", geo, "-o", mesh], check=True, capture_output=True)
        p, out = self.run_script(mesh, *FULL_BC, output="quads.dat")
        self.assertEqual(p.returncode, 0, p.stderr)
        points = deck_io.read_deck(out).points
        self.assertGreater(len(points), 5)
        self.assertTrue(np.all((points > 0) & (points < 1)))

    def test_unnamed_groups_of_msh41_are_warned_about(self):
        # meshio passes on only the first group of a curve in an unnamed group of MSH 4.1
        geo = os.path.join(self.dir, "unnamed.geo")
        with open(geo, "w") as f:
            f.write(SQUARE_GEO.replace('Physical Curve("top")', "Physical Curve(30)")
                    .replace("{HOLE}", HOLE_GROUP))
        for fmt, warned in (("msh41", True), ("msh22", False)):
            with self.subTest(fmt):
                mesh = os.path.join(self.dir, f"unnamed-{fmt}.msh")
                subprocess.run(["gmsh", "-2", geo, "-format", fmt, "-o", mesh], check=True,
                               capture_output=True)
                p = subprocess.run([SCRIPT, mesh, "--bc", "all=potential:0", "-o",
                                    os.path.join(self.dir, "unnamed.dat")],
                                   capture_output=True, text=True)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr.startswith(f"msh2deck: warning: {mesh}: curve "
                                                     f"group 30 has no name"), warned,
                                 p.stderr)

    def test_an_unwritable_folder_is_refused(self):
        mesh = self.meshes[("closed", "msh41", False)]
        p, _ = self.run_script(mesh, "--bc", "all=potential:0", output="no/such/input.dat")
        self.assertEqual(p.returncode, 1)
        self.assertIn("cannot write", p.stderr)


if __name__ == "__main__":
    unittest.main()
