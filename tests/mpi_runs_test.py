#!/usr/bin/python3
"""Runs bem2d-mpi under mpirun on 1 to 4 processes and holds every output to bem2d's on the
same deck: the same records with the same layout, every number within a relative 1e-10 of the
largest magnitude in its file, the same solver status; and the failures of bem2d: the same one
diagnostic, status 1 on every process, no hang, no file touched that bem2d leaves alone.

All MPI traffic stays on the loopback interface."""

import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BEM2D = os.environ.get("BEM2D") or os.path.join(HERE, "..", "build", "bem2d")
BEM2D_MPI = os.environ.get("BEM2D_MPI") or os.path.join(HERE, "..", "build", "bem2d-mpi")
MPIEXEC = os.environ.get("MPIEXEC") or "mpirun"
EXAMPLES = os.environ.get("BEM2D_EXAMPLES") or os.path.join(HERE, "..", "examples")

OUTPUTS = ["output.dat", "phi_boundary.plt", "xy.plt", "phi_domain.plt"]
RELATIVE = 1e-10
TIMEOUT = 60  # seconds; a run that takes longer is hanging
# Every connection on the loopback interface. Shared memory between the processes by copies
# through a buffer: the single-copy path needs ptrace rights that a container may not grant,
# and without them Open MPI writes warnings to standard error.
MPI_ENVIRONMENT = {"OMPI_MCA_btl_tcp_if_include": "lo", "OMPI_MCA_oob_tcp_if_include": "lo",
                   "OMPI_MCA_btl_vader_single_copy_mechanism": "none"}
NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE]?[-+]\d+)?|NaN|-?Infinity")

largest_difference = [0.0, ""]  # relative to the file's largest value, and where


def mpirun(processes, *mca):
    command = [MPIEXEC, "-q", "--oversubscribe", "-n", str(processes)]
    if os.geteuid() == 0:
        command.insert(1, "--allow-run-as-root")
    for name, value in mca:
        command += ["--mca", name, value]
    return command + [BEM2D_MPI]


def run(command, folder):
    env = dict(os.environ, **MPI_ENVIRONMENT)
    return subprocess.run(command, cwd=folder, env=env, capture_output=True, timeout=TIMEOUT)


def records(data):
    return data.split("\r\n")


def numbers(record):
    return [float(t.replace("E", "e") if "E" in t or "e" in t else re.sub(r"(\d)([-+]\d+)$", r"\1e\2", t))
            for t in NUMBER.findall(record)]


def shape(record):
    """The record's text with every number as '#': a value that differs in its last digits, or
    in the sign of a value at round-off level, may move by a column within its field."""
    return " ".join(NUMBER.sub("#", record).split())


def same_outputs(test, name, serial, distributed, relative=RELATIVE):
    """Same records, same layout, values within `relative` of the largest value of the file. The
    timing line's values are clocks and are not compared."""
    if serial == distributed:
        return
    a, b = records(serial.decode("ascii")), records(distributed.decode("ascii"))
    test.assertEqual(len(a), len(b), name + ": number of records")
    values = [abs(v) for r in a for v in numbers(r) if math.isfinite(v)]
    scale = max(values, default=1.0) or 1.0
    for k, (ra, rb) in enumerate(zip(a, b)):
        where = "%s, record %d" % (name, k + 1)
        test.assertEqual(len(ra), len(rb), where + ": length")
        test.assertEqual(shape(ra), shape(rb), where + ": layout")
        if "Total CPU time" in ra:
            continue
        for va, vb in zip(numbers(ra), numbers(rb)):
            if va == vb or (math.isnan(va) and math.isnan(vb)):
                continue
            difference = abs(va - vb) / scale
            if difference > largest_difference[0]:
                largest_difference[:] = [difference, where]
            test.assertLessEqual(difference, relative, "%s: %r against %r" % (where, va, vb))


def disk_deck(n, m, kind_of=None, title="disk polygon"):
    """A regular polygon in the disk of radius 2: potential 1 + x on the upper half, flux 0 on
    the lower half (or kind_of(k) for element k), m field points on a spiral inside."""
    nodes = [(2 * math.cos(2 * math.pi * k / n), 2 * math.sin(2 * math.pi * k / n)) for k in range(n)]
    lines = [title, "%d %d" % (n, m), "nodes"] + ["%d %r %r" % (k + 1, x, y) for k, (x, y) in enumerate(nodes)]
    lines.append("elements")
    for k in range(n):
        ym = (nodes[k][1] + nodes[(k + 1) % n][1]) / 2
        kind, value = (1.0, 1 + nodes[k][0]) if ym >= 0 else (2.0, 0.0)
        if kind_of:
            kind = kind_of(k, kind)
        lines.append("%d %d %d %r %r" % (k + 1, k + 1, (k + 1) % n + 1, kind, value))
    if m:
        lines.append("field points")
        lines += ["%d %r %r" % (k + 1, 1.5 * math.sqrt((k + 0.5) / m) * math.cos(2.4 * k),
                                1.5 * math.sqrt((k + 0.5) / m) * math.sin(2.4 * k)) for k in range(m)]
    return "\n".join(lines) + "\n"


