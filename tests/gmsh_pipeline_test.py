#!/usr/bin/python3
"""The three commands end to end: gmsh meshes a drawing, msh2deck writes the deck, bem2d
solves it, bem2d-post writes the VTK files and pictures. Exact harmonic functions are
prescribed, and the results read back (the text files and the VTK files, with vtk) must
match them; bem2d-post must refuse folders that do not hold a finished run of their deck."""

import contextlib
import csv
import importlib.machinery
import io
import os
import re
import shutil
import struct
import subprocess
import tempfile
import types
import unittest

import numpy as np
from vtkmodules.util.numpy_support import vtk_to_numpy
from vtkmodules.vtkIOXML import vtkXMLPolyDataReader, vtkXMLUnstructuredGridReader

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "scripts")
BEM2D = os.path.abspath(os.environ.get("BEM2D") or os.path.join(HERE, "..", "build", "bem2d"))
EXAMPLES = os.environ.get("BEM2D_EXAMPLES") or os.path.join(HERE, "..", "examples")
# bem2d-post has no .py suffix: its source is loaded as a module of its own name.
bem2d_post = types.ModuleType("bem2d_post")
bem2d_post.__file__ = os.path.join(SCRIPTS, "bem2d-post")
importlib.machinery.SourceFileLoader("bem2d_post", bem2d_post.__file__).exec_module(bem2d_post)
import deck_io  # noqa: E402  (scripts/ is on the path now)

# Uniform flow past the plate's hole of radius 0.5 at (1.5, 1): zero flux on the hole.
CYLINDER_U = "(x-1.5)*(1+0.25/((x-1.5)^2+(y-1)^2))"
CYLINDER_DUDX = "1+0.25/((x-1.5)^2+(y-1)^2)-0.5*(x-1.5)^2/((x-1.5)^2+(y-1)^2)^2"
CYLINDER_DUDY = "-0.5*(x-1.5)*(y-1)/((x-1.5)^2+(y-1)^2)^2"


def cylinder_u(x, y):
    X, Y = x - 1.5, y - 1.0
    return X * (1.0 + 0.25 / (X * X + Y * Y))


def exp_cos_u(x, y):
    return np.exp(x / 2) * np.cos(y / 2)


# A 3 x 2 plate with two circular holes; the outer lines are drawn clockwise and the holes
# counter-clockwise, the opposite of what bem2d needs.
TWO_HOLES_GEO = """
h = 0.1;
Point(1) = {0, 0, 0, h}; Point(2) = {3, 0, 0, h}; Point(3) = {3, 2, 0, h};
Point(4) = {0, 2, 0, h};
Line(1) = {2, 1}; Line(2) = {3, 2}; Line(3) = {4, 3}; Line(4) = {1, 4};
Point(10) = {0.8, 1, 0, h}; Point(11) = {1.1, 1, 0, h}; Point(12) = {0.5, 1, 0, h};
Circle(5) = {11, 10, 12}; Circle(6) = {12, 10, 11};
Point(20) = {2.1, 1, 0, h}; Point(21) = {2.5, 1, 0, h}; Point(22) = {1.7, 1, 0, h};
Circle(7) = {21, 20, 22}; Circle(8) = {22, 20, 21};
Curve Loop(1) = {-1, -2, -3, -4}; Curve Loop(2) = {5, 6}; Curve Loop(3) = {7, 8};
Plane Surface(1) = {1, 2, 3};
Physical Curve("outer") = {1, 2, 3, 4};
Physical Curve("left hole") = {5, 6};
Physical Curve("right hole") = {7, 8};
Physical Surface("plate") = {1};
"""

# Largest interior error allowed, from the accuracy table of docs/method-and-accuracy.md at its coarsest level
# (64 elements of length 0.196 on the disk of radius 2; these meshes have h = 0.1) for
# points one element length or more inside: potential all round (x^2 - y^2, 2.78e-3) and
# mixed (e^x cos y, 1.46e-2); and from its note on points nearer the boundary (1.5e-2 at 0.001 h,
# 1.45e-2 when first measured).
# Measured (one element length inside / everywhere): plate mixed 8.9e-4 / 1.3e-3, plate
# potential 6.4e-4 / 6.4e-4, two holes mixed on a grid 9.7e-4 / 9.7e-4, two holes potential
# on the mesh's nodes 1.1e-3 / 1.3e-3.
FIELD_TOLERANCE = {"potential": 2.78e-3, "mixed": 1.46e-2}
NEAR_BOUNDARY_TOLERANCE = 1.45e-2
ELEMENT_LENGTH = 0.1


