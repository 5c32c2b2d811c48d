#!/usr/bin/python3
"""Tests of scripts/make-deck: the decks it writes must describe closed, correctly
oriented boundaries with consistent counts, prescribe the values of the exact
function (flux along the outward normal), keep field points inside the region and
write reals that read back exactly."""

import math
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.environ.get("MAKE_DECK") or os.path.join(HERE, "..", "scripts", "make-deck")
EXAMPLES = os.path.join(HERE, "..", "examples")

# The number forms that the deck reader accepts for a real (sign, digits with at
# most one point, optional exponent).
REAL = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?$")
INTEGER = re.compile(r"^[+-]?\d+$")

# Exact functions, written independently of the script: u only, relative to the centre.
POTENTIALS = {
    "x": lambda x, y: x,
    "y": lambda x, y: y,
    "x2-y2": lambda x, y: x * x - y * y,
    "xy": lambda x, y: x * y,
    "x3-3xy2": lambda x, y: x ** 3 - 3 * x * y ** 2,
    "exp-cos": lambda x, y: math.exp(x) * math.cos(y),
    "exp-sin": lambda x, y: math.exp(x) * math.sin(y),
    "log-r": lambda x, y: math.log(math.hypot(x, y)),
    "dipole": lambda x, y: x / (x * x + y * y),
    # angle from the upward direction, cut along the ray at 45 degrees
    "corner": lambda x, y: math.hypot(x, y) ** (2 / 3) * math.sin(
        2 / 3 * ((math.atan2(y, x) - math.pi / 4) % (2 * math.pi) - math.pi / 4)),
}


def run(args, cwd=None):
    return subprocess.run([SCRIPT] + list(args), capture_output=True,
                          text=True, cwd=cwd)


class Deck:
    """A deck parsed strictly by its record layout."""

    def __init__(self, text):
        self.text = text
        self.reals = []
        lines = text.split("\n")
        if lines[-1] != "":
            raise AssertionError("deck does not end with a line terminator")
        lines.pop()
        self.title = lines[0]
        counts = lines[1].split()
        if len(counts) != 2 or not all(INTEGER.match(c) for c in counts):
            raise AssertionError(f"record 2 is not two integers: {lines[1]!r}")
        self.n, self.m = int(counts[0]), int(counts[1])
        expected = 3 + 2 * self.n + 1 + (self.m + 1 if self.m else 0)
        if len(lines) != expected:
            raise AssertionError(f"N={self.n}, M={self.m} call for {expected} records, "
                                 f"the deck has {len(lines)}")
        at = 3
        self.nodes = self._table(lines[at:at + self.n], "irr")
        at += self.n + 1
        self.element_records = lines[at:at + self.n]
        # a convection record (kind 3) carries u_inf and h
        self.elements = [self._table([line], "iiiirr" if line.split()[3:4] == ["3"]
                                     else "iiiir", number)[0]
                         for number, line in enumerate(self.element_records, 1)]
        self.kinds = [e[2] for e in self.elements]
        at += self.n + 1
        self.points = self._table(lines[at:at + self.m], "irr") if self.m else []

    def _table(self, lines, layout, first=1):
        rows = []
        for number, line in enumerate(lines, first):
            fields = line.split()
            if len(fields) != len(layout):
                raise AssertionError(f"record {line!r} does not have {len(layout)} values")
            if int(fields[0]) != number:
                raise AssertionError(f"record {line!r} should be numbered {number}")
            row = []
            for kind, field in zip(layout[1:], fields[1:]):
                pattern = INTEGER if kind == "i" else REAL
                if not pattern.match(field):
                    raise AssertionError(f"{field!r} in {line!r} is not a valid number")
                if kind == "r":
                    self.reals.append(field)
                row.append(int(field) if kind == "i" else float(field))
            rows.append(tuple(row))
        return rows

    def ends(self, e):
        a, b = self.elements[e][0], self.elements[e][1]
        return self.nodes[a - 1], self.nodes[b - 1]

    def midpoint(self, e):
        (x1, y1), (x2, y2) = self.ends(e)
        return 0.5 * (x1 + x2), 0.5 * (y1 + y2)

    def normal(self, e):
        (x1, y1), (x2, y2) = self.ends(e)
        length = math.hypot(x2 - x1, y2 - y1)
        return (y2 - y1) / length, -(x2 - x1) / length

    def length(self, e):
        (x1, y1), (x2, y2) = self.ends(e)
        return math.hypot(x2 - x1, y2 - y1)

    def loops(self):
        """Element index ranges of the closed loops; fails if a loop is not closed
        or its elements are not consecutive."""
        firsts = sorted(el[0] for el in self.elements)
        if firsts != list(range(1, self.n + 1)):
            raise AssertionError("every node must start exactly one element")
        loops, start = [], 0
        while start < self.n:
            e = start
            while self.elements[e][1] != self.elements[start][0]:
                if e + 1 == self.n or self.elements[e + 1][0] != self.elements[e][1]:
                    raise AssertionError(f"element {e + 2} does not start where element "
                                         f"{e + 1} ends")
                e += 1
            loops.append(range(start, e + 1))
            start = e + 1
        return loops

    def loop_polygon(self, loop):
        return [self.nodes[self.elements[e][0] - 1] for e in loop]

    def segments(self):
        return [self.ends(e) for e in range(self.n)]