def example_deck(name):
    with open(os.path.join(EXAMPLES, name, "input.dat")) as f:
        return f.read()


class Folders(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="bem2d-mpi-test-")

    def tearDown(self):
        shutil.rmtree(self.root)

    def folder(self, name, deck=None, files=()):
        path = os.path.join(self.root, name)
        os.makedirs(path)
        if deck is not None:
            with open(os.path.join(path, "input.dat"), "w") as f:
                f.write(deck)
        for file, contents in files:
            with open(os.path.join(path, file), "wb") as f:
                f.write(contents)
        return path

    def both(self, name, deck, processes, *mca, files=(), options=()):
        """Runs bem2d and bem2d-mpi with the options on the deck in two fresh folders."""
        serial_folder = self.folder(name + "-bem2d", deck, files)
        mpi_folder = self.folder(name + "-mpi", deck, files)
        serial = run([BEM2D] + list(options), serial_folder)
        distributed = run(mpirun(processes, *mca) + list(options), mpi_folder)
        return serial, serial_folder, distributed, mpi_folder


def contents(folder):
    result = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            result[name] = f.read()
    return result


def same_standard_error(test, serial, distributed):
    """The same lines, but for the condition estimate of a system singular to round-off: there
    the estimates of one LU and of ScaLAPACK's, each of its own round-off, differ in every digit
    and so does the wording that follows from them. That they both warn is what must hold."""
    a, b = serial.decode().splitlines(), distributed.decode().splitlines()
    test.assertEqual(len(a), len(b), distributed)
    noise = "the system is nearly singular (reciprocal condition number "
    for line_a, line_b in zip(a, b):
        if noise in line_a:
            test.assertEqual(line_b[:line_b.find(noise) + len(noise)], line_a[:line_a.find(noise) + len(noise)])
        else:
            test.assertEqual(line_b, line_a)


def reversed_deck(deck, first=1, last=None):
    """The deck with the two nodes of elements first..last swapped (every element by default):
    a loop made of them runs the other way."""
    lines = deck.split("\n")
    n = int(lines[1].split()[0])
    start = 3 + n + 1
    for k in range(start + first - 1, start + (last or n)):
        number, a, b, *rest = lines[k].split()
        lines[k] = " ".join([number, b, a] + rest)
    return "\n".join(lines)


