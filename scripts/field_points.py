"""Field points of a deck: a grid over the boundary's bounding box, kept inside the region and
a margin away from every element, and single probe points, as make-deck and msh2deck lay
them.
"""

import math

import numpy as np

MAX_GRID_POINTS = 20_000_000
# what one grid point costs while it is laid and tested: coordinates, masks, distances and
# the deck's text, with room to spare
BYTES_PER_GRID_POINT = 160


class FieldPointError(ValueError):
    """Field points that cannot be laid; the text says why."""


def grid_axis(lo, hi, count=None, step=None):
    """`count` cell-centred values over [lo, hi], or values `step` apart centred on it."""
    if count is not None:
        return lo + (2 * np.arange(count) + 1) * (hi - lo) / (2 * count)
    centre = 0.5 * (lo + hi)
    half = math.floor(0.5 * (hi - lo) / step + 1e-9)
    return centre + step * np.arange(-half, half + 1)


def available_memory():
    """Bytes the kernel can give without swapping (MemAvailable), or None if unknown."""
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    return None


def grid_over(nodes, what, count=None, step=None):
    """The grid points (G x 2) over the bounding box of the nodes, refused before it is
    built when it would not fit in memory."""
    lo, hi = nodes.min(axis=0), nodes.max(axis=0)
    if count is not None:
        sizes = count
    else:
        sizes = [2 * math.floor(0.5 * (b - a) / step + 1e-9) + 1 for a, b in zip(lo, hi)]
    total = sizes[0] * sizes[1]
    free = available_memory()
    if total > MAX_GRID_POINTS or (free is not None and total * BYTES_PER_GRID_POINT > free):
        need = total * BYTES_PER_GRID_POINT / 2 ** 30
        room = "" if free is None else f", with {free / 2 ** 30:.1f} GiB free"
        raise FieldPointError(f"{what} would lay {total} grid points over the region (about "
                              f"{need:.1f} GiB to lay and test them{room}; at most "
                              f"{MAX_GRID_POINTS} are laid); take a larger step")
    gx = grid_axis(lo[0], hi[0], count and count[0], step)
    gy = grid_axis(lo[1], hi[1], count and count[1], step)
    xx, yy = np.meshgrid(gx, gy)
    return np.stack([xx.ravel(), yy.ravel()], axis=1)


def keep_inside(boundary, points, margin):
    """The points that lie inside the region and at least `margin` from every element
    (and off the boundary itself when the margin is 0)."""
    points = points[boundary.contains(points)]
    distance = boundary.distance(points, margin)
    return points[(distance >= margin) & (distance > 0.0)]


def outside_probes(boundary, probes):
    """Indices of the probe points that do not lie strictly inside the region."""
    probes = np.asarray(probes, dtype=float).reshape(-1, 2)
    if len(probes) == 0:
        return np.zeros(0, dtype=np.int64)
    inside = boundary.contains(probes) & (boundary.distance(probes, 1e-300) > 0.0)
    return np.flatnonzero(~inside)