def signed_area(pts):
    n = len(pts)
    return 0.5 * sum(pts[k][0] * pts[(k + 1) % n][1] - pts[(k + 1) % n][0] * pts[k][1]
                     for k in range(n))


def inside(p, segments):
    crossings = 0
    for (x1, y1), (x2, y2) in segments:
        if (y1 > p[1]) != (y2 > p[1]) and p[0] < x1 + (p[1] - y1) * (x2 - x1) / (y2 - y1):
            crossings += 1
    return crossings % 2 == 1


def distance(p, segments):
    best = math.inf
    for (x1, y1), (x2, y2) in segments:
        dx, dy = x2 - x1, y2 - y1
        t = max(0.0, min(1.0, ((p[0] - x1) * dx + (p[1] - y1) * dy) / (dx * dx + dy * dy)))
        best = min(best, math.hypot(p[0] - x1 - t * dx, p[1] - y1 - t * dy))
    return best


def on_polyline(p, vertices, tol=1e-12):
    n = len(vertices)
    return distance(p, [(vertices[k], vertices[(k + 1) % n]) for k in range(n)]) < tol


def on_axis_polyline(p, vertices):
    """On a polyline of horizontal and vertical edges, the fixed coordinate exact."""
    n = len(vertices)
    for k in range(n):
        (x1, y1), (x2, y2) = vertices[k], vertices[(k + 1) % n]
        if x1 == x2 == p[0] and min(y1, y2) <= p[1] <= max(y1, y2):
            return True
        if y1 == y2 == p[1] and min(x1, x2) <= p[0] <= max(x1, x2):
            return True
    return False


class MakeDeckCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.files = {}
        shapes = {
            # square with a square hole, both loops given counter-clockwise
            "hole-ccw": "0 0\n4 0\n4 4\n0 4\n\n1 1\n2 1\n2 2\n1 2\n",
            # outer loop clockwise and listed second, the hole counter-clockwise
            "outer-second": "# hole\n1 1\n2 1\n1 2\n\n0 0\n0 3\n3 3\n3 0\n",
            # correct orientation, closing vertex repeated, comma separated
            "triangle": "0, 0\n3, 0\n0, 2\n0, 0\n",
            "outer-cw": "0 0\n0 1\n1 1\n1 0\n",
            "bow-tie": "0 0\n2 2\n2 0\n0 1\n",
            "bad-line": "0 0\n1 0 oops\n0 1\n",
        }
        for name, text in shapes.items():
            path = os.path.join(cls.tmp.name, name + ".xy")
            with open(path, "w") as f:
                f.write(text)
            cls.files[name] = path

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def deck(self, args):
        result = run(args)
        self.assertEqual(result.returncode, 0, f"{args}: {result.stderr}")
        return Deck(result.stdout)


