"""The region bounded by a set of closed loops of segments: which points lie inside, and how
far they lie from the boundary, for millions of points at once.

Inside: the crossings of each point's horizontal ray, with the segments sorted into
horizontal strips so that a point meets only the few segments that cross its own strip.
A million points and more are tested in four parts, each in a forked process.
Distance: a k-d tree (SciPy's, compiled and run on every core) over points sampled along
every segment no farther apart than a typical element, so that a point's nearest samples
name the segments that can be nearest to it; a point whose nearest samples leave the answer
open asks for more of them. Both work through the points in blocks of bounded size, so
memory does not grow with the number of points times the number of segments.
"""

import numpy as np

from side_by_side import side_by_side

PAIRS_PER_BLOCK = 1 << 22    # (point, segment) pairs held at once: about 100 MB of work arrays
POINTS_SIDE_BY_SIDE = 1_000_000
PARTS_SIDE_BY_SIDE = 4


def signed_area(xy):
    """Area enclosed by the closed polygon xy (K x 2), positive when counter-clockwise."""
    x, y = xy[:, 0], xy[:, 1]
    return 0.5 * float(np.dot(x, np.roll(y, -1)) - np.dot(np.roll(x, -1), y))


def loop_segments(loops):
    """The segments (S x 2 x 2) of closed polygons given as vertex arrays, and the loop of
    each."""
    segments = [np.stack([xy, np.roll(xy, -1, axis=0)], axis=1) for xy in loops]
    owner = np.repeat(np.arange(len(loops)), [len(xy) for xy in loops])
    return np.concatenate(segments), owner


def element_region(nodes, ends):
    """The Region of a deck's elements: nodes (N x 2), each element's 1-based first and
    second node (E x 2)."""
    return Region(np.stack([nodes[ends[:, 0] - 1], nodes[ends[:, 1] - 1]], axis=1))


