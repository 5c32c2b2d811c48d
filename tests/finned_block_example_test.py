#!/usr/bin/python3
"""The worked thermal example, examples/finned-block, end to end as its README tells it:
gmsh meshes the drawing, msh2deck writes convection records, bem2d --robin solves, bem2d-post
writes the heat flow per part. The solve is checked against repeated plain runs that
prescribe the flux q = h (u_inf - u) from the last run's potentials (the same discrete
problem, reached by iteration), and the README's table against groups.csv."""

import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = os.path.join(HERE, "..", "scripts")
BEM2D = os.path.abspath(os.environ.get("BEM2D") or os.path.join(HERE, "..", "build", "bem2d"))
EXAMPLES = os.environ.get("BEM2D_EXAMPLES") or os.path.join(HERE, "..", "examples")
sys.path.insert(0, SCRIPTS)
import deck_io  # noqa: E402

CONDUCTIVITY = 50.0      # W/(m K), steel, as the README takes it
# the README's table: heat out of the block through each part, W per metre of depth
README_HEAT = {"base": -1094.0, "fins": 921.0, "gaps": 173.0, "ends": 0.0}


def run(cmd, cwd=None):
    p = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if p.returncode != 0:
        raise AssertionError(f"{' '.join(cmd)} failed ({p.returncode}):\n{p.stderr}")
    return p


def iterated_potentials(deck, folder, tolerance=1e-12):
    """The potentials of the convection elements, from plain runs with kind 2 records whose
    flux h (u_inf - u) takes u from the run before, until they change by less than the
    tolerance."""
    convection = deck.kinds == deck_io.CONVECTION
    u = deck.values.copy()
    for _ in range(200):
        flux = np.where(convection, deck.h * (deck.values - u), deck.values)
        plain = deck_io.make_deck(deck.title, deck.nodes, deck.ends,
                                  np.where(convection, deck_io.FLUX, deck.kinds), flux)
        with open(os.path.join(folder, "input.dat"), "w") as f:
            f.write(deck_io.deck_text(plain))
        run([BEM2D], cwd=folder)
        solved = deck_io.read_boundary_values(os.path.join(folder, "phi_boundary.plt"))
        change = np.max(np.abs(solved[convection] - u[convection]))
        u[convection] = solved[convection]
        if change < tolerance:
            return u
    raise AssertionError("the iteration did not settle")


class FinnedBlockExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="finned-block-")
        cls.run_dir = os.path.join(cls.dir, "run")
        os.mkdir(cls.run_dir)
        mesh = os.path.join(cls.run_dir, "block.msh")
        run(["gmsh", "-2", os.path.join(EXAMPLES, "finned-block", "block.geo"), "-o", mesh])
        cls.deck_run = run([os.path.join(SCRIPTS, "msh2deck"), mesh, "--scale", "0.001",
                            "--bc", "base=potential:80", "--bc", "ends=flux:0",
                            "--bc", "fins,gaps=convection:2,20", "--title",
                            "finned steel block cooled by air: temperature in degrees C",
                            "-o", os.path.join(cls.run_dir, "input.dat")])
        cls.solve = run([BEM2D, "--robin"], cwd=cls.run_dir)
        cls.post = run([os.path.join(SCRIPTS, "bem2d-post"), cls.run_dir, "--mesh", mesh,
                        "--label", "temperature [°C]", "--flux-label", "dT/dn [K/m]"])
        with open(os.path.join(cls.run_dir, "groups.csv"), newline="") as f:
            cls.rows = {row["name"]: row for row in csv.DictReader(f)}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def test_msh2deck_says_what_the_readme_says(self):
        self.assertIn("580 elements in 1 loop (0 holes), 1719 field points",
                      self.deck_run.stdout)
        self.assertIn("run it with bem2d --robin", self.deck_run.stderr)
        self.assertIn("LAPACK solver info =              0", self.solve.stdout)

    def test_heat_flow_per_part_is_the_readmes(self):
        for part, heat in README_HEAT.items():
            with self.subTest(part):
                got = -CONDUCTIVITY * float(self.rows[part]["net_flux"])
                self.assertAlmostEqual(got, heat, delta=0.5)
        # energy balances: the whole boundary passes on nothing
        base = float(self.rows["base"]["net_flux"])
        self.assertLess(abs(float(self.rows["all"]["net_flux"])), 1e-4 * abs(base))

    def test_the_robin_solve_is_the_iterated_one(self):
        deck = deck_io.read_deck(os.path.join(self.run_dir, "input.dat"))
        reference_dir = os.path.join(self.dir, "iterated")
        os.mkdir(reference_dir)
        boundary_only = deck_io.make_deck(deck.title, deck.nodes, deck.ends, deck.kinds,
                                          deck.values, deck.h)
        expected = iterated_potentials(boundary_only, reference_dir)
        solved = deck_io.read_boundary_values(os.path.join(self.run_dir, "phi_boundary.plt"))
        convection = deck.kinds == deck_io.CONVECTION
        np.testing.assert_allclose(solved[convection], expected[convection], rtol=0,
                                   atol=1e-9 * 80)

    def test_temperatures_lie_between_the_air_and_the_heater(self):
        field = deck_io.read_field_potentials(os.path.join(self.run_dir, "phi_domain.plt"))
        self.assertEqual(len(field), 1719)
        self.assertTrue(np.all((field[:, 2] > 20.0) & (field[:, 2] < 80.0 + 1e-9)))
        for picture in ("interior.png", "boundary.png", "interior.vtu", "boundary.vtp"):
            self.assertTrue(os.path.getsize(os.path.join(self.run_dir, picture)) > 1000)


if __name__ == "__main__":
    unittest.main(verbosity=2)