class GeometryTest(MakeDeckCase):
    """Counts, closure and orientation of the loops, node positions and area."""

    def cases(self):
        f = self.files
        return [
            # args, loops, expected area, tolerance, predicate every node satisfies
            (["rectangle", "--width", "3", "--height", "0.5", "--origin", "-1", "2",
              "--h", "0.3", "--grade", "1.5", "--exact", "x"], 1, 1.5, 1e-12,
             lambda x, y: on_axis_polyline((x, y), [(-1, 2), (2, 2), (2, 2.5), (-1, 2.5)])),
            (["polygon", "--sides", "5", "--radius", "1.5", "--rotation", "10",
              "--per-side", "3", "--exact", "xy"], 1,
             2.5 * 1.5 ** 2 * math.sin(2 * math.pi / 5), 1e-12, None),
            (["disk", "--radius", "2", "--per-side", "40", "--exact", "x2-y2"], 1,
             4 * math.pi, 0.005, lambda x, y: abs(math.hypot(x, y) - 2) < 1e-14),
            (["ellipse", "--semi-axes", "3", "1", "--centre", "1", "-1", "--arcs", "4",
              "--per-side", "6", "--exact", "exp-cos"], 1, 3 * math.pi, 0.02,
             lambda x, y: abs(((x - 1) / 3) ** 2 + (y + 1) ** 2 - 1) < 1e-14),
            (["l-shape", "--per-side", "5", "--grade", "1.3", "--cut", "0.5", "1.5",
              "--exact", "x3-3xy2"], 1, 4 - 1.5 * 0.5, 1e-12,
             lambda x, y: on_axis_polyline((x, y), [(0, 0), (2, 0), (2, 1.5), (0.5, 1.5),
                                                    (0.5, 2), (0, 2)])),
            (["annulus", "--arcs", "3", "--per-side", "7", "--centre", "0.5", "0",
              "--exact", "x"], 2, 3 * math.pi, 0.02,
             lambda x, y: min(abs(math.hypot(x - 0.5, y) - r) for r in (1, 2)) < 1e-14),
            (["plate", "--holes", "3", "--per-side", "6", "--per-hole", "12", "--cell", "2",
              "--origin", "1", "-1", "--exact", "xy"], 10,
             36 - 9 * 6 * 0.6 ** 2 * math.sin(math.pi / 6), 1e-12,
             lambda x, y: on_axis_polyline((x, y), [(1, -1), (7, -1), (7, 5), (1, 5)]) or
             any(abs(math.hypot(x - 2 - 2 * c, y - 2 * r) - 0.6) < 1e-14
                 for r in range(3) for c in range(3))),
            (["file", f["hole-ccw"], "--orient", "--per-side", "3", "--exact", "x"], 2,
             15.0, 1e-12, None),
            (["file", f["outer-second"], "--orient", "--h", "0.4", "--exact", "y"], 2,
             8.5, 1e-12, None),
            (["file", f["triangle"], "--per-side", "4", "--exact", "y"], 1, 3.0, 1e-12,
             lambda x, y: on_polyline((x, y), [(0, 0), (3, 0), (0, 2)])),
        ]

    def test_loops_closed_and_oriented(self):
        for args, n_loops, area, tol, on_boundary in self.cases():
            with self.subTest(args=" ".join(args)):
                deck = self.deck(args)
                loops = deck.loops()
                self.assertEqual(len(loops), n_loops)
                areas = [signed_area(deck.loop_polygon(lp)) for lp in loops]
                self.assertGreater(areas[0], 0.0, "outer loop must run counter-clockwise")
                for a in areas[1:]:
                    self.assertLess(a, 0.0, "a hole must run clockwise")
                outer = [deck.ends(e) for e in loops[0]]
                for lp in loops[1:]:
                    self.assertTrue(inside(deck.loop_polygon(lp)[0], outer))
                self.assertAlmostEqual(sum(areas), area, delta=tol * area)
                self.assertTrue(all(deck.length(e) > 0 for e in range(deck.n)))
                if on_boundary:
                    for x, y in deck.nodes:
                        self.assertTrue(on_boundary(x, y), f"node ({x}, {y}) off the shape")