class StripIndex:
    """The segments that reach each strip [y0 + j*height, y0 + (j+1)*height)."""

    def __init__(self, segments):
        self.segments = segments
        ylo = segments[:, :, 1].min(axis=1)
        yhi = segments[:, :, 1].max(axis=1)
        self.y0 = float(ylo.min())
        span = float(yhi.max()) - self.y0
        lengths = np.hypot(*(segments[:, 1] - segments[:, 0]).T)
        # strips about as high as an element: each holds a few segments per boundary crossing
        height = max(float(np.mean(lengths)), span / 200000.0, 1e-300)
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

    def blocks(self, points, pairs=PAIRS_PER_BLOCK):
        """(point indices, segment indices) for blocks of the points that share a strip,
        each with at most about `pairs` pairs."""
        if len(points) == 0:
            return
        strip = np.floor((points[:, 1] - self.y0) / self.height)
        strip = np.clip(np.nan_to_num(strip, nan=-1.0), -1, self.count).astype(np.int64)
        order = np.argsort(strip, kind="stable")
        sorted_strip = strip[order]
        edges = np.flatnonzero(np.diff(sorted_strip)) + 1
        for chunk in np.split(order, edges):
            j = int(strip[chunk[0]])
            if not 0 <= j < self.count:
                continue
            members = self.members[self.bounds[j]:self.bounds[j + 1]]
            if len(members) == 0:
                continue
            step = max(1, pairs // len(members))
            for start in range(0, len(chunk), step):
                yield chunk[start:start + step], members


def point_segment_distances(points, a, d):
    """Distance from each point (K x 2) to the segment from a (K x 2) along d (K x 2)."""
    with np.errstate(invalid="ignore", divide="ignore"):
        t = np.clip(np.einsum("ij,ij->i", points - a, d) / np.einsum("ij,ij->i", d, d),
                    0.0, 1.0)
    gap = points - a - np.nan_to_num(t)[:, None] * d
    return np.hypot(gap[:, 0], gap[:, 1])


class Region:
    """The points left of a set of closed loops (even-odd rule over all loops, which is the
    region when outer loops and holes are disjoint)."""

    def __init__(self, segments, owner=None):
        self.segments = np.asarray(segments, dtype=float).reshape(-1, 2, 2)
        self.owner = (np.zeros(len(self.segments), dtype=np.int64) if owner is None
                      else np.asarray(owner, dtype=np.int64))
        # a horizontal segment never crosses a point's horizontal ray; left in, a long
        # straight bottom side would be tested against every point of the strips it lies in
        sloped = self.segments[:, 0, 1] != self.segments[:, 1, 1]
        self.sloped = self.segments[sloped]
        self.sloped_owner = self.owner[sloped]
        self.crossing_index = StripIndex(self.sloped) if len(self.sloped) else None
        self.tree = None

    def crossings(self, points):
        """(point index, loop) of every crossing of a point's rightward horizontal ray."""
        found_points, found_loops = [], []
        if self.crossing_index is None:
            return np.zeros(0, np.int64), np.zeros(0, np.int64)
        for chunk, members in self.crossing_index.blocks(points):
            k, s = np.nonzero(self.ray_crossings(points[chunk], members))
            found_points.append(chunk[k])
            found_loops.append(self.sloped_owner[members[s]])
        if not found_points:
            return np.zeros(0, np.int64), np.zeros(0, np.int64)
        return np.concatenate(found_points), np.concatenate(found_loops)

    def contains(self, points):
        """Whether each point lies inside (points exactly on the boundary may go either way).
        A million points and more are tested in four parts side by side."""
        points = np.asarray(points, dtype=float).reshape(-1, 2)
        if len(points) < POINTS_SIDE_BY_SIDE:
            return self.contains_here(points)
        # each part works in blocks a quarter of the size: the four hold no more at once
        parts = np.array_split(points, PARTS_SIDE_BY_SIDE)
        pairs = PAIRS_PER_BLOCK // PARTS_SIDE_BY_SIDE
        return np.concatenate(side_by_side([(self.contains_here, (p, pairs)) for p in parts]))

    def contains_here(self, points, pairs=PAIRS_PER_BLOCK):
        inside = np.zeros(len(points), dtype=bool)
        if self.crossing_index is None:
            return inside
        # each point lies in one block: its crossings are counted there, and not kept
        for chunk, members in self.crossing_index.blocks(points, pairs):
            inside[chunk] = np.count_nonzero(self.ray_crossings(points[chunk], members),
                                             axis=1) % 2 == 1
        return inside

    def ray_crossings(self, points, members):
        """Whether each point's rightward horizontal ray crosses each of the sloped segments
        `members` (points x members)."""
        seg = self.sloped[members]
        px, py = points[:, 0][:, None], points[:, 1][:, None]
        x1, y1 = seg[:, 0, 0][None, :], seg[:, 0, 1][None, :]
        x2, y2 = seg[:, 1, 0][None, :], seg[:, 1, 1][None, :]
        straddles = (y1 > py) != (y2 > py)
        with np.errstate(divide="ignore", invalid="ignore"):
            x_cross = x1 + (py - y1) * (x2 - x1) / (y2 - y1)
        return straddles & (px < x_cross)

    def enclosing_loops(self, points, own):
        """For each point, how many loops other than its own (own[k]) hold it."""
        points = np.asarray(points, dtype=float).reshape(-1, 2)
        hits, loops = self.crossings(points)
        keep = loops != np.asarray(own)[hits]
        loop_count = int(self.owner.max()) + 1 if len(self.owner) else 1
        per_pair = np.bincount(hits[keep] * loop_count + loops[keep],
                               minlength=len(points) * loop_count)
        return np.count_nonzero(per_pair.reshape(len(points), loop_count) % 2, axis=1)

    def sample_tree(self):
        """The k-d tree of points along every segment, at most `spacing` apart."""
        if self.tree is None:
            from scipy.spatial import cKDTree
            d = self.segments[:, 1] - self.segments[:, 0]
            lengths = np.hypot(d[:, 0], d[:, 1])
            self.spacing = max(float(np.median(lengths)), 1e-300)
            pieces = np.maximum(1, np.ceil(lengths / self.spacing)).astype(np.int64)
            self.sample_owner = np.repeat(np.arange(len(self.segments)), pieces)
            first = np.repeat(np.cumsum(pieces) - pieces, pieces)
            t = (np.arange(len(self.sample_owner)) - first + 0.5) / pieces[self.sample_owner]
            samples = self.segments[self.sample_owner, 0] + t[:, None] * d[self.sample_owner]
            # every point of a segment lies within this of one of its samples
            self.reach = 0.5 * float(np.max(lengths / pieces))
            self.tree = cKDTree(samples)
        return self.tree

    def distance(self, points, limit):
        """Distance from each point to the nearest segment, exact below `limit` (a number,
        or one for each point); points farther than their limit get infinity."""
        points = np.asarray(points, dtype=float).reshape(-1, 2)
        limit = np.broadcast_to(np.asarray(limit, dtype=float), (len(points),))
        result = np.full(len(points), np.inf)
        if len(points) == 0 or len(self.segments) == 0:
            return result
        tree = self.sample_tree()
        open_points = np.arange(len(points))
        k = 8
        while len(open_points):
            k = min(k, tree.n)
            for start in range(0, len(open_points), max(1, PAIRS_PER_BLOCK // k)):
                block = open_points[start:start + max(1, PAIRS_PER_BLOCK // k)]
                gaps, samples = tree.query(points[block], k=k, workers=-1,
                                           distance_upper_bound=float(np.max(limit[block]))
                                           + self.reach)
                gaps, samples = gaps.reshape(len(block), k), samples.reshape(len(block), k)
                found = samples < tree.n
                # a point with no sample within its limit and reach is farther than its limit
                near = np.flatnonzero(found[:, 0])
                owners = self.sample_owner[np.where(found[near], samples[near], 0)]
                seg = self.segments[owners.ravel()]
                exact = point_segment_distances(np.repeat(points[block[near]], k, axis=0),
                                                seg[:, 0], seg[:, 1] - seg[:, 0])
                best = np.full(len(block), np.inf)
                best[near] = np.min(np.where(found[near], exact.reshape(len(near), k), np.inf),
                                    axis=1)
                # any segment not seen lies at least (k-th sample's distance - reach) away
                unseen = gaps[:, -1] - self.reach
                settled = (unseen >= np.minimum(best, limit[block])) | (k == tree.n)
                result[block] = np.where(best <= limit[block], best, np.inf)
                result[block[~settled]] = -1.0
            open_points = open_points[result[open_points] < 0.0]
            k *= 4
        return result

    def ray_meets(self, origin, direction, tolerance=1e-12):
        """Whether the ray from origin along direction meets a segment away from origin."""
        ox, oy = origin
        dx, dy = direction
        a, e = self.segments[:, 0], self.segments[:, 1] - self.segments[:, 0]
        scale = float(np.max(np.abs(self.segments))) + 1.0
        den = dx * e[:, 1] - dy * e[:, 0]
        wx, wy = a[:, 0] - ox, a[:, 1] - oy
        with np.errstate(divide="ignore", invalid="ignore"):
            t = (wx * e[:, 1] - wy * e[:, 0]) / den      # along the ray
            s = (wx * dy - wy * dx) / den                # along the segment
        return bool(np.any((den != 0.0) & (t > tolerance * scale) & (s >= -tolerance)
                           & (s <= 1.0 + tolerance)))


def first_crossing(loops):
    """(i, j) of two segments of the closed polygons that cross or touch (neighbours on a
    loop share their common vertex only), or None. The segments are swept in x, each
    tested against those whose x-ranges overlap it."""
    segments, owner = loop_segments(loops)
    position = np.concatenate([np.arange(len(xy)) for xy in loops])
    size = np.repeat([len(xy) for xy in loops], [len(xy) for xy in loops])
    xlo, xhi = segments[:, :, 0].min(axis=1), segments[:, :, 0].max(axis=1)
    order = np.argsort(xlo, kind="stable")
    for rank, i in enumerate(order):
        later = order[rank + 1:np.searchsorted(xlo[order], xhi[i], side="right")]
        if len(later) == 0:
            continue
        neighbour = (owner[later] == owner[i]) & (
            ((position[later] - position[i]) % size[i] == 1)
            | ((position[i] - position[later]) % size[i] == 1))
        later = later[~neighbour]
        hit = np.flatnonzero(segments_meet(segments[i], segments[later]))
        if len(hit):
            return int(i), int(later[hit[0]])
    return None


def _orient(a, b, c):
    return (b[..., 0] - a[..., 0]) * (c[..., 1] - a[..., 1]) - \
        (b[..., 1] - a[..., 1]) * (c[..., 0] - a[..., 0])


def _on_segment(a, b, p):
    return ((np.minimum(a[..., 0], b[..., 0]) <= p[..., 0])
            & (p[..., 0] <= np.maximum(a[..., 0], b[..., 0]))
            & (np.minimum(a[..., 1], b[..., 1]) <= p[..., 1])
            & (p[..., 1] <= np.maximum(a[..., 1], b[..., 1])))


def segments_meet(segment, others):
    """Whether the segment (2 x 2) crosses or touches each of the others (K x 2 x 2)."""
    a, b = segment[0], segment[1]
    c, d = others[:, 0], others[:, 1]
    o1, o2, o3, o4 = _orient(a, b, c), _orient(a, b, d), _orient(c, d, a), _orient(c, d, b)
    proper = (((o1 > 0) != (o2 > 0)) & ((o3 > 0) != (o4 > 0))
              & (o1 != 0) & (o2 != 0) & (o3 != 0) & (o4 != 0))
    a_, b_ = np.broadcast_to(a, c.shape), np.broadcast_to(b, c.shape)
    return (proper | ((o1 == 0) & _on_segment(a_, b_, c)) | ((o2 == 0) & _on_segment(a_, b_, d))
            | ((o3 == 0) & _on_segment(c, d, a_)) | ((o4 == 0) & _on_segment(c, d, b_)))