class SameResults(Folders):
    """Complete runs on 1 to 4 processes: every output of bem2d-mpi against bem2d's, and the same
    standard error, the warnings included."""

    CASES = [
        # name, deck, processes, extra MCA settings, solver status, options. The examples have
        # N = 64, 32, 95 and 48 within one block of 128; N = 403 is four blocks, the last of 19.
        ("disk", example_deck("disk"), 2, (), 0, []),
        ("unit-square", example_deck("unit-square"), 1, (), 0, []),
        ("annulus", example_deck("annulus"), 3, (), 0, []),
        ("l-shape", example_deck("l-shape"), 4, (), 0, []),
        # M = 37 is no multiple of the processes either.
        ("N = 403, 3 processes", disk_deck(403, 37), 3, (), 0, []),
        ("N = 403, 4 processes", disk_deck(403, 37), 4, (), 0, []),
        ("N = 403, TCP between the processes", disk_deck(403, 37), 2, (("btl", "tcp,self"),), 0, []),
        # Element 71 has the kind code 3.0: its column is zero, the status its number.
        ("singular", disk_deck(150, 10, lambda k, kind: 3.0 if k == 70 else kind), 3, (), 71, []),
        ("no elements", "no elements\n0 2\nnodes\nelements\nfield points\n1 0 0\n2 0.5 0.25\n", 2, (), -4, []),
        ("M = 0", disk_deck(90, 0), 4, (), 0, []),
        # Decks that bem2d warns about: the same warnings, from process 0 alone.
        ("points outside", disk_deck(64, 5).replace("field points\n1 ", "field points\n1 7 7 0\n99 ", 1), 3, (),
         0, []),
        ("every loop reversed", reversed_deck(disk_deck(64, 5)), 2, (), 0, []),
        # The hole of the annulus (elements 64 to 95) counter-clockwise: singular to round-off,
        # so that the values of two solvers differ in every digit; only the layout and the
        # warnings are compared.
        ("hole reversed", reversed_deck(example_deck("annulus"), 64, 95), 4, (), 0, []),
        # Convection elements and an open region: the net-flux row and the potential at infinity's
        # column among the blocks (the two conductors' system has order 129, one past a block).
        ("--robin", example_deck("fin"), 3, (), 0, ["--robin"]),
        ("--exterior", example_deck("two-conductors"), 4, (), 0, ["--exterior"]),
        ("--exterior --net-flux", disk_deck(160, 12), 3, (), 0, ["--exterior", "--net-flux", "2.5"]),
        ("--fast --robin --exterior", example_deck("two-conductors"), 2, (), 0, ["--fast", "--robin", "--exterior"]),
        # The fast paths: process 0 solves, every process evaluates its share of the points.
        ("--fast", disk_deck(403, 37), 3, (), 0, ["--fast"]),
        ("--fast --tolerance 1e-6", example_deck("annulus"), 2, (), 0, ["--fast", "--tolerance", "1e-6"]),
        # The gradient at the field points, gathered from the shares like the potentials.
        ("--gradient", disk_deck(403, 37), 3, (), 0, ["--gradient"]),
        ("--fast --gradient", disk_deck(403, 37), 4, (), 0, ["--fast", "--gradient"]),
    ]

    def test_outputs_match_bem2d(self):
        status = re.compile(r"(?:LAPACK solver info|GMRES solver status) = +(-?\d+)")
        for name, deck, processes, mca, solver_status, options in self.CASES:
            with self.subTest(name):
                serial, serial_folder, distributed, mpi_folder = self.both(re.sub(r"\W+", "_", name), deck,
                                                                         processes, *mca, options=options)
                self.assertEqual(serial.returncode, 0, serial.stderr)
                self.assertEqual(distributed.returncode, 0, distributed.stderr)
                same_standard_error(self, serial.stderr, distributed.stderr)
                self.assertEqual(status.findall(distributed.stdout.decode())[:1], [str(solver_status)])
                relative = math.inf if name == "hole reversed" else RELATIVE
                same_outputs(self, name + ": console", serial.stdout, distributed.stdout, relative)
                gradient = ["grad_domain.plt"] if "--gradient" in options else []
                self.assertEqual(os.path.exists(os.path.join(mpi_folder, "grad_domain.plt")), bool(gradient))
                for output in OUTPUTS + gradient:
                    with open(os.path.join(serial_folder, output), "rb") as a, \
                            open(os.path.join(mpi_folder, output), "rb") as b:
                        same_outputs(self, name + ": " + output, a.read(), b.read(), relative)

    def test_check_matches_bem2d(self):
        for name, deck, status in [("clean", example_deck("disk"), 0),
                                   ("reversed", reversed_deck(example_deck("disk")), 1)]:
            with self.subTest(name):
                serial, serial_folder, distributed, mpi_folder = self.both(name, deck, 3, options=["--check"])
                self.assertEqual((serial.returncode, distributed.returncode), (status, status))
                self.assertEqual(distributed.stderr, serial.stderr)
                self.assertEqual(distributed.stdout, b"")
                self.assertEqual(contents(mpi_folder), contents(serial_folder))