class BoundaryValueTest(MakeDeckCase):
    """Values sampled from the exact function: u at the collocation point for kind 1,
    the outward normal derivative there for kind 2, checked against a central
    difference of u along the normal (dy, -dx)/L."""

    CASES = [
        # shape args with mixed conditions, exact functions, centre of the function
        (["l-shape", "--origin", "-1", "-0.5", "--per-side", "4", "--grade", "1.4",
          "--bc", "1-3=flux", "--bc", "notch-left=u"],
         ["x", "y", "x2-y2", "xy", "x3-3xy2", "exp-cos", "exp-sin"], (0.0, 0.0)),
        (["annulus", "--arcs", "2", "--per-side", "9", "--centre", "0.5", "-0.25",
          "--bc", "2-3=q", "--grid", "6", "6"],
         ["log-r", "dipole", "xy"], (0.5, -0.25)),
        (["l-shape", "--per-side", "5", "--bc", "notch-bottom,notch-left,top=flux",
          "--grid", "5", "5"], ["corner"], (1.0, 1.0)),
        (["file", "HOLE", "--orient", "--per-side", "2", "--bc", "holes=flux",
          "--exact-centre", "1.5", "1.5", "--point", "3", "3"],
         ["log-r", "exp-sin"], (1.5, 1.5)),
    ]

    def test_values_match_exact_function(self):
        for base, functions, (x0, y0) in self.CASES:
            base = [self.files["hole-ccw"] if a == "HOLE" else a for a in base]
            for name in functions:
                args = base + ["--exact", name]
                if "--exact-centre" not in base:
                    args += ["--exact-centre", str(x0), str(y0)]
                with self.subTest(args=" ".join(args)):
                    self.check(args, POTENTIALS[name], x0, y0)

    def check(self, args, u_rel, x0, y0):
        def u(x, y):
            return u_rel(x - x0, y - y0)

        exact_path = os.path.join(self.tmp.name, "exact.dat")
        deck = self.deck(args + ["--exact-out", exact_path])
        with open(exact_path) as f:
            records = [line.split() for line in f if not line.startswith("#")]
        self.assertEqual(records[0][:2], ["function", args[args.index("--exact") + 1]])
        self.assertEqual(records[1], ["counts", str(deck.n), str(deck.m)])
        element_rows = [r for r in records if r[0] == "element"]
        point_rows = [r for r in records if r[0] == "point"]
        self.assertEqual((len(element_rows), len(point_rows)), (deck.n, deck.m))
        self.assertEqual(len(records), 2 + deck.n + deck.m)
        kinds = set()
        for e, row in enumerate(element_rows):
            kind, value = deck.elements[e][2:]
            kinds.add(kind)
            mx, my = deck.midpoint(e)
            nx, ny = deck.normal(e)
            step = 1e-5
            dudn = (u(mx + step * nx, my + step * ny) - u(mx - step * nx, my - step * ny)) \
                / (2 * step)
            tol = 1e-7 * (1 + abs(dudn))
            self.assertEqual(row[1:3], [str(e + 1), str(kind)])
            self.assertEqual((float(row[3]), float(row[4])), (mx, my))
            self.assertAlmostEqual(float(row[5]), u(mx, my), delta=1e-13 * (1 + abs(u(mx, my))))
            self.assertAlmostEqual(float(row[6]), dudn, delta=tol)
            self.assertEqual(row[7], row[6] if kind == 1 else row[5])
            if kind == 1:
                self.assertAlmostEqual(value, u(mx, my), delta=1e-13 * (1 + abs(value)))
            else:
                self.assertEqual(kind, 2)
                self.assertAlmostEqual(value, dudn, delta=tol, msg=f"element {e + 1}")
        self.assertEqual(kinds, {1, 2}, "each case mixes both kinds")
        for (x, y), row in zip(deck.points, point_rows):
            self.assertEqual((float(row[2]), float(row[3])), (x, y))
            self.assertAlmostEqual(float(row[4]), u(x, y), delta=1e-13 * (1 + abs(u(x, y))))
            step = 1e-5
            for column, (dx, dy) in ((5, (step, 0)), (6, (0, step))):
                slope = (u(x + dx, y + dy) - u(x - dx, y - dy)) / (2 * step)
                self.assertAlmostEqual(float(row[column]), slope, delta=1e-7 * (1 + abs(slope)))


class PlateTest(MakeDeckCase):
    """The plate's element counts, and its mixed conditions from --exact."""

    def test_counts_and_mixed_conditions(self):
        deck = self.deck(["plate", "--holes", "4", "--per-side", "5", "--per-hole", "7",
                          "--exact", "x2-y2"])
        loops = deck.loops()
        self.assertEqual([len(lp) for lp in loops], [20] + [7] * 16)
        for e in range(deck.n):
            kind, value = deck.elements[e][2], deck.elements[e][3]
            (mx, my), (nx, ny) = deck.midpoint(e), deck.normal(e)
            if e < 20:
                self.assertEqual((kind, value), (1, mx * mx - my * my))
            else:
                self.assertEqual(kind, 2)
                self.assertAlmostEqual(value, 2 * mx * nx - 2 * my * ny, delta=1e-14)
        # Holes row by row from the lower left: hole 2 is right of hole 1.
        (x1, _), (x2, _) = (deck.loop_polygon(loops[k])[0] for k in (1, 2))
        self.assertAlmostEqual(x2 - x1, 1.0, delta=1e-14)
        # --bc replaces the default, by side or loop names.
        deck = self.deck(["plate", "--holes", "2", "--exact", "x", "--bc", "hole3=flux:0"])
        kinds = [el[2] for el in deck.elements]
        self.assertEqual(kinds, [1] * (32 + 32) + [2] * 16 + [1] * 16)


