"""The sides a boundary is made of: straight segments and circular or elliptic arcs, each cut
into elements later, and the loops they form."""

import bisect
import math
from dataclasses import dataclass


def cos_sin_turn(t):
    """cos and sin of the angle 2*pi*t: exact at quarter turns, symmetric between them."""
    k = round(4.0 * t)
    r = t - k / 4.0
    if r == 0.0:
        c, s = 1.0, 0.0
    else:
        a = 2.0 * math.pi * r
        c, s = math.cos(a), math.sin(a)
    k %= 4
    if k == 0:
        return c, s
    if k == 1:
        return -s, c
    if k == 2:
        return -c, -s
    return s, -c


def unit(vx, vy):
    n = math.hypot(vx, vy)
    return vx / n, vy / n


class Side:
    """One side of a loop, cut into elements; index is its 1-based number."""

    def __init__(self, names=()):
        self.index = 0
        self.names = list(names)
        self.loop = 0
        self.corner_start = True
        self.corner_end = True
        self.elements = None  # a fixed element count, in place of --per-side and --h


class Segment(Side):
    def __init__(self, p0, p1, names=()):
        super().__init__(names)
        self.p0, self.p1 = p0, p1
        self.length = math.hypot(p1[0] - p0[0], p1[1] - p0[1])

    def node(self, c, total):
        """Point at the fraction c/total of the side (c < total)."""
        if c == 0:
            return self.p0
        # a coordinate that the side does not change stays exact
        return tuple(a if a == b else (a * (total - c) + b * c) / total
                     for a, b in zip(self.p0, self.p1))

    def tangent_start(self):
        return unit(self.p1[0] - self.p0[0], self.p1[1] - self.p0[1])

    tangent_end = tangent_start


class Arc(Side):
    """Elliptic arc (a circle when a == b), parameter t in turns from t0 to t1."""

    TABLE_STEPS = 2048

    def __init__(self, centre, a, b, t0, t1, names=()):
        super().__init__(names)
        self.centre, self.a, self.b, self.t0, self.t1 = centre, a, b, t0, t1
        if a == b:
            self.table = None
            self.length = 2.0 * math.pi * a * abs(t1 - t0)
        else:
            # cumulative chord lengths on a fine parameter table, for nodes
            # spaced by arc length
            steps = self.TABLE_STEPS
            self.table_t = [t0 + (t1 - t0) * j / steps for j in range(steps + 1)]
            pts = [self.at(t) for t in self.table_t]
            cum = [0.0]
            for j in range(steps):
                cum.append(cum[-1] + math.hypot(pts[j + 1][0] - pts[j][0],
                                                pts[j + 1][1] - pts[j][1]))
            self.table = cum
            self.length = cum[-1]

    def at(self, t):
        c, s = cos_sin_turn(t)
        return (self.centre[0] + self.a * c, self.centre[1] + self.b * s)

    def param(self, fraction):
        if self.table is None:
            return self.t0 + (self.t1 - self.t0) * fraction
        target = fraction * self.table[-1]
        j = min(bisect.bisect_right(self.table, target) - 1, len(self.table) - 2)
        span = self.table[j + 1] - self.table[j]
        w = (target - self.table[j]) / span if span > 0.0 else 0.0
        return self.table_t[j] + (self.table_t[j + 1] - self.table_t[j]) * w

    def node(self, c, total):
        if c == 0:
            return self.at(self.t0)
        return self.at(self.param(c / total))

    def tangent(self, t):
        c, s = cos_sin_turn(t)
        sign = 1.0 if self.t1 > self.t0 else -1.0
        return unit(-self.a * s * sign, self.b * c * sign)

    def tangent_start(self):
        return self.tangent(self.t0)

    def tangent_end(self):
        return self.tangent(self.t1)


@dataclass
class Geometry:
    loops: list          # lists of sides, in traversal order
    loop_names: list     # the names of each loop
    description: str


def full_ellipse(centre, a, b, arcs, clockwise, names):
    """A closed loop of `arcs` equal-parameter arcs starting at angle 0."""
    sign = -1.0 if clockwise else 1.0
    return [Arc(centre, a, b, sign * k / arcs, sign * (k + 1) / arcs, names)
            for k in range(arcs)]


def fmt_num(v):
    return f"{v:g}"


def polygon_sides(vertices, names_per_side=None):
    n = len(vertices)
    return [Segment(vertices[k], vertices[(k + 1) % n],
                    names_per_side[k] if names_per_side else ())
            for k in range(n)]
