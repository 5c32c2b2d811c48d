#!/usr/bin/python3
"""Tests of scripts/deck_io.py, the one reader and writer of bem2d's files for every script:
the free-format rules of the deck (through NumPy's plain-table path and the record-by-record
reader alike), convection records, the result files and the groups file."""

import os
import sys
import tempfile
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
import deck_io  # noqa: E402

# Two nodes' worth of a deck: the expected nodes, kinds, values, h and field points of every
# form below are these.
NODES = [[0.0, 0.0], [1.5, 0.002]]
KINDS, VALUES, H = [1.0, 3.0], [0.5, 20.0], [np.nan, 2.5]
POINTS = [[0.5, 0.25]]


class Reading(unittest.TestCase):
    def read(self, text, name="input.dat", reader=deck_io.read_deck):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, name)
            with open(path, "w", newline="") as f:
                f.write(text)
            return reader(path)

    def test_every_form_of_the_free_format_reads_the_same_deck(self):
        plain = ("t\n2 1\nnodes\n1 0 0\n2 1.5 2e-3\nelements\n1 1 2 1 0.5\n"
                 "2 2 1 3 20 2.5\npoints\n1 .5 .25\n")
        cases = {  # name: deck text
            "one record a line (NumPy's path)": plain,
            "CR LF": plain.replace("\n", "\r\n"),
            "a record run on into the next line": plain.replace("1 0 0\n", "1 0\n 0\n")
            .replace("3 20 2.5", "3 20\n2.5"),
            "commas and a D exponent": plain.replace("1 0 0", "1,0,0")
            .replace("2e-3", "2D-3"),
            "a bare exponent sign": plain.replace("2e-3", "2-3"),
            "repeats and a slash": plain.replace("1 0 0", "1 2*0").replace("1 .5 .25",
                                                                          "1 .5 .25 / 9"),
            "integers in real form": plain.replace("1 1 2 1 0.5", "1 1.0 2.9 1 0.5"),
            "text after the last record": plain + "not read\n",
        }
        for name, text in cases.items():
            with self.subTest(name):
                deck = self.read(text)
                np.testing.assert_array_equal(deck.nodes, NODES)
                np.testing.assert_array_equal(deck.ends, [[1, 2], [2, 1]])
                np.testing.assert_array_equal(deck.kinds, KINDS)
                np.testing.assert_array_equal(deck.values, VALUES)
                np.testing.assert_array_equal(deck.h, H)
                np.testing.assert_array_equal(deck.points, POINTS)

    def test_a_deck_written_is_read_back_exactly(self):
        rng = np.random.default_rng(3)
        nodes = rng.normal(size=(50, 2)) * 10.0 ** rng.integers(-20, 20, size=(50, 1))
        ends = np.stack([np.arange(1, 51), np.roll(np.arange(1, 51), -1)], axis=1)
        kinds = rng.integers(1, 4, size=50)
        deck = deck_io.make_deck("round trip", nodes, ends, kinds, rng.normal(size=50),
                                 np.where(kinds == 3, rng.uniform(size=50), np.nan),
                                 rng.normal(size=(7, 2)))
        back = self.read(deck_io.deck_text(deck))
        for field in ("nodes", "ends", "kinds", "values", "h", "points"):
            np.testing.assert_array_equal(getattr(back, field), getattr(deck, field), field)
        self.assertEqual(back.title, "round trip")

    def test_refusals_name_the_line(self):
        cases = [  # text, words of the message
            ("", "line 1: the file ends before the counts record"),
            ("t\n2 0\nnodes\n1 0 0\n2 1", "line 5: the file ends before node record 2 is "
                                            "complete"),
            ("t\n2 0\nnodes\n1 0 0\n2 1..5 0\n", "line 5: '1..5' is not a number (node "
                                                 "record 2)"),
            # as bem2d reads it, read record by record and in the plain table alike
            ("t\n2 0\nnodes\n1 0 0\n2 1e999 0\n", "line 5: '1e999' is too large for a double (node "
                                                  "record 2)"),
            ("t\n3 0\nnodes\n1 0 0\n2 1 0\n3 -1e999 1\ne\n1 1 2 1 0\n2 2 3 1 0\n3 3 1 1 0\n",
             "line 6: '-1e999' is too large for a double (node record 3)"),
            ("t\n2 0\nn\n1 0 0\n2 1 0\ne\n1 1 2 1 0\n2 2 3 1 0\n",
             "element 2 refers to a node outside 1..2"),
            ("t\n2 0\nn\n1 0 0\n2 1 0\ne\n1 1 2 1 0\n2 2 1 3 20\n",
             "the file ends before element record 2 is complete"),
        ]
        for text, words in cases:
            with self.subTest(words):
                with self.assertRaises(deck_io.FormatError) as caught:
                    self.read(text)
                self.assertIn(words, str(caught.exception))

    def test_field_potentials_with_three_digit_exponents_and_nan(self):
        def record(x, y, u):
            return " " + "".join(v.rjust(18) for v in (x, y, u)) + "\r\n"

        plain = record("0.50000000E+00", "-0.25000000E-01", "0.12345678E+01")
        cases = {
            "plain": (plain * 3, [[0.5, -0.025, 1.2345678]] * 3),
            "three-digit exponent": (plain + record("0.10000000+101", "0.10000000-101",
                                                    "-0.20000000+101"),
                                     [[0.5, -0.025, 1.2345678], [1e100, 1e-102, -2e100]]),
            "NaN and Infinity": (record("0.50000000E+00", "0.50000000E+00", "NaN")
                                 + record("0.50000000E+00", "0.50000000E+00", "Infinity"),
                                 [[0.5, 0.5, np.nan], [0.5, 0.5, np.inf]]),
        }
        for name, (text, expected) in cases.items():
            with self.subTest(name):
                got = self.read(text, "phi_domain.plt", deck_io.read_field_potentials)
                np.testing.assert_array_equal(got, expected)

    def test_the_report_and_the_boundary_files(self):
        report = ("title\r\n\r\n  Total number of elements =           2\r\n\r\n"
                  "    LAPACK solver info =              0\r\n\r\n  Boundary Solution:\r\n"
                  f"{1:12d}{'   1.00000000000000     ':>24}\r\n"
                  f"{2:12d}{'  1.000000000000000E-002':>24}\r\n\r\n"
                  " Total CPU time, wall-clock time used =       0.01 (sec),       0.00 (sec)"
                  "\r\n\r\n")
        got = self.read(report, "output.dat", lambda p: deck_io.read_report(p, strict=True))
        self.assertEqual((got.finished, got.solver_info), (True, 0))
        np.testing.assert_array_equal(got.boundary, [1.0, 0.01])
        unfinished = self.read(report[:report.index(" Total CPU")], "output.dat",
                               lambda p: deck_io.read_report(p, boundary=False))
        self.assertFalse(unfinished.finished)
        with self.assertRaises(deck_io.FormatError):
            self.read(report.replace("\r\n", "\n", 1), "output.dat",
                      lambda p: deck_io.read_report(p, strict=True))
        values = self.read(f"{1:12d}{'  -2.50000000000000     ':>24}\r\n"
                           f"{2:12d}{'NaN':>24}\r\n", "phi_boundary.plt",
                           deck_io.read_boundary_values)
        np.testing.assert_array_equal(values, [-2.5, np.nan])

    def test_the_groups_file_round_trip(self):
        groups = deck_io.Groups([deck_io.Loop(1, False, 1, 8), deck_io.Loop(2, True, 9, 12)],
                                [deck_io.Group("left wall", np.array([1, 2, 3, 7]),
                                               ["potential:x + 1"]),
                                 deck_io.Group("hole", np.arange(9, 13),
                                               ["convection:hypot(x,y),20"])], 0.001)
        text = deck_io.groups_text(groups)
        self.assertIn('"left wall" 1-3,7 potential:x + 1\n', text)
        self.assertIn("# scale 0.001: the deck's coordinates are the mesh's times this\n", text)
        back = self.read(text, "input.groups", deck_io.read_groups)
        self.assertEqual(back.loops, groups.loops)
        self.assertEqual(back.scale, 0.001)
        self.assertEqual([(g.name, g.elements.tolist(), g.conditions) for g in back.groups],
                         [("left wall", [1, 2, 3, 7], ["potential:x", "+", "1"]),
                          ("hole", [9, 10, 11, 12], ["convection:hypot(x,y),20"])])


if __name__ == "__main__":
    unittest.main()