class ConstantConditionTest(MakeDeckCase):
    """Constant conditions land on the sides that the selectors name; later --bc wins."""

    def test_selectors(self):
        lshape = [(0, 0), (2, 0), (2, 1), (1, 1), (1, 2), (0, 2)]
        cases = [
            (["rectangle", "--width", "2", "--bc", "bottom=flux:0",
              "--bc", "right=potential:1", "--bc", "top,left=q:-0.5"],
             [(0, 0), (2, 0), (2, 1), (0, 1)],
             {1: (2, 0.0), 2: (1, 1.0), 3: (2, -0.5), 4: (2, -0.5)}),
            (["l-shape", "--per-side", "3", "--bc", "all=flux:0",
              "--bc", "1,notch-left=potential:2.5", "--bc", "5-6=flux:-0.125"],
             lshape,
             {1: (1, 2.5), 2: (2, 0.0), 3: (2, 0.0), 4: (1, 2.5), 5: (2, -0.125),
              6: (2, -0.125)}),
            # triangle given clockwise: --orient reverses it, side numbers stay those
            # of the file (side 1 from vertex 1 to vertex 2)
            (["file", "TRIANGLE-CW", "--orient", "--per-side", "2", "--bc", "outer=flux:3",
              "--bc", "1=potential:7"],
             [(0, 0), (0, 2), (3, 0)],
             {1: (1, 7.0), 2: (2, 3.0), 3: (2, 3.0)}),
        ]
        cw = os.path.join(self.tmp.name, "triangle-cw.xy")
        with open(cw, "w") as f:
            f.write("0 0\n0 2\n3 0\n")
        for args, vertices, expected in cases:
            args = [cw if a == "TRIANGLE-CW" else a for a in args]
            with self.subTest(args=" ".join(args)):
                deck = self.deck(args)
                n = len(vertices)
                seen = set()
                for e in range(deck.n):
                    mid = deck.midpoint(e)
                    side = [k + 1 for k in range(n)
                            if distance(mid, [(vertices[k], vertices[(k + 1) % n])]) < 1e-12]
                    self.assertEqual(len(side), 1, f"element {e + 1} on no single side")
                    seen.add(side[0])
                    self.assertEqual(tuple(deck.elements[e][2:]), expected[side[0]],
                                     f"element {e + 1} on side {side[0]}")
                self.assertEqual(seen, set(expected))


class ElementSizeTest(MakeDeckCase):
    """--h, --per-side and grading towards corners (and only towards corners)."""

    def test_sizes(self):
        # args, side lengths in order, elements per side, length pattern along a side
        cases = [
            (["rectangle", "--width", "2", "--height", "2", "--per-side", "5",
              "--grade", "2"], [2.0] * 4, 5, [1, 2, 4, 2, 1]),
            (["rectangle", "--width", "2", "--height", "1", "--h", "0.3"],
             [2.0, 1.0, 2.0, 1.0], None, None),
            (["l-shape", "--per-side", "4", "--grade", "3"], [2, 1, 1, 1, 1, 2], 4,
             [1, 3, 3, 1]),
            # no corners where arcs meet: grading leaves the circle uniform
            (["disk", "--arcs", "4", "--per-side", "5", "--grade", "3"], None, 5, [1] * 5),
        ]
        for args, side_lengths, count, pattern in cases:
            with self.subTest(args=" ".join(args)):
                deck = self.deck(args + ["--bc", "all=potential:0"])
                lengths = [deck.length(e) for e in range(deck.n)]
                if "--h" in args:
                    h = float(args[args.index("--h") + 1])
                    counts = [math.ceil(s / h) for s in side_lengths]
                    self.assertEqual(deck.n, sum(counts))
                    self.assertLessEqual(max(lengths), h)
                    start = 0
                    for s, c in zip(side_lengths, counts):
                        for got in lengths[start:start + c]:
                            self.assertAlmostEqual(got, s / c, delta=1e-12)
                        start += c
                    continue
                self.assertEqual(deck.n, 4 * count if side_lengths is None
                                 else count * len(side_lengths))
                for k, start in enumerate(range(0, deck.n, count)):
                    side = lengths[start:start + count]
                    if side_lengths is not None:
                        self.assertAlmostEqual(sum(side), side_lengths[k], delta=1e-12)
                    scale = side[0] / pattern[0]
                    for got, want in zip(side, pattern):
                        self.assertAlmostEqual(got, want * scale, delta=1e-12)


