"""examples/python/annulus_sweep.py runs as a user runs it: its table of heat flows against the exact
conductance of a ring, its picture, and its refusals."""

import os
import pathlib
import subprocess
import sys

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "annulus_sweep.py"


def run(*args, cwd):
    return subprocess.run([sys.executable, str(SCRIPT), *args], cwd=cwd, capture_output=True, text=True, timeout=300,
                          env=dict(os.environ))


def test_the_sweep_meets_the_exact_conductance_and_draws_it(folder):
    done = run("--elements", "64", "--radii", "0.1,0.5,0.8", "-o", "sweep.png", cwd=folder)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""  # no warning: the rings are solved away from the degenerate scale
    rows = [line.split() for line in done.stdout.splitlines()[1:4]]
    assert [float(r[0]) for r in rows] == [0.1, 0.5, 0.8]
    assert all(float(r[3]) < 1e-4 for r in rows), done.stdout
    assert (folder / "sweep.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_bad_arguments_are_refused_in_one_line(folder):
    for args, status in ((["--radii", "0.5,1.5", "-o", "x.png"], 2), (["--elements", "3", "-o", "x.png"], 2),
                         (["-o", str(folder / "no" / "x.png"), "--radii", "0.5", "--elements", "16"], 1)):
        done = run(*args, cwd=folder)
        assert done.returncode == status, done.stderr
        assert "Traceback" not in done.stderr and done.stderr.strip().splitlines()[-1].startswith(("usage", "annulus_sweep"))
