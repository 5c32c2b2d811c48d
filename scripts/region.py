"""The region bounded by a set of closed loops of segments: which points lie inside, and how
far they lie from the boundary, for hundreds of thousands of points at once.

The segments are sorted into horizontal strips, so that a point is tested only against the
few segments that cross its own strip (or lie within the asked distance of it); a test of
every point against every segment would take minutes at 20,000 elements.
"""

import numpy as np


def signed_area(xy):
    """Area enclosed by the closed polygon xy (K x 2), positive when counter-clockwise."""
    x, y = xy[:, 0], xy[:, 1]
    return 0.5 * float(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y))


class StripIndex:
    """The segments that reach each strip [y0 + j*height, y0 + (j+1)*height), after
    widening every segment's y-range by `pad`."""

    def __init__(self, segments, pad):
        self.segments = segments
        ylo = segments[:, :, 1].min(axis=1) - pad
        yhi = segments[:, :, 1].max(axis=1) + pad
        self.y0 = float(ylo.min())
        span = float(yhi.max()) - self.y0
        lengths = np.hypot(*(segments[:, 1] - segments[:, 0]).T)
        # strips about as high as an element: each holds a few segments per boundary crossing
        height = max(float(np.mean(lengths)), pad, span / 200000.0, 1e-300)
        self.height = height
        self.count = int(span / height) + 1
        first = np.clip(((ylo - self.y0) / height).astype(np.int64), 0, self.count - 1)
        last = np.clip(((yhi - self.y0) / height).astype(np.int64), 0, self.count - 1)
        spans = last - first + 1
        owners = np.repeat(np.arange(len(segments)), spans)
        starts = np.repeat(np.cumsum(spans) - spans, spans)
        strips = np.repeat(first, spans) + np.arange(len(owners)) - starts
        order = np.argsort(strips, kind="stable")
        self.members = owners[order]
        self.bounds = np.searchsorted(strips[order], np.arange(self.count + 1))

    def groups(self, points):
        """(point indices, segment indices) for each strip that holds points."""
        strip = np.clip(np.floor((points[:, 1] - self.y0) / self.height), -1, self.count)
        order = np.argsort(strip, kind="stable")
        sorted_strip = strip[order]
        edges = np.flatnonzero(np.diff(sorted_strip)) + 1
        for chunk in np.split(order, edges):
            if len(chunk) == 0:
                continue
            j = int(strip[chunk[0]])
            if 0 <= j < self.count:
                yield chunk, self.members[self.bounds[j]:self.bounds[j + 1]]
            else:
                yield chunk, self.members[:0]


class Region:
    """The points left of a set of closed loops (even-odd rule over all loops, which is the
    region when outer loops and holes are disjoint)."""

    def __init__(self, segments):
        self.segments = np.asarray(segments, dtype=float).reshape(-1, 2, 2)
        # a horizontal segment never crosses a point's horizontal ray; left in, a long
        # straight bottom side would be tested against every point of the strips it lies in
        self.sloped = self.segments[self.segments[:, 0, 1] != self.segments[:, 1, 1]]
        self.crossing_index = StripIndex(self.sloped, 0.0) if len(self.sloped) else None
        self.distance_indexes = {}

    def contains(self, points):
        """Whether each point lies inside (points exactly on the boundary may go either way)."""
        points = np.asarray(points, dtype=float).reshape(-1, 2)
        inside = np.zeros(len(points), dtype=bool)
        if self.crossing_index is None:
            return inside
        for chunk, members in self.crossing_index.groups(points):
            if len(members) == 0:
                continue
            seg = self.sloped[members]
            px, py = points[chunk, 0][:, None], points[chunk, 1][:, None]
            x1, y1 = seg[:, 0, 0][None, :], seg[:, 0, 1][None, :]
            x2, y2 = seg[:, 1, 0][None, :], seg[:, 1, 1][None, :]
            straddles = (y1 > py) != (y2 > py)
            with np.errstate(divide="ignore", invalid="ignore"):
                x_cross = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
            crossings = np.count_nonzero(straddles & (px < x_cross), axis=1)
            inside[chunk] = crossings % 2 == 1
        return inside

    def distance(self, points, limit):
        """Distance from each point to the nearest segment, exact below `limit`; points
        farther than `limit` from every segment get infinity."""
        points = np.asarray(points, dtype=float).reshape(-1, 2)
        index = self.distance_indexes.get(limit)
        if index is None:
            index = self.distance_indexes[limit] = StripIndex(self.segments, limit)
        result = np.full(len(points), np.inf)
        for chunk, members in index.groups(points):
            if len(members) == 0:
                continue
            seg = self.segments[members]
            a, d = seg[:, 0][None, :, :], (seg[:, 1] - seg[:, 0])[None, :, :]
            p = points[chunk][:, None, :]
            t = np.clip(np.sum((p - a) * d, axis=2) / np.sum(d * d, axis=2), 0.0, 1.0)
            gap = p - a - t[:, :, None] * d
            nearest = np.sqrt(np.min(np.sum(gap * gap, axis=2), axis=1))
            result[chunk] = np.where(nearest <= limit, nearest, np.inf)
        return result