def run(cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed ({p.returncode}):\n{p.stderr}")
    return p


def real(text):
    """A real as bem2d writes it, including exponents whose E gives way to the sign."""
    t = text.strip()
    m = re.fullmatch(r"([+-]?[0-9.]+)([+-][0-9]+)", t)
    return float(m.group(1) + "E" + m.group(2) if m else t)


def text_records(path):
    with open(path, newline="") as f:
        return [r for r in f.read().split("\r\n") if r]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def read_deck(path):
    """Nodes, elements (node1, node2, kind, value) and field points of a deck that
    msh2deck wrote (one record a line)."""
    with open(path) as f:
        lines = f.read().split("\n")
    n, m = (int(v) for v in lines[1].split())
    nodes = np.array([[float(v) for v in lines[3 + i].split()[1:3]] for i in range(n)])
    elements = [tuple(float(v) for v in lines[4 + n + i].split()[1:5]) for i in range(n)]
    points = np.array([[float(v) for v in lines[5 + 2 * n + k].split()[1:3]]
                       for k in range(m)]).reshape(-1, 2)
    return nodes, elements, points


def read_vtk(reader_class, path):
    reader = reader_class()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def ranges_text(numbers):
    """'1-8,17' for sorted element numbers, as the groups file writes them."""
    parts, start = [], 0
    for k in range(1, len(numbers) + 1):
        if k == len(numbers) or numbers[k] != numbers[k - 1] + 1:
            first, last = numbers[start], numbers[k - 1]
            parts.append(str(first) if first == last else f"{first}-{last}")
            start = k
    return ",".join(parts)


def triangles_area(xy, cells):
    """The summed area of the triangles, each a row of three point numbers into xy."""
    d1, d2 = xy[cells[:, 1]] - xy[cells[:, 0]], xy[cells[:, 2]] - xy[cells[:, 0]]
    return 0.5 * np.abs(d1[:, 0] * d2[:, 1] - d1[:, 1] * d2[:, 0]).sum()


def distance_to_boundary(points, nodes, elements):
    a = nodes[[int(e[0]) - 1 for e in elements]]
    d = nodes[[int(e[1]) - 1 for e in elements]] - a
    p = points[:, None, :]
    t = np.clip(np.sum((p - a) * d, axis=2) / np.sum(d * d, axis=1), 0, 1)
    return np.min(np.hypot(*(p - a - t[:, :, None] * d).transpose(2, 0, 1)), axis=1)


class Pipeline(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="gmsh-pipeline-")
        cls.plate_msh = os.path.join(cls.dir, "plate.msh")
        run(["gmsh", "-2", os.path.join(EXAMPLES, "plate-with-hole", "plate.geo"), "-o",
             cls.plate_msh])
        geo = os.path.join(cls.dir, "two-holes.geo")
        with open(geo, "w") as f:
            f.write(TWO_HOLES_GEO)
        cls.holes_msh = os.path.join(cls.dir, "two-holes.msh")
        run(["gmsh", "-2", geo, "-format", "msh22", "-o", cls.holes_msh])
        flux = (f"nx*({CYLINDER_DUDX})+ny*({CYLINDER_DUDY})")
        exp_flux = "nx*0.5*exp(x/2)*cos(y/2)-ny*0.5*exp(x/2)*sin(y/2)"
        cls.cases = {
            # name: mesh, msh2deck options, bem2d-post options, exact u, conditions, loops
            # (pictures of two runs only: drawing them takes most of a run's time)
            "plate, mixed (the example)": (
                cls.plate_msh, ["--bc", f"inlet,outlet=potential:{CYLINDER_U}",
                                "--bc", f"walls=flux:{flux}", "--bc", "hole=flux:0"],
                ["--mesh", cls.plate_msh], cylinder_u, "mixed", 2),
            "plate, potential all round": (
                cls.plate_msh, ["--bc", f"all=potential:{CYLINDER_U}"],
                ["--mesh", cls.plate_msh, "--vtk"], cylinder_u, "potential", 2),
            "two holes drawn the wrong way, mixed, grid": (
                cls.holes_msh, ["--bc", "outer=potential:exp(x/2)*cos(y/2)",
                                "--bc", f"left hole,right hole=flux:{exp_flux}",
                                "--field", "grid", "--step", "0.05"],
                [], exp_cos_u, "mixed", 3),
            "two holes drawn the wrong way, potential all round, mesh": (
                cls.holes_msh, ["--bc", "all=potential:exp(x/2)*cos(y/2)"],
                ["--mesh", cls.holes_msh, "--vtk"], exp_cos_u, "potential", 3),
        }
        cls.runs = {}
        for k, (name, (mesh, deck_args, post_args, *_)) in enumerate(cls.cases.items()):
            folder = os.path.join(cls.dir, f"run{k}")
            os.mkdir(folder)
            run([os.path.join(SCRIPTS, "msh2deck"), mesh, *deck_args, "-o",
                 os.path.join(folder, "input.dat")])
            solver = run([BEM2D], cwd=folder)
            run([os.path.join(SCRIPTS, "bem2d-post"), folder, *post_args])
            cls.runs[name] = (folder, solver.stdout)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_interior_potentials_match_the_exact_function(self):
        for name, (_, _, _, exact, conditions, loops) in self.cases.items():
            folder, console = self.runs[name]
            with self.subTest(name):
                self.assertIn("LAPACK solver info =              0", console)
                nodes, elements, points = read_deck(os.path.join(folder, "input.dat"))
                rows = text_records(os.path.join(folder, "phi_domain.plt"))
                got = np.array([[real(r[1 + 18 * c:19 + 18 * c]) for c in range(3)]
                                for r in rows])
                self.assertGreater(len(got), 300)
                error = np.abs(got[:, 2] - exact(points[:, 0], points[:, 1]))
                inside = distance_to_boundary(points, nodes, elements) >= ELEMENT_LENGTH
                self.assertGreater(np.count_nonzero(inside), len(points) // 2)
                self.assertLess(error[inside].max(), FIELD_TOLERANCE[conditions])
                self.assertLess(error.max(), NEAR_BOUNDARY_TOLERANCE)
                # the written loops: outer counter-clockwise, holes clockwise
                with open(os.path.join(folder, "input.groups")) as f:
                    roles = re.findall(r"# loop \d+: (outer|hole)", f.read())
                self.assertEqual(roles, ["outer"] + ["hole"] * (loops - 1))

    def test_vtk_files_hold_the_values_of_the_text_files(self):
        for name, (_, _, post_args, _, _, loops) in self.cases.items():
            folder, _ = self.runs[name]
            with self.subTest(name):
                nodes, elements, points = read_deck(os.path.join(folder, "input.dat"))
                solved = np.array([real(r.split()[1]) for r in
                                   text_records(os.path.join(folder, "phi_boundary.plt"))])
                poly = read_vtk(vtkXMLPolyDataReader, os.path.join(folder, "boundary.vtp"))
                n = len(elements)
                self.assertEqual((poly.GetNumberOfPoints(), poly.GetNumberOfCells()),
                                 (n, n))
                np.testing.assert_array_equal(vtk_to_numpy(poly.GetPoints().GetData())[:, :2],
                                              nodes)
                data = poly.GetCellData()
                self.assertEqual(sorted(data.GetArrayName(k)
                                        for k in range(data.GetNumberOfArrays())),
                                 ["element", "flux", "group", "kind", "loop", "potential"])
                cell = {data.GetArrayName(k): vtk_to_numpy(data.GetArray(k))
                        for k in range(data.GetNumberOfArrays())}
                kinds = np.array([e[2] for e in elements])
                given = np.array([e[3] for e in elements])
                np.testing.assert_array_equal(cell["kind"], kinds)
                # one quantity each: the prescribed or the solved one
                np.testing.assert_array_equal(cell["potential"],
                                              np.where(kinds == 1, given, solved))
                np.testing.assert_array_equal(cell["flux"], np.where(kinds == 1, solved, given))
                np.testing.assert_array_equal(cell["element"], np.arange(1, n + 1))
                # loop numbers run in deck order; groups name the physical curves
                self.assertEqual(list(np.unique(cell["loop"])), list(range(1, loops + 1)))
                self.assertTrue(np.all(np.diff(cell["loop"]) >= 0))
                names = poly.GetFieldData().GetAbstractArray("group_names")
                group_names = [names.GetValue(k) for k in range(names.GetNumberOfValues())]
                with open(os.path.join(folder, "input.groups")) as f:
                    listed = {}
                    for line in f:
                        if not line.startswith("#"):
                            name, ranges = re.match(r'("[^"]*"|\S+) (\S+)', line).groups()
                            listed[name.strip('"')] = ranges
                self.assertEqual(group_names, list(listed))
                for k, group in enumerate(group_names):
                    members = np.flatnonzero(cell["group"] == k) + 1
                    self.assertEqual(ranges_text(members), listed[group])
                for i in (0, n // 2, n - 1):
                    ids = poly.GetCell(i).GetPointIds()
                    self.assertEqual((ids.GetId(0) + 1, ids.GetId(1) + 1),
                                     (int(elements[i][0]), int(elements[i][1])))

                grid = read_vtk(vtkXMLUnstructuredGridReader,
                                os.path.join(folder, "interior.vtu"))
                xyz = vtk_to_numpy(grid.GetPoints().GetData())
                point_data = {k: vtk_to_numpy(grid.GetPointData().GetArray(k))
                              for k in ("potential", "on_boundary", "field_point")}
                potential = point_data["potential"]
                field = np.array([[real(r[1 + 18 * c:19 + 18 * c]) for c in range(3)]
                                  for r in text_records(os.path.join(folder, "phi_domain.plt"))])
                m = len(points)
                # the field points first, with their potentials as phi_domain.plt has them,
                # then the deck's nodes with the mean potential of their two elements
                self.assertEqual(len(xyz), m + n)
                np.testing.assert_array_equal(xyz[:m, :2], points)
                np.testing.assert_array_equal(potential[:m], field[:, 2])
                np.testing.assert_array_equal(point_data["field_point"],
                                              np.r_[np.arange(1, m + 1), np.zeros(n)])
                np.testing.assert_array_equal(point_data["on_boundary"],
                                              np.r_[np.zeros(m), np.ones(n)])
                np.testing.assert_array_equal(xyz[m:, :2], nodes)
                u = np.where(kinds == 1, given, solved)
                node_mean = 0.5 * (u + np.roll(u, 1))   # loops' first elements aside
                first = [i for i in range(n) if int(elements[i - 1][1]) != i + 1]
                keep = np.setdiff1d(np.arange(n), first)
                np.testing.assert_allclose(potential[m + keep], node_mean[keep],
                                           rtol=1e-15, atol=1e-15)
                cells = vtk_to_numpy(grid.GetCells().GetConnectivityArray()).reshape(-1, 3)
                self.assertEqual(grid.GetNumberOfCells(), len(cells))
                self.assertTrue(np.all(vtk_to_numpy(grid.GetCellTypesArray()) == 5))
                # no triangle over a hole or outside: centroids, and points near the middle
                # of each edge, lie inside; and the triangles cover the whole region, up to
                # the boundary (no band left bare)
                xy = xyz[:, :2]
                corners = xy[cells]
                centroids = corners.mean(axis=1)
                probes = np.concatenate([centroids] + [
                    0.9 * 0.5 * (corners[:, a] + corners[:, b]) + 0.1 * centroids
                    for a, b in ((0, 1), (1, 2), (2, 0))])
                self.assertTrue(np.all(distance_to_boundary(probes, nodes, elements) > 0.0))
                from matplotlib.path import Path
                loops_inside = np.zeros(len(probes), dtype=int)
                starts = [0] + [i + 1 for i in range(n - 1)
                                if int(elements[i][1]) != i + 2]
                area = 0.0
                for s_, e in zip(starts, starts[1:] + [n]):
                    loops_inside += Path(nodes[s_:e]).contains_points(probes)
                    x, y = nodes[s_:e, 0], nodes[s_:e, 1]
                    area += 0.5 * (np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y))
                self.assertTrue(np.all(loops_inside % 2 == 1))
                self.assertAlmostEqual(triangles_area(xy, cells) / area, 1.0, places=9)

    def test_pictures_are_pngs_of_the_expected_size(self):
        import matplotlib.image
        sizes = {  # loops -> boundary.png; region aspect -> interior.png
            2: ((1000, 620), (800, 440)),
            3: ((1000, 900), (800, 546)),
        }
        drawn = 0
        for name, (_, _, post_args, _, _, loops) in self.cases.items():
            folder, _ = self.runs[name]
            if "--vtk" in post_args:
                self.assertFalse(os.path.exists(os.path.join(folder, "interior.png")))
                continue
            drawn += 1
            with self.subTest(name):
                for picture, size in zip(("boundary.png", "interior.png"), sizes[loops]):
                    path = os.path.join(folder, picture)
                    self.assertEqual(png_size(path), size, picture)
                    pixels = matplotlib.image.imread(path)
                    self.assertEqual(pixels.shape[:2], size[::-1])
                    self.assertGreater(float(np.std(pixels[..., :3])), 0.05, picture)
        self.assertEqual(drawn, 2)


# An eccentric annulus: the unit circle around a disk of radius 0.4 whose centre is 0.3 off.
# Drawn at the degenerate scale (the outer circle's logarithmic capacity is 1).
CAPACITOR_GEO = """
h = 0.02;
Point(1) = {0, 0, 0, h}; Point(2) = {1, 0, 0, h}; Point(3) = {-1, 0, 0, h};
Point(4) = {0.3, 0, 0, h}; Point(5) = {0.7, 0, 0, h}; Point(6) = {-0.1, 0, 0, h};
Circle(1) = {2, 1, 3}; Circle(2) = {3, 1, 2};
Circle(3) = {5, 4, 6}; Circle(4) = {6, 4, 5};
Curve Loop(1) = {1, 2}; Curve Loop(2) = {3, 4};
Plane Surface(1) = {1, 2};
Physical Curve("outer") = {1, 2};
Physical Curve("inner conductor") = {3, 4};
"""


class GroupAnswers(unittest.TestCase):
    """groups.csv on a capacitor whose capacitance is known in closed form: u = 1 on the
    inner conductor and 0 on the outer one, so the net outward flux through the inner
    conductor is the capacitance per unit length (with permittivity 1),
    C = 2 pi / arccosh((R^2 + r^2 - d^2) / (2 R r)), whatever the scale."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="group-answers-")
        geo = os.path.join(cls.dir, "capacitor.geo")
        with open(geo, "w") as f:
            f.write(CAPACITOR_GEO)
        cls.mesh = os.path.join(cls.dir, "capacitor.msh")
        run(["gmsh", "-2", geo, "-o", cls.mesh])
        cls.tables = {}
        for scale in ("1", "2"):
            folder = os.path.join(cls.dir, f"scale-{scale}")
            os.mkdir(folder)
            run([os.path.join(SCRIPTS, "msh2deck"), cls.mesh, "--scale", scale,
                 "--bc", "inner conductor=potential:1", "--bc", "outer=potential:0",
                 "--point", "0", str(0.7 * float(scale)), "-o",
                 os.path.join(folder, "input.dat")])
            run([BEM2D], cwd=folder)
            printed = run([os.path.join(SCRIPTS, "bem2d-post"), folder, "--vtk",
                           "--mesh", cls.mesh]).stdout
            with open(os.path.join(folder, "groups.csv"), newline="") as f:
                rows = list(csv.reader(f))
            cls.tables[scale] = (rows, printed, folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_the_net_flux_through_the_conductor_is_its_capacitance(self):
        R, r, d = 2.0, 0.8, 0.6
        capacitance = 2 * np.pi / np.arccosh((R * R + r * r - d * d) / (2 * R * r))
        rows, printed, _ = self.tables["2"]
        self.assertEqual(rows[0], ["name", "elements", "length", "net_flux",
                                   "mean_potential", "min_potential", "max_potential",
                                   "kinds"])
        table = {row[0]: row for row in rows[1:]}
        self.assertEqual(list(table), ["outer", "inner conductor", "loop 1", "loop 2", "all"])
        inner, outer, everything = table["inner conductor"], table["outer"], table["all"]
        # constant elements on 442 elements: 2.7e-4 measured
        self.assertAlmostEqual(float(inner[3]) / capacitance, 1.0, delta=5e-4)
        self.assertAlmostEqual(float(outer[3]) / capacitance, -1.0, delta=5e-4)
        # Gauss: the whole boundary's net flux vanishes in a well-posed interior problem
        self.assertLess(abs(float(everything[3])), 1e-4 * capacitance)
        self.assertEqual(int(everything[1]), int(inner[1]) + int(outer[1]))
        # the polygon's perimeters, a little short of the circles'
        self.assertAlmostEqual(float(outer[2]) / (2 * np.pi * R), 1.0, delta=1e-3)
        self.assertLess(float(outer[2]), 2 * np.pi * R)
        self.assertEqual([float(v) for v in inner[4:7]], [1.0, 1.0, 1.0])
        self.assertEqual([float(v) for v in outer[4:7]], [0.0, 0.0, 0.0])
        self.assertEqual({row[7] for row in rows[1:]}, {"potential"})
        # each loop is one conductor here; the loops' rows repeat the groups'
        self.assertEqual(table["loop 1"][1:], outer[1:])
        self.assertEqual(table["loop 2"][1:], inner[1:])
        # the same table on the console, six digits a value
        self.assertRegex(printed, r"inner conductor +126 +5\.026\d* +7\.85\d* +1 +1 +1 "
                                  r"+potential\n")

    def test_the_degenerate_scale_shows_in_the_whole_boundary_row(self):
        rows, _, _ = self.tables["1"]
        everything = {row[0]: row for row in rows[1:]}["all"]
        # at the degenerate scale the fluxes are wrong by O(1) and no longer balance
        self.assertGreater(abs(float(everything[3])), 0.1)

    def test_boundary_vtp_names_the_groups(self):
        _, _, folder = self.tables["2"]
        poly = read_vtk(vtkXMLPolyDataReader, os.path.join(folder, "boundary.vtp"))
        names = poly.GetFieldData().GetAbstractArray("group_names")
        self.assertEqual([names.GetValue(k) for k in range(names.GetNumberOfValues())],
                         ["outer", "inner conductor"])
        group = vtk_to_numpy(poly.GetCellData().GetArray("group"))
        loop = vtk_to_numpy(poly.GetCellData().GetArray("loop"))
        np.testing.assert_array_equal(group, np.r_[np.zeros(316), np.ones(126)])
        np.testing.assert_array_equal(loop, np.r_[np.ones(316), np.full(126, 2)])

    def test_the_mesh_of_a_scaled_deck_covers_it(self):
        # the groups file carries msh2deck's --scale, by which bem2d-post matches the
        # mesh's nodes to the deck's field points; the probe point is no node of it
        _, _, folder = self.tables["2"]
        grid = read_vtk(vtkXMLUnstructuredGridReader, os.path.join(folder, "interior.vtu"))
        xy = vtk_to_numpy(grid.GetPoints().GetData())[:, :2]
        cells = vtk_to_numpy(grid.GetCells().GetConnectivityArray()).reshape(-1, 3)
        # the area between the deck's two polygons (the hole's runs clockwise: negative)
        deck = deck_io.read_deck(os.path.join(folder, "input.dat"))
        x, y = deck.nodes[deck.ends[:, 0] - 1].T
        x2, y2 = deck.nodes[deck.ends[:, 1] - 1].T
        area = 0.5 * float(np.sum(x * y2 - x2 * y))
        self.assertAlmostEqual(area / (np.pi * (2.0 ** 2 - 0.8 ** 2)), 1.0, delta=2e-3)
        self.assertAlmostEqual(triangles_area(xy, cells) / area, 1.0, places=9)


class PostRefusals(unittest.TestCase):
    """bem2d-post on folders that do not hold a finished run of their own deck."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="post-refusals-")
        cls.good = os.path.join(cls.dir, "good")
        os.mkdir(cls.good)
        geo = os.path.join(cls.dir, "square.geo")
        with open(geo, "w") as f:
            f.write('Point(1) = {0,0,0,0.25}; Point(2) = {1,0,0,0.25};\n'
                    'Point(3) = {1,1,0,0.25}; Point(4) = {0,1,0,0.25};\n'
                    'Line(1) = {1,2}; Line(2) = {2,3}; Line(3) = {3,4}; Line(4) = {4,1};\n'
                    'Curve Loop(1) = {1,2,3,4}; Plane Surface(1) = {1};\n'
                    'Physical Curve("edge") = {1,2,3,4}; Physical Surface("s") = {1};\n')
        cls.mesh = os.path.join(cls.dir, "square.msh")
        run(["gmsh", "-2", geo, "-o", cls.mesh])
        run([os.path.join(SCRIPTS, "msh2deck"), cls.mesh, "--bc", "all=potential:x*y",
             "-o", os.path.join(cls.good, "input.dat")])
        run([BEM2D], cwd=cls.good)
        cls.other_mesh = os.path.join(cls.dir, "coarse.msh")
        with open(geo) as f:
            coarse = f.read().replace("0.25}", "0.5}")
        with open(geo, "w") as f:
            f.write(coarse)
        run(["gmsh", "-2", geo, "-o", cls.other_mesh])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def spoiled(self, name, change):
        folder = os.path.join(self.dir, name)
        shutil.copytree(self.good, folder)
        change(folder)
        return folder

    def test_a_potential_that_is_not_a_number_is_left_out_of_the_picture(self):
        # bem2d gives NaN at a field point exactly on a node
        def not_a_number(folder):
            path = os.path.join(folder, "phi_domain.plt")
            with open(path, newline="") as f:
                records = f.read().split("\r\n")
            records[2] = records[2][:37] + "NaN".rjust(18)
            with open(path, "w", newline="") as f:
                f.write("\r\n".join(records))

        folder = self.spoiled("nan", not_a_number)
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors), contextlib.redirect_stdout(io.StringIO()):
            self.assertEqual(bem2d_post.main([folder, "--mesh", self.mesh]), 0)
        self.assertIn("note: 1 field points have no finite potential", errors.getvalue())
        self.assertEqual(png_size(os.path.join(folder, "interior.png"))[0], 800)
        reader = vtkXMLUnstructuredGridReader()
        reader.SetFileName(os.path.join(folder, "interior.vtu"))
        reader.Update()
        potential = vtk_to_numpy(reader.GetOutput().GetPointData().GetArray("potential"))
        self.assertTrue(np.isnan(potential[2]))
        self.assertEqual(np.count_nonzero(np.isnan(potential)), 1)

    def rerun(self, name, deck_text):
        folder = os.path.join(self.dir, name)
        os.mkdir(folder)
        with open(os.path.join(folder, "input.dat"), "w") as f:
            f.write(deck_text)
        run([BEM2D], cwd=folder)
        return folder

    def post(self, folder, *options):
        errors, output = io.StringIO(), io.StringIO()
        with contextlib.redirect_stderr(errors), contextlib.redirect_stdout(output):
            self.assertEqual(bem2d_post.main([folder, *options]), 0)
        return errors.getvalue(), output.getvalue()

    def test_field_points_outside_the_region_are_left_out(self):
        with open(os.path.join(self.good, "input.dat")) as f:
            lines = f.read().splitlines()
        n, m = (int(v) for v in lines[1].split())
        # one point beyond the square, one on its boundary, one inside
        lines[1] = f"{n} {m + 3}"
        lines += [f"{m + 1} 2 2", f"{m + 2} 1 0.6", f"{m + 3} 0.5 0.55"]
        folder = self.rerun("outside", "\n".join(lines) + "\n")
        errors, _ = self.post(folder, "--vtk")
        self.assertIn(f"note: 2 of the {m + 3} field points lie outside the region or on "
                      f"its boundary: interior.vtu and interior.png leave them out", errors)
        grid = read_vtk(vtkXMLUnstructuredGridReader, os.path.join(folder, "interior.vtu"))
        number = vtk_to_numpy(grid.GetPointData().GetArray("field_point"))
        np.testing.assert_array_equal(number[:m + 1], list(range(1, m + 1)) + [m + 3])
        # none inside: no interior files at all, rather than the boundary's values spread
        # over triangles of boundary nodes
        lines[1] = f"{n} 2"
        outside_only = lines[:5 + 2 * n] + ["1 2 2", "2 1 0.6"]
        folder = self.rerun("all-outside", "\n".join(outside_only) + "\n")
        errors, _ = self.post(folder)
        self.assertIn("note: none of the 2 field points lies inside the region: no "
                      "interior.vtu or interior.png", errors)
        self.assertFalse(os.path.exists(os.path.join(folder, "interior.vtu")))
        self.assertFalse(os.path.exists(os.path.join(folder, "interior.png")))

    def test_points_a_hair_apart_are_no_grid(self):
        # a grid and a point 1e-12 off one of its points: taken for a grid of that
        # spacing, the lattice would have 10^11 cells (NumPy: array is too big)
        deck = subprocess.run([os.path.join(SCRIPTS, "make-deck"), "rectangle", "--exact",
                               "x", "--grid", "10", "10", "--point", "0.45",
                               "0.450000000001"], capture_output=True, text=True, check=True)
        folder = self.rerun("hair", deck.stdout)
        self.post(folder, "--vtk")
        grid = read_vtk(vtkXMLUnstructuredGridReader, os.path.join(folder, "interior.vtu"))
        self.assertGreater(grid.GetNumberOfCells(), 100)

    def test_convection_elements_give_the_flux_h_times_u_inf_minus_u(self):
        # a run's deck turned into kind 3 records: the files bem2d --robin writes have the
        # same layout, the potential being the unknown of such an element
        folder = os.path.join(self.dir, "convection")
        shutil.copytree(self.good, folder)
        deck = deck_io.read_deck(os.path.join(folder, "input.dat"))
        h = 2.0 + np.arange(deck.n) % 3
        u_inf = np.linspace(-1.0, 1.0, deck.n)
        convected = deck_io.make_deck(deck.title, deck.nodes, deck.ends,
                                      np.full(deck.n, 3), u_inf, h, deck.points)
        with open(os.path.join(folder, "input.dat"), "w") as f:
            f.write(deck_io.deck_text(convected))
        self.post(folder, "--vtk")
        solved = deck_io.read_boundary_values(os.path.join(folder, "phi_boundary.plt"))
        poly = read_vtk(vtkXMLPolyDataReader, os.path.join(folder, "boundary.vtp"))
        cell = {k: vtk_to_numpy(poly.GetCellData().GetArray(k))
                for k in ("kind", "potential", "flux", "h", "u_inf")}
        np.testing.assert_array_equal(cell["kind"], np.full(deck.n, 3))
        np.testing.assert_array_equal(cell["potential"], solved)
        np.testing.assert_array_equal(cell["flux"], h * (u_inf - solved))
        np.testing.assert_array_equal(cell["h"], h)
        np.testing.assert_array_equal(cell["u_inf"], u_inf)
        with open(os.path.join(folder, "groups.csv")) as f:
            self.assertIn(",convection\n", f.read())

    def test_refusals(self):
        def drop(file, count=1):
            def change(folder):
                path = os.path.join(folder, file)
                with open(path, newline="") as f:
                    records = f.read().split("\r\n")[:-1]
                with open(path, "w", newline="") as f:
                    f.write("".join(r + "\r\n" for r in records[:-count]))
            return change

        def remove(file):
            return lambda folder: os.remove(os.path.join(folder, file))

        def edit_deck(old, new):
            def change(folder):
                path = os.path.join(folder, "input.dat")
                with open(path) as f:
                    lines = f.read().split("\n")
                lines[old] = new(lines[old])
                with open(path, "w") as f:
                    f.write("\n".join(lines))
            return change

        def unfinished(folder):
            path = os.path.join(folder, "output.dat")
            with open(path) as f:
                text = f.read()
            with open(path, "w") as f:
                f.write(text[:text.index(" Total CPU time")])

        def nudge_node(line):
            number, x, y = line.split()
            return f"{number} {float(x) + 1e-3} {y}"

        cases = [  # name, change, extra options, words of the message
            ("no deck", remove("input.dat"), [], "no input.dat: this is not a bem2d run"),
            ("not solved", remove("xy.plt"), [], "no finished run: xy.plt is missing"),
            ("stopped", unfinished, [], "output.dat has no timing line"),
            ("short xy.plt", drop("xy.plt"), [],
             "xy.plt has 15 records and phi_boundary.plt 16: the files are of different "
             "lengths"),
            ("short phi_domain.plt", drop("phi_domain.plt"), [],
             "the deck does not match the run: input.dat has"),
            ("another deck", lambda f: run([os.path.join(SCRIPTS, "msh2deck"),
                                            self.other_mesh, "--bc", "all=potential:x*y",
                                            "-o", os.path.join(f, "input.dat")]), [],
             "the deck does not match the run: input.dat has 8 elements, xy.plt and "
             "phi_boundary.plt 16 records"),
            ("moved node", edit_deck(4, nudge_node), [],
             "is not the midpoint of the deck's element 1"),
            ("another mesh", lambda f: None, ["--mesh", self.other_mesh],
             "14 of the run's 14 field points inside the region are not nodes of this mesh"),
            ("a mesh that is not one", lambda f: None,
             ["--mesh", os.path.join(self.dir, "square.geo")], "cannot read it as a Gmsh"),
        ]
        for name, change, options, words in cases:
            with self.subTest(name):
                folder = self.spoiled(name.replace(" ", "-"), change)
                before = sorted(os.listdir(folder))
                # in this process: starting Python, NumPy and vtk for each case is slow
                with self.assertRaises(SystemExit) as caught:
                    bem2d_post.main([folder, *options])
                message = caught.exception.code
                self.assertIsInstance(message, str)     # sys.exit(text): exit status 1
                self.assertTrue(message.startswith(f"bem2d-post: {folder}: "), message)
                self.assertIn(words, message)
                self.assertEqual(sorted(os.listdir(folder)), before)

        nowhere = os.path.join(self.dir, "nowhere")
        p = subprocess.run([os.path.join(SCRIPTS, "bem2d-post"), nowhere],
                           capture_output=True, text=True)
        self.assertEqual((p.returncode, p.stdout, p.stderr),
                         (1, "", f"bem2d-post: {nowhere}: no such folder\n"))


if __name__ == "__main__":
    unittest.main()