class SameFailures(Folders):
    """Runs that stop: one diagnostic from process 0, status 1, the same files as bem2d."""

    OLD = (("output.dat", b"old report\r\n"), ("phi_domain.plt", b"old field\r\n"))

    CASES = [
        ("missing deck", None),
        ("element names a missing node", "bad\n3 0\nnodes\n1 0 0\n2 1 0\n3 0 1\nelements\n"
                                         "1 1 2 1 0\n2 2 9 1 0\n3 3 1 1 0\n"),
        ("counts not a number", "bad\n3 x\n"),
    ]

    def test_failures_match_bem2d(self):
        for name, deck in self.CASES:
            with self.subTest(name):
                serial, serial_folder, distributed, mpi_folder = self.both(name.replace(" ", "_"), deck, 4,
                                                                         files=self.OLD)
                self.assertEqual(serial.returncode, 1)
                self.assertEqual(distributed.returncode, 1)
                self.assertEqual(len(distributed.stderr.splitlines()), 1, distributed.stderr)
                self.assertEqual(distributed.stderr, serial.stderr)
                self.assertEqual(distributed.stdout, serial.stdout)
                self.assertEqual(contents(mpi_folder), contents(serial_folder))

    def test_arguments_are_answered_once_and_touch_no_file(self):
        for argument, status, stdout, stderr in [
            ("--version", 0, rb"^bem2d-mpi \d+\.\d+\.\d+\n$", rb"^$"),
            ("--help", 0, rb"^usage: mpirun -n P bem2d-mpi \[OPTION\]\.\.\.\n(?:(?!usage:)[^\n]*\n)*$", rb"^$"),
            ("--no-such-option", 2, rb"^$",
             rb"^bem2d-mpi: unknown option: --no-such-option\nusage: mpirun -n P bem2d-mpi \[--check\][^\n]*\n$"),
        ]:
            with self.subTest(argument):
                folder = self.folder(argument.strip("-"), disk_deck(10, 0), self.OLD)
                before = contents(folder)
                result = run(mpirun(3) + [argument], folder)
                self.assertEqual(result.returncode, status)
                self.assertRegex(result.stdout, stdout)
                self.assertRegex(result.stderr, stderr)
                self.assertEqual(contents(folder), before)

    @unittest.skipIf(os.environ.get("BEM2D_SANITIZED"),
                     "AddressSanitizer prints its own lines on standard error when an allocation fails")
    def test_memory_that_cannot_be_had_names_the_process_and_the_bytes(self):
        # 10⁶ elements: half a million squared doubles per process, more than any machine here.
        # Every process checks its share before any output file is opened.
        deck = "too large\n1000000 0\n"
        serial, serial_folder, distributed, mpi_folder = self.both("memory", deck, 4, files=self.OLD)
        self.assertEqual(serial.returncode, 1)
        self.assertEqual(distributed.returncode, 1)
        line = distributed.stderr.decode()
        self.assertRegex(line, r"^bem2d: process 0 of 4: not enough memory: the run needs \d+ bytes, "
                               r"\d+ are available\n$")
        self.assertEqual(contents(mpi_folder), contents(serial_folder))

    def test_a_process_that_dies_ends_the_run(self):
        # The deck is a pipe held open by the test and never written: once process 0 has opened
        # it, every process is past its start-up, process 0 waits in its read and the others in
        # the first collective step, for ever unless the death of one of them ends the job.
        for victim in (0, 2):
            with self.subTest(victim=victim):
                folder = self.folder("dies-%d" % victim)
                deck = os.path.join(folder, "input.dat")
                os.mkfifo(deck)
                job = subprocess.Popen(mpirun(4), cwd=folder, env=dict(os.environ, **MPI_ENVIRONMENT),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                writer = None
                try:
                    writer = self.wait_for_reader(deck, job)
                    os.kill(self.wait_for_rank(job.pid, victim), signal.SIGKILL)
                    job.wait(timeout=TIMEOUT)
                finally:
                    if job.poll() is None:
                        job.kill()
                        job.wait()
                    if writer is not None:
                        os.close(writer)
                self.assertNotEqual(job.returncode, 0)

    def test_the_folder_lock_and_a_stopping_signal(self):
        # Process 0 holds the folder and waits in its read of a deck that is a pipe: a second run
        # in the folder is refused at once, touching nothing; SIGTERM to the first job is named
        # at most once, by process 0, and leaves the old files as they were (none was begun).
        folder = self.folder("lock", files=self.OLD)
        deck = os.path.join(folder, "input.dat")
        os.mkfifo(deck)
        job = subprocess.Popen(mpirun(3), cwd=folder, env=dict(os.environ, **MPI_ENVIRONMENT),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        writer = None
        try:
            writer = self.wait_for_reader(deck, job)
            second = run(mpirun(2), folder)
            self.assertEqual(second.returncode, 1)
            self.assertEqual(second.stderr, b"bem2d: another run is using this folder\n")
            job.send_signal(signal.SIGTERM)
            out, err = job.communicate(timeout=TIMEOUT)
        finally:
            if job.poll() is None:
                job.kill()
                job.wait()
            if writer is not None:
                os.close(writer)
        self.assertNotEqual(job.returncode, 0)
        # mpirun passes the signal on to every process and ends any that is slow to go; process 0
        # may be ended that way before its own handler runs. Never named more than once.
        self.assertIn(err, (b"bem2d: stopped by SIGTERM\n", b""))
        self.assertEqual(out, b"")
        os.remove(deck)
        self.assertEqual(contents(folder), dict(self.OLD))

    def wait_for_reader(self, fifo, job, limit=TIMEOUT):
        """The write end of the pipe, once a reader has opened it."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and job.poll() is None:
            try:
                return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                time.sleep(0.02)
        self.fail("process 0 never opened the deck")

    def wait_for_rank(self, mpirun_pid, rank, limit=TIMEOUT):
        """The process id of the given rank among mpirun's children."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            for pid in os.listdir("/proc"):
                if not pid.isdigit():
                    continue
                try:
                    with open("/proc/%s/stat" % pid) as f:
                        parent = int(f.read().rsplit(")", 1)[1].split()[1])
                    if parent != mpirun_pid:
                        continue
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        environment = f.read().split(b"\0")
                except OSError:
                    continue
                if b"OMPI_COMM_WORLD_RANK=%d" % rank in environment:
                    return int(pid)
            time.sleep(0.05)
        self.fail("rank %d never started" % rank)


if __name__ == "__main__":
    program = unittest.main(exit=False, verbosity=1)
    print("largest difference from bem2d: %.3g of the file's largest value (%s)" % tuple(largest_difference))
    sys.exit(not program.result.wasSuccessful())