class FieldPointTest(MakeDeckCase):
    """Field points lie inside the region and at least the margin from every element."""

    def test_points_inside_with_margin(self):
        cases = [
            (["l-shape", "--per-side", "6", "--grid", "12", "12", "--margin", "0.15"], 0.15),
            (["annulus", "--h", "0.25", "--grid-step", "0.2"], None),
            (["file", "HOLE", "--per-side", "4", "--grid", "15", "15", "--margin", "0.3",
              "--orient"], 0.3),
            (["ellipse", "--semi-axes", "2", "0.5", "--per-side", "40", "--grid-step",
              "0.1", "--margin", "0.05", "--point", "1.9", "0"], 0.05),
        ]
        for args, margin in cases:
            args = [self.files["hole-ccw"] if a == "HOLE" else a for a in args]
            with self.subTest(args=" ".join(args)):
                deck = self.deck(args + ["--exact", "y"])
                self.assertGreater(deck.m, 3)
                segments = deck.segments()
                if margin is None:
                    margin = max(deck.length(e) for e in range(deck.n))
                grid = deck.points[:-1] if "--point" in args else deck.points
                for p in deck.points:
                    self.assertTrue(inside(p, segments), f"{p} outside the region")
                for p in grid:
                    self.assertGreaterEqual(distance(p, segments), margin - 1e-12, f"{p}")
                if "--point" in args:
                    self.assertEqual(deck.points[-1], (1.9, 0.0))

    def test_cell_centred_grid(self):
        deck = self.deck(["rectangle", "--width", "2", "--origin", "1", "0", "--grid", "4",
                          "3", "--margin", "0", "--bc", "all=flux:0"])
        want = [(1 + (2 * i + 1) / 4, (2 * j + 1) / 6) for j in range(3) for i in range(4)]
        self.assertEqual(len(deck.points), 12)
        for got, exp in zip(deck.points, want):
            self.assertAlmostEqual(got[0], exp[0], delta=1e-15)
            self.assertAlmostEqual(got[1], exp[1], delta=1e-15)


