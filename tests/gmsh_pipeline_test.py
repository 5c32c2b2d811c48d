#!/usr/bin/python3
"""The three commands end to end: gmsh meshes a drawing, msh2deck writes the deck, bem2d
solves it, bem2d-post writes the VTK files and pictures. Exact harmonic functions are
prescribed, and the results read back (the text files and the VTK files, with vtk) must
match them; bem2d-post must refuse folders that do not hold a finished run of their deck."""

import contextlib
import importlib.machinery
import io
import importlib.util
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import numpy as np
from vtkmodules.util.numpy_support import vtk_to_numpy
from vtkmodules.vtkIOXML import vtkXMLPolyDataReader, vtkXMLUnstructuredGridReader

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "scripts")
BEM2D = os.path.abspath(os.environ.get("BEM2D") or os.path.join(HERE, "..", "build", "bem2d"))
EXAMPLES = os.environ.get("BEM2D_EXAMPLES") or os.path.join(HERE, "..", "examples")
loader = importlib.machinery.SourceFileLoader("bem2d_post", os.path.join(SCRIPTS, "bem2d-post"))
bem2d_post = importlib.util.module_from_spec(importlib.util.spec_from_loader("bem2d_post",
                                                                             loader))
loader.exec_module(bem2d_post)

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
        for name, (_, _, post_args, _, _, _) in self.cases.items():
            folder, _ = self.runs[name]
            with self.subTest(name):
                nodes, elements, points = read_deck(os.path.join(folder, "input.dat"))
                solved = [real(r.split()[1]) for r in
                          text_records(os.path.join(folder, "phi_boundary.plt"))]
                reader = vtkXMLPolyDataReader()
                reader.SetFileName(os.path.join(folder, "boundary.vtp"))
                reader.Update()
                poly = reader.GetOutput()
                n = len(elements)
                self.assertEqual((poly.GetNumberOfPoints(), poly.GetNumberOfCells()),
                                 (n, n))
                np.testing.assert_array_equal(vtk_to_numpy(poly.GetPoints().GetData())[:, :2],
                                              nodes)
                cell = {k: vtk_to_numpy(poly.GetCellData().GetArray(k)) for k in
                        ("kind", "prescribed", "solved", "potential", "flux", "element")}
                kinds = np.array([e[2] for e in elements])
                given = np.array([e[3] for e in elements])
                np.testing.assert_array_equal(cell["kind"], kinds)
                np.testing.assert_array_equal(cell["prescribed"], given)
                np.testing.assert_array_equal(cell["solved"], solved)
                np.testing.assert_array_equal(cell["potential"],
                                              np.where(kinds == 1, given, solved))
                np.testing.assert_array_equal(cell["flux"], np.where(kinds == 1, solved, given))
                np.testing.assert_array_equal(cell["element"], np.arange(1, n + 1))
                for i in (0, n // 2, n - 1):
                    ids = poly.GetCell(i).GetPointIds()
                    self.assertEqual((ids.GetId(0) + 1, ids.GetId(1) + 1),
                                     (int(elements[i][0]), int(elements[i][1])))

                reader = vtkXMLUnstructuredGridReader()
                reader.SetFileName(os.path.join(folder, "interior.vtu"))
                reader.Update()
                grid = reader.GetOutput()
                xyz = vtk_to_numpy(grid.GetPoints().GetData())
                potential = vtk_to_numpy(grid.GetPointData().GetArray("potential"))
                field = np.array([[real(r[1 + 18 * c:19 + 18 * c]) for c in range(3)]
                                  for r in text_records(os.path.join(folder, "phi_domain.plt"))])
                m = len(points)
                # the field points first, with their potentials as phi_domain.plt has them
                np.testing.assert_array_equal(xyz[:m, :2], points)
                np.testing.assert_array_equal(potential[:m], field[:, 2])
                if "--mesh" in post_args:   # the mesh's boundary nodes follow, the mean of two elements
                    self.assertEqual(len(xyz), m + n)
                    np.testing.assert_array_equal(xyz[m:, :2], nodes)
                    u = np.where(kinds == 1, given, solved)
                    node_mean = 0.5 * (u + np.roll(u, 1))   # loops' first elements aside
                    first = [i for i in range(n) if int(elements[i - 1][1]) != i + 1]
                    keep = np.setdiff1d(np.arange(n), first)
                    np.testing.assert_allclose(potential[m + keep], node_mean[keep],
                                               rtol=1e-15, atol=1e-15)
                else:
                    self.assertEqual(len(xyz), m)
                cells = vtk_to_numpy(grid.GetCells().GetConnectivityArray()).reshape(-1, 3)
                self.assertEqual(grid.GetNumberOfCells(), len(cells))
                self.assertTrue(np.all(vtk_to_numpy(grid.GetCellTypesArray()) == 5))
                # no triangle over a hole or outside: centroids (and, for grid cells, which
                # have no edge on the boundary, edge midpoints) lie inside
                xy = xyz[:, :2]
                probes = xy[cells].mean(axis=1)
                if "--mesh" not in post_args:
                    probes = np.concatenate([probes, 0.5 * (xy[cells[:, 0]] + xy[cells[:, 1]]),
                                             0.5 * (xy[cells[:, 1]] + xy[cells[:, 2]])])
                self.assertGreater(len(cells), m)
                self.assertTrue(np.all(distance_to_boundary(probes, nodes, elements) > 0.0))
                from matplotlib.path import Path
                loops_inside = np.zeros(len(probes), dtype=int)
                starts = [0] + [i + 1 for i in range(n - 1)
                                if int(elements[i][1]) != i + 2]
                for s, e in zip(starts, starts[1:] + [n]):
                    loops_inside += Path(nodes[s:e]).contains_points(probes)
                self.assertTrue(np.all(loops_inside % 2 == 1))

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
             "14 of the run's 14 field points are not nodes of this mesh"),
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
