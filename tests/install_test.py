#!/usr/bin/python3
"""cmake --install into a temporary prefix: the programs run from P/bin in an empty folder, as the
build tree's do, with their run libraries found in P/lib/bem2d; the companion scripts answer
under their installed names; the launchers answer --help and --version without their library;
the Python package imports from P/lib/python3.X/dist-packages and solves as bem2d does."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["BEM2D_BUILD"]
EXAMPLES = os.environ["BEM2D_EXAMPLES"]
WITH_MPI = os.environ.get("BEM2D_WITH_MPI") == "1"
WITH_PYTHON = os.environ.get("BEM2D_WITH_PYTHON") == "1"


def run(command, cwd, **kwargs):
    return subprocess.run(command, cwd=cwd, capture_output=True, timeout=120, **kwargs)


def outputs(folder):
    """Every output of a run but the timing line, which is a clock."""
    result = {}
    for name in ("output.dat", "xy.plt", "phi_boundary.plt", "phi_domain.plt"):
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = [r for r in f.read().split(b"\r\n") if b"Total CPU time" not in r]
    return result


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="bem2d-install-test-")
        cls.prefix = os.path.join(cls.root, "prefix")
        done = run(["cmake", "--install", BUILD, "--prefix", cls.prefix], cls.root)
        if done.returncode != 0:
            raise RuntimeError(done.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def folder(self, name, deck_of=None):
        path = os.path.join(self.root, name)
        os.makedirs(path)
        if deck_of:
            shutil.copy(os.path.join(EXAMPLES, deck_of, "input.dat"), path)
        return path

    def test_an_example_runs_from_the_prefix_as_from_the_build(self):
        installed, built = self.folder("installed", "annulus"), self.folder("built", "annulus")
        a = run([os.path.join(self.prefix, "bin", "bem2d")], installed)
        b = run([os.path.join(BUILD, "bem2d")], built)
        self.assertEqual((a.returncode, a.stderr), (0, b""))
        self.assertEqual(outputs(installed), outputs(built))
        if WITH_MPI:
            distributed = self.folder("distributed", "annulus")
            mpirun = ["mpirun", "-q", "--oversubscribe", "-n", "2"] + (["--allow-run-as-root"] if os.geteuid() == 0 else [])
            # Open MPI keeps what it allocates at start-up until the process ends, which a sanitized
            # build's leak checker would report.
            env = dict(os.environ, OMPI_MCA_btl_tcp_if_include="lo", OMPI_MCA_oob_tcp_if_include="lo",
                       OMPI_MCA_btl_vader_single_copy_mechanism="none", ASAN_OPTIONS="detect_leaks=0")
            c = run(mpirun + [os.path.join(self.prefix, "bin", "bem2d-mpi")], distributed, env=env)
            self.assertEqual(c.returncode, 0, c.stderr)
            # The same records; the values of another solver agree to round-off only (mpi_runs_test).
            mine, theirs = outputs(distributed), outputs(built)
            self.assertEqual(mine["xy.plt"], theirs["xy.plt"])
            for name in theirs:
                self.assertEqual(len(mine[name]), len(theirs[name]), name)

    def test_the_companion_scripts_answer_under_their_installed_names(self):
        empty = self.folder("scripts")
        for command in ("bem2d-make-deck", "bem2d-msh2deck", "bem2d-post", "bem2d-verify", "bem2d-condition-deck"):
            with self.subTest(command):
                answer = run([os.path.join(self.prefix, "bin", command), "--help"], empty)
                self.assertEqual(answer.returncode, 0, answer.stderr)
                self.assertIn(b"usage:", answer.stdout)
        deck = run([os.path.join(self.prefix, "bin", "bem2d-make-deck"), "disk", "--per-side", "16",
                    "--exact", "x", "-o", "input.dat"], empty)
        self.assertEqual(deck.returncode, 0, deck.stderr)
        solved = run([os.path.join(self.prefix, "bin", "bem2d")], empty)
        self.assertEqual(solved.returncode, 0, solved.stderr)
        # verify finds make-deck and bem2d beside its own installed link.
        verified = run([os.path.join(self.prefix, "bin", "bem2d-verify"), "--quick", "--cases", "disk-x2-y2",
                        "--no-plot"], empty)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn(b"every checked order held", verified.stdout)

    def test_the_python_package_imports_from_the_prefix(self):
        # Debian's interpreter has lib/python3.X/dist-packages of /usr and /usr/local on its path;
        # of another prefix it is given by PYTHONPATH, as a user gives it.
        if not WITH_PYTHON:
            self.skipTest("built without the Python package")
        version = "python%d.%d" % sys.version_info[:2]
        packages = os.path.join(self.prefix, "lib", version, "dist-packages")
        installed, built = self.folder("python", "annulus"), self.folder("built-for-python", "annulus")
        self.assertEqual(run([os.path.join(BUILD, "bem2d")], built).returncode, 0)
        script = ("import bem2d, numpy; print(bem2d.__file__); s = bem2d.read_deck('input.dat').solve(); "
                  "print(s.status); numpy.savetxt('solved.txt', s.boundary_values, fmt='%.17g')")
        env = dict(os.environ, PYTHONPATH=packages)
        answer = run(["/usr/bin/python3", "-c", script], installed, env=env)
        self.assertEqual(answer.returncode, 0, answer.stderr)
        where, status = answer.stdout.decode().split()
        self.assertTrue(where.startswith(os.path.join(packages, "bem2d")), where)
        self.assertEqual(status, "0")
        with open(os.path.join(installed, "solved.txt")) as solved, open(os.path.join(built, "phi_boundary.plt")) as plt:
            mine = [float(v) for v in solved.read().split()]
            theirs = [float(r.split()[1]) for r in plt.read().split("\n") if r.strip()]
        self.assertEqual(len(mine), len(theirs))
        for a, b in zip(mine, theirs):
            self.assertAlmostEqual(a, b, delta=1e-14 * max(1.0, abs(b)))

    def test_help_and_version_need_no_run_library(self):
        alone = self.folder("alone")
        programs = ["bem2d"] + (["bem2d-mpi"] if WITH_MPI else [])
        for program in programs:
            shutil.copy(os.path.join(self.prefix, "bin", program), alone)
        for program in programs:
            with self.subTest(program):
                for option in ("--help", "--version"):
                    answer = run([os.path.join(alone, program), option], alone)
                    self.assertEqual(answer.returncode, 0, answer.stderr)
                    self.assertTrue(answer.stdout.startswith(b"usage: " if option == "--help" else program.encode()))
                self.assertEqual(run([os.path.join(alone, program), "--no-such-option"], alone).returncode, 2)
                shutil.copy(os.path.join(EXAMPLES, "disk", "input.dat"), alone)
                failed = run([os.path.join(alone, program)], alone)
                self.assertEqual(failed.returncode, 1)
                self.assertRegex(failed.stderr.decode(), r"^bem2d: cannot load the run library libbem2d(_mpi)?_run\.so: "
                                                         r"it is neither in .* nor in .*\n$")


if __name__ == "__main__":
    unittest.main()