class OutputFormTest(MakeDeckCase):
    """Reals in shortest round-trip form carrying the intended doubles; determinism."""

    def test_reals_round_trip(self):
        deck = self.deck(["rectangle", "--per-side", "10", "--bc", "all=potential:0.1",
                          "--bc", "2=flux:-3.0000000000000004e-07", "--grid", "3", "3",
                          "--margin", "0"])
        for text in deck.reals:
            self.assertEqual(repr(float(text)), text, "not the shortest round-trip form")
        bottom = [deck.nodes[k] for k in range(10)]
        self.assertEqual(bottom, [(k / 10, 0.0) for k in range(10)])
        values = {el[3] for el in deck.elements}
        self.assertEqual(values, {0.1, -3.0000000000000004e-07})
        self.assertIn((0.5, 0.5), deck.points)

        disk = self.deck(["disk", "--radius", "2", "--per-side", "24", "--exact", "x"])
        for k, (x, y) in enumerate(disk.nodes):
            angle = 2 * math.pi * k / 24
            self.assertAlmostEqual(x, 2 * math.cos(angle), delta=4e-15)
            self.assertAlmostEqual(y, 2 * math.sin(angle), delta=4e-15)

    def test_exact_midpoints(self):
        # The rounded sum of two coordinates puts a collocation point off its element; with
        # --exact-midpoints every midpoint is the exact one of its nodes, which moved by at
        # most one unit in the last place of the largest coordinate, and the prescribed
        # values are those of the moved midpoints.
        from fractions import Fraction
        for shape in (["disk", "--radius", "2", "--per-side", "1000"],
                      ["annulus", "--outer-radius", "3", "--inner-radius", "0.7", "--h", "0.01"],
                      ["ellipse", "--semi-axes", "5", "0.05", "--h", "0.003"]):
            args = shape + ["--exact", "x2-y2", "--bc", "all=potential"]
            plain, exact = self.deck(args), self.deck(args + ["--exact-midpoints"])
            self.assertEqual((plain.n, len(plain.nodes)), (exact.n, len(exact.nodes)))
            largest = max(max(abs(x), abs(y)) for x, y in plain.nodes)
            ulp = math.ulp(largest)
            moved = max(max(abs(a - b) for a, b in zip(p, q))
                        for p, q in zip(plain.nodes, exact.nodes))
            self.assertLessEqual(moved, ulp, shape)
            rounded_off = 0
            for e in range(exact.n):
                (x1, y1), (x2, y2) = exact.ends(e)
                mx, my = exact.midpoint(e)
                self.assertEqual((Fraction(mx), Fraction(my)),
                                 ((Fraction(x1) + Fraction(x2)) / 2, (Fraction(y1) + Fraction(y2)) / 2),
                                 f"{shape}: element {e + 1}")
                self.assertAlmostEqual(exact.elements[e][3], mx * mx - my * my, delta=1e-14)
                (x1, y1), (x2, y2) = plain.ends(e)
                px, py = plain.midpoint(e)
                rounded_off += (Fraction(px), Fraction(py)) != (
                    (Fraction(x1) + Fraction(x2)) / 2, (Fraction(y1) + Fraction(y2)) / 2)
            self.assertGreater(rounded_off, 0, f"{shape}: no plain midpoint was rounded")

    def test_deterministic(self):
        args = ["ellipse", "--semi-axes", "3", "1", "--h", "0.37", "--exact", "exp-cos",
                "--bc", "all=flux", "--bc", "1=potential", "--grid-step", "0.3"]
        first, second = run(args), run(args)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertEqual(first.stdout, second.stdout)
        out = os.path.join(self.tmp.name, "deck.dat")
        exact = [os.path.join(self.tmp.name, f"exact{k}.dat") for k in range(2)]
        self.assertEqual(run(args + ["-o", out, "--exact-out", exact[0]]).returncode, 0)
        self.assertEqual(run(args + ["--exact-out", exact[1]]).returncode, 0)
        with open(out, newline="") as f:
            self.assertEqual(f.read(), first.stdout)
        with open(exact[0], "rb") as a, open(exact[1], "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_title(self):
        title = "T" * 80
        deck = self.deck(["disk", "--radius", "2", "--exact", "x", "--title", title])
        self.assertEqual(deck.title, title)
        default = self.deck(["annulus", "--h", "0.1", "--exact", "log-r", "--grid-step",
                             "0.1"]).title
        self.assertLessEqual(len(default), 80)
        self.assertIn("annulus", default)


class ExamplesTest(MakeDeckCase):
    """Each example deck is what the make-deck command in its README writes."""

    def test_examples_regenerate(self):
        # the examples with a deck; plate-with-hole makes its deck from a Gmsh drawing
        names = sorted(d for d in os.listdir(EXAMPLES)
                       if os.path.isfile(os.path.join(EXAMPLES, d, "input.dat")))
        self.assertTrue(names)
        for name in names:
            with self.subTest(example=name):
                folder = os.path.join(EXAMPLES, name)
                with open(os.path.join(folder, "README.md")) as f:
                    text = f.read()
                block = re.search(r"^```\n(scripts/make-deck .*?)^```", text, re.M | re.S)
                if block is None and re.search(r"^scripts/condition-deck ", text, re.M):
                    continue  # written by condition-deck, whose own test regenerates it
                self.assertIsNotNone(block, "README shows no make-deck command")
                args = shlex.split(block.group(1).replace("\\\n", " "))[1:]
                outputs = {}
                for option in ("-o", "--exact-out"):
                    if option in args:
                        k = args.index(option) + 1
                        outputs[os.path.basename(args[k])] = os.path.join(
                            self.tmp.name, f"{name}-{os.path.basename(args[k])}")
                        args[k] = outputs[os.path.basename(args[k])]
                self.assertIn("input.dat", outputs)
                result = run(args, cwd=os.path.join(HERE, ".."))
                self.assertEqual(result.returncode, 0, result.stderr)
                for base, produced in outputs.items():
                    with open(os.path.join(folder, base), "rb") as kept, \
                            open(produced, "rb") as fresh:
                        self.assertEqual(kept.read(), fresh.read(), f"{name}/{base} is stale")
                with open(outputs["input.dat"]) as f:
                    Deck(f.read()).loops()


class CommandLineTest(MakeDeckCase):
    def check_one_line(self, cases, status):
        for args, message in cases:
            with self.subTest(args=" ".join(args)[:80]):
                result = run(args, cwd=self.tmp.name)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn(message, lines[0])
                self.assertNotIn("Traceback", result.stderr)

    def test_usage_errors_exit_2_with_one_line(self):
        self.check_one_line([
            ([], "required"),
            (["hexagon"], "invalid choice"),
            (["rectangle", "--per-side", "0", "--exact", "x"], "at least 1"),
            (["rectangle", "--width", "-1", "--exact", "x"], "positive"),
            (["rectangle", "--per-side", "2", "--h", "0.1", "--exact", "x"], "not allowed"),
            (["rectangle", "--grade", "0.5", "--exact", "x"], "at least 1"),
            (["rectangle", "--exact", "sin"], "invalid choice"),
            (["plate", "--exact", "x"], "required"),
            (["plate", "--holes", "0", "--exact", "x"], "at least 1"),
            (["plate", "--holes", "2", "--per-hole", "2", "--exact", "x"], "at least 3"),
        ], 2)

    def test_refusals_exit_1_with_one_line(self):
        f = self.files
        long_formula = "+".join(["x"] * 5000) + "+"
        self.check_one_line([
            (["rectangle", "--bc", "left=potential:0"], "side 1 has no boundary condition"),
            (["rectangle", "--bc", "middle=flux:0", "--exact", "x"], "unknown side"),
            (["rectangle", "--bc", "5=flux:0", "--exact", "x"], "outside"),
            (["rectangle", "--bc", "left=pressure:1", "--exact", "x"],
             "the kind must be potential, flux or convection, not 'pressure'"),
            (["rectangle", "--bc", "left", "--exact", "x"], "SIDES=CONDITION"),
            (["rectangle", "--bc", "all=flux"], "--exact"),
            (["rectangle", "--bc", "all=potential:nan"], "unknown name 'nan'"),
            (["rectangle", "--bc", "all=potential:0/(x-x)"], "the value is nan at element 1"),
            (["rectangle", "--bc", "all=potential:nx"], "known in flux and convection"),
            (["rectangle", "--bc", "all=convection:1"], "convection takes two values"),
            (["rectangle", "--bc", "all=convection:-1,0"], "cannot be negative"),
            (["rectangle", "--bc", "all=potential:" + long_formula], "... (10014 characters): expected a number"),
            (["rectangle", "--bc", "all=flux:0", "--exact-out", "e.dat"], "needs --exact"),
            (["rectangle", "--exact", "x", "--title", "t" * 81], "80"),
            (["rectangle", "--exact", "x", "--point", "2", "0.5"], "inside"),
            (["rectangle", "--exact", "x", "--grid-step", "1e-5"], "take a larger step"),
            (["disk", "--exact", "log-r"], "singular"),
            (["l-shape", "--exact", "corner"], "must not enter the region"),
            (["l-shape", "--per-side", "160", "--grade", "2.0", "--exact", "x"],
             "take a smaller --grade or fewer elements"),
            (["rectangle", "--per-side", "2000", "--grade", "10", "--exact", "x"],
             "take a smaller --grade"),
            (["disk", "--per-side", "2", "--exact", "x"], "at least 3"),
            (["annulus", "--inner-radius", "3", "--exact", "x"], "less than"),
            (["l-shape", "--cut", "3", "1", "--exact", "x"], "inside"),
            (["plate", "--holes", "2", "--hole-radius", "0.5", "--exact", "x"], "touch"),
            (["file", os.path.join(self.tmp.name, "missing.xy"), "--exact", "x"],
             "cannot read"),
            (["file", f["outer-cw"], "--exact", "x"], "must run counter-clockwise"),
            (["file", f["hole-ccw"], "--exact", "x"], "must run clockwise"),
            (["file", f["bow-tie"], "--orient", "--exact", "x"], "cross"),
            (["file", f["bad-line"], "--exact", "x"], "expected two numbers"),
        ], 1)
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "e.dat")))

    def test_formula_conditions_are_taken_at_the_midpoints(self):
        deck = self.deck(["rectangle", "--width", "2", "--per-side", "4",
                          "--bc", "bottom,top=flux:atan2(y,x)+nx", "--bc",
                          "left=potential:hypot(x,y)-ln(e)", "--bc",
                          "right=convection:max(1,y),min(x,3)^2"])
        for e in range(deck.n):
            (x, y), kind = deck.midpoint(e), deck.kinds[e]
            nx = deck.normal(e)[0]
            record = deck.element_records[e].split()
            with self.subTest(element=e + 1):
                if kind == 2:
                    self.assertAlmostEqual(float(record[4]), math.atan2(y, x) + nx, places=14)
                elif kind == 1:
                    self.assertAlmostEqual(float(record[4]), math.hypot(x, y) - 1, places=14)
                else:
                    self.assertEqual(kind, 3)
                    self.assertEqual(len(record), 6)
                    self.assertAlmostEqual(float(record[4]), min(x, 3) ** 2, places=14)
                    self.assertAlmostEqual(float(record[5]), max(1, y), places=14)

    def test_help(self):
        for args in [["--help"]] + [[shape, "--help"] for shape in
                                    ("rectangle", "polygon", "disk", "ellipse", "l-shape",
                                     "annulus", "plate", "file")]:
            with self.subTest(args=" ".join(args)):
                result = run(args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("usage: make-deck", result.stdout)
                self.assertIn("examples:", result.stdout)


if __name__ == "__main__":
    unittest.main()
