#!/usr/bin/python3
"""Tests of scripts/verify's reading of grad_domain.plt: the largest error of the printed
gradient against the exact one, and a field that is not a finite number taken as failure
rather than passed over."""

import importlib.machinery
import math
import os
import tempfile
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "scripts", "verify")

# The script has no .py suffix: its source is loaded as a module of its own name.
verify = types.ModuleType("verify")
verify.__file__ = SCRIPT
importlib.machinery.SourceFileLoader("verify", SCRIPT).exec_module(verify)


def record(*values):
    """A record of grad_domain.plt: a blank and four 18-column fields, NaN and Infinity
    written as bem2d writes them."""
    def field(v):
        if math.isnan(v):
            return "NaN"
        return ("-Infinity" if v < 0 else "Infinity") if math.isinf(v) else f"{v:.8E}"
    fields = [field(v) for v in values]
    return " " + "".join(f.rjust(18) for f in fields)


class GradientErrors(unittest.TestCase):
    def errors(self, records, exact):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "grad_domain.plt"), "wb") as f:
                f.write("".join(r + "\r\n" for r in records).encode())
            return verify.gradient_errors(folder, "case", len(records), exact)

    def test_the_largest_error_of_either_component(self):
        got = self.errors([record(0.5, 0.5, 1.0, 2.0), record(0.25, 0.5, -1.0, 3.0)],
                          [(1.0, 2.5), (-1.25, 3.0)])
        self.assertAlmostEqual(got["grad_max"], 0.5, places=12)

    def test_a_field_that_is_not_finite_makes_the_error_nan(self):
        for bad in (math.nan, math.inf):
            with self.subTest(bad=bad):
                got = self.errors([record(0.5, 0.5, 1.0, 2.0), record(0.25, 0.5, bad, 3.0)],
                                  [(1.0, 2.0), (-1.0, 3.0)])
                self.assertTrue(math.isnan(got["grad_max"]), got)


if __name__ == "__main__":
    unittest.main()
