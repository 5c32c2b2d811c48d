#!/usr/bin/python3
"""Tests of scripts/region.py, the inside and distance tests of every script: against the
plainest computation (every point against every segment) on boundaries with holes, graded
elements and long straight sides, and the loop tests built on them."""

import os
import sys
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "scripts"))
import region  # noqa: E402


def square(x0, y0, side, per_side):
    t = np.arange(per_side) / per_side * side
    return np.concatenate([np.c_[x0 + t, np.full(per_side, y0)],
                           np.c_[np.full(per_side, x0 + side), y0 + t],
                           np.c_[x0 + side - t, np.full(per_side, y0 + side)],
                           np.c_[np.full(per_side, x0), y0 + side - t]])


def circle(cx, cy, r, n, clockwise=False):
    a = np.linspace(0, 2 * np.pi, n, endpoint=False) * (-1 if clockwise else 1)
    return np.c_[cx + r * np.cos(a), cy + r * np.sin(a)]


def graded_square(count, ratio):
    """A unit square whose elements shrink geometrically towards each corner."""
    steps = np.minimum(np.arange(count), count - 1 - np.arange(count))
    w = np.concatenate([[0.0], np.cumsum(ratio ** steps)])
    t = w[:-1] / w[-1]
    return np.concatenate([np.c_[t, 0 * t], np.c_[1 + 0 * t, t], np.c_[1 - t, 1 + 0 * t],
                           np.c_[0 * t, 1 - t]])


def brute_distance(points, segments):
    a, d = segments[:, 0], segments[:, 1] - segments[:, 0]
    result = []
    for p in points:
        t = np.clip(((p - a) * d).sum(axis=1) / (d * d).sum(axis=1), 0, 1)
        gap = p - a - t[:, None] * d
        result.append(np.sqrt((gap * gap).sum(axis=1)).min())
    return np.array(result)


SHAPES = {  # name: loops, a test that says which points are inside
    "square with a round hole": (
        [square(0, 0, 2, 40), circle(1, 1, 0.4, 300, clockwise=True)],
        lambda p: (np.all((p > 0) & (p < 2), axis=1)
                   & (np.hypot(p[:, 0] - 1, p[:, 1] - 1) > 0.4))),
    "one element a side": ([square(0, 0, 1, 1)], lambda p: np.all((p > 0) & (p < 1), axis=1)),
    "graded towards the corners": ([graded_square(60, 1.3)],
                                   lambda p: np.all((p > 0) & (p < 1), axis=1)),
}


class InsideAndDistance(unittest.TestCase):
    def test_against_every_point_and_every_segment(self):
        rng = np.random.default_rng(2)
        for name, (loops, inside) in SHAPES.items():
            with self.subTest(name):
                segments, owner = region.loop_segments(loops)
                r = region.Region(segments, owner)
                points = rng.uniform(-0.5, 2.5, (3000, 2))
                np.testing.assert_array_equal(r.contains(points), inside(points))
                exact = brute_distance(points, segments)
                for limit in (1e-300, 0.01, 0.3, 10.0, rng.uniform(0, 0.5, len(points))):
                    got = r.distance(points, limit)
                    expected = np.where(exact <= limit, exact, np.inf)
                    np.testing.assert_array_equal(np.isinf(got), np.isinf(expected))
                    finite = np.isfinite(got)
                    np.testing.assert_allclose(got[finite], expected[finite], rtol=0,
                                               atol=1e-15)
                # a point on an element is at distance 0
                on = 0.5 * (segments[:5, 0] + segments[:5, 1])
                np.testing.assert_array_equal(r.distance(on, 1e-300), np.zeros(len(on)))

    def test_a_million_points_tested_in_parts_as_in_one(self):
        loops, _ = SHAPES["square with a round hole"]
        r = region.Region(*region.loop_segments(loops))
        points = np.random.default_rng(5).uniform(-0.1, 2.1, (region.POINTS_SIDE_BY_SIDE, 2))
        np.testing.assert_array_equal(r.contains(points), r.contains_here(points))


class Loops(unittest.TestCase):
    def test_how_many_other_loops_hold_each(self):
        loops = [square(0, 0, 10, 4), square(2, 2, 6, 3), square(4, 4, 2, 2),
                 square(12, 0, 1, 2)]
        r = region.Region(*region.loop_segments(loops))
        got = r.enclosing_loops(np.array([loop[0] + 1e-3 for loop in loops]), np.arange(4))
        np.testing.assert_array_equal(got, [0, 1, 2, 0])

    def test_crossing_edges_and_rays(self):
        outer = square(0, 0, 4, 4)
        cases = [  # name, loops, crossing found
            ("disjoint", [outer, square(1, 1, 1, 2)], False),
            ("a hole through the side", [outer, square(3, 1, 2, 2)], True),
            ("a bow tie", [np.array([[0, 0], [2, 2], [2, 0], [0, 2]], dtype=float)], True),
            ("touching at a corner", [outer, square(4, 4, 1, 1)], True),
        ]
        for name, loops, crosses in cases:
            with self.subTest(name):
                self.assertEqual(region.first_crossing(loops) is not None, crosses)
        r = region.Region(region.loop_segments([outer])[0])
        self.assertTrue(r.ray_meets((1, 1), (1, 1)))
        self.assertFalse(r.ray_meets((5, 5), (1, 1)))
        self.assertFalse(r.ray_meets((4, 4), (1, 1)))   # from the corner, outwards


if __name__ == "__main__":
    unittest.main()
