"""Triangles over a run's field points and boundary nodes, for interior.vtu and interior.png.

Field points outside the region (or on its boundary) are left out. The boundary nodes are
added with the mean potential of the two elements that meet there, so that the triangles
reach the boundary. With --mesh the triangles are the mesh's; field points on a grid are
covered by its cells split in two, each cell kept when a disk free of boundary holds it, and
the band between those cells and the boundary by a Delaunay triangulation (matplotlib's
qhull) of the band's grid points and the boundary nodes; other field points by a Delaunay
triangulation of all of them with the boundary nodes. A Delaunay triangle is kept when its
centroid lies inside: the boundary nodes lie closer together along an element than any field
point lies to it, so the elements are edges of the triangulation and no kept triangle
crosses one.
"""

import sys
from dataclasses import dataclass

import numpy as np

import gmsh_mesh
import region
from post_run import Refusal


@dataclass
class Interior:
    """points (P x 2), their potentials, on_boundary (1 for a boundary node), the deck's
    number of each field point (0 for a boundary node), triangles (T x 3), and how many field
    points were left out as lying outside the region."""
    points: np.ndarray
    potential: np.ndarray
    on_boundary: np.ndarray
    number: np.ndarray
    triangles: np.ndarray
    left_out: int
    grid: "GridCells" = None


@dataclass
class GridCells:
    """The kept cells of field points on a grid: the lattice of point indices (-1 where
    there is none), which cells are kept (lower-left lattice index), how many of the first
    triangles are theirs (two a cell; the band's triangles follow), the lattice's first
    point and steps."""
    lattice: np.ndarray
    kept: np.ndarray
    triangles: int
    origin: np.ndarray
    steps: np.ndarray


def node_potentials(run):
    """The mean potential of the two elements that meet at each node."""
    n = len(run.nodes)
    total, count = np.zeros(n), np.zeros(n)
    for column in (0, 1):
        np.add.at(total, run.ends[:, column] - 1, run.potential)
        np.add.at(count, run.ends[:, column] - 1, 1.0)
    return total / np.maximum(count, 1.0)


def grid_lattice(xy):
    """(lattice of point indices, -1 where there is none; origin; steps) when the points lie
    on a regular grid, else None. A grid has at most a few lattice sites per point: two
    points a hair apart are no grid of that spacing."""
    if len(xy) < 4:
        return None
    index, steps, origin = [], [], []
    for c in (0, 1):
        values = np.unique(xy[:, c])
        if len(values) < 2:
            return None
        step = float(np.min(np.diff(values)))
        span = float(values[-1] - values[0])
        if not step > 1e-9 * span or span / step > 4.0 * len(xy) + 16:
            return None
        k = np.rint((xy[:, c] - values[0]) / step)
        if np.max(np.abs(values[0] + k * step - xy[:, c])) > 1e-9 * step * max(1.0, span / step):
            return None
        index.append(k.astype(np.int64))
        steps.append(step)
        origin.append(float(values[0]))
    shape = (int(index[0].max()) + 2, int(index[1].max()) + 2)
    if shape[0] * shape[1] > 4 * len(xy) + 16:
        return None
    lattice = np.full(shape, -1, dtype=np.int64)
    lattice[index[0], index[1]] = np.arange(len(xy))
    return lattice, np.array(origin), np.array(steps)


def grid_cells(boundary, xy, lattice, steps, distance):
    """The cells with four corners whose disk lies in the region: (lower-left lattice
    indices, corner indices a b c d). `distance` is each point's distance to the boundary,
    exact up to the cell's diagonal (infinity beyond)."""
    a, b = lattice[:-1, :-1], lattice[1:, :-1]
    c, d = lattice[1:, 1:], lattice[:-1, 1:]
    full = np.flatnonzero(((a >= 0) & (b >= 0) & (c >= 0) & (d >= 0)).ravel())
    corners = np.stack([a.ravel()[full], b.ravel()[full], c.ravel()[full],
                        d.ravel()[full]], axis=1)
    radius = 0.5 * float(np.hypot(*steps)) * (1.0 + 1e-12)
    # the disk holds the cell's corners, which are field points inside the region: a disk
    # that no element reaches lies inside with them. Every point of it lies within a
    # diagonal of each corner, so a corner farther than that from the boundary settles it;
    # the others are tested at their centres
    keep = np.max(distance[corners], axis=1) > 2.0 * radius
    open_cells = np.flatnonzero(~keep)
    centres = 0.5 * (xy[corners[open_cells, 0]] + xy[corners[open_cells, 2]])
    keep[open_cells] = boundary.distance(centres, radius) > radius
    return full[keep], corners[keep]


def delaunay(xy):
    """Delaunay triangles of the points, none when qhull cannot make any. The points of a
    grid lie four on a circle everywhere, which costs qhull several times its time on
    scattered points: it triangulates them moved by a millionth of their spacing in a
    fixed random direction (any triangulation of points on one circle is Delaunay)."""
    import matplotlib.tri
    if len(xy) < 3:
        return np.zeros((0, 3), dtype=np.int64)
    span = float(np.max(np.ptp(xy, axis=0)))
    shake = 1e-6 * span / np.sqrt(len(xy))
    moved = xy + np.random.default_rng(1).uniform(-shake, shake, xy.shape)
    try:
        triangles = np.asarray(matplotlib.tri.Triangulation(moved[:, 0], moved[:, 1])
                               .triangles, dtype=np.int64)
    except (ValueError, RuntimeError):
        return np.zeros((0, 3), dtype=np.int64)
    # three nodes on one straight side, moved apart, make a triangle of no area
    corners = xy[triangles]
    d1, d2 = corners[:, 1] - corners[:, 0], corners[:, 2] - corners[:, 0]
    area = np.abs(d1[:, 0] * d2[:, 1] - d1[:, 1] * d2[:, 0])
    longest = np.max([np.sum(d1 * d1, axis=1), np.sum(d2 * d2, axis=1),
                      np.sum((d2 - d1) ** 2, axis=1)], axis=0)
    return triangles[area > 1e-9 * longest]


def field_triangles(boundary, xy, n_field, found, distance):
    """Triangles over the points xy: the field points first (n_field of them, on the grid
    `found` or on none), then the boundary nodes; and the grid's cells."""
    field = xy[:n_field]
    if found is None:
        triangles = delaunay(xy)
        return triangles[boundary.contains(xy[triangles].mean(axis=1))], None
    lattice, origin, steps = found
    cells, corners = grid_cells(boundary, field, lattice, steps, distance)
    kept = np.zeros(lattice.shape, dtype=bool)
    kept[np.unravel_index(cells, (lattice.shape[0] - 1, lattice.shape[1] - 1))] = True
    grid = np.concatenate([corners[:, [0, 1, 2]], corners[:, [0, 2, 3]]])
    # the band: grid points not surrounded by kept cells, and the boundary nodes
    surrounded = np.zeros(lattice.shape, dtype=bool)
    surrounded[1:, 1:] = (kept[1:, 1:] & kept[:-1, 1:] & kept[1:, :-1] & kept[:-1, :-1])
    band_field = np.setdiff1d(np.arange(n_field), lattice[surrounded & (lattice >= 0)])
    band = np.concatenate([band_field, np.arange(n_field, len(xy))])
    triangles = band[delaunay(xy[band])]
    corners_xy = xy[triangles]
    centroids = corners_xy.mean(axis=1)
    # edge midpoints drawn a little towards the centroid: an edge shared with a kept cell
    # lies on that cell's side, and its own midpoint would count as in the cell
    probes = [centroids] + [0.9 * 0.5 * (corners_xy[:, i] + corners_xy[:, j]) + 0.1 * centroids
                            for i, j in ((0, 1), (1, 2), (2, 0))]

    def in_kept_cell(p):
        k = np.floor((p - origin) / steps).astype(np.int64)
        ok = np.all((k >= 0) & (k < np.array(kept.shape) - 1), axis=1)
        result = np.zeros(len(p), dtype=bool)
        result[ok] = kept[k[ok, 0], k[ok, 1]]
        return result

    # the band's triangles lie outside the kept cells, and inside the region
    outside_cells = ~np.any([in_kept_cell(p) for p in probes], axis=0)
    triangles = triangles[outside_cells]
    triangles = triangles[boundary.contains(xy[triangles].mean(axis=1))]
    return np.concatenate([grid, triangles]), GridCells(lattice, kept, len(grid), origin,
                                                         steps)


def mesh_triangles(run, boundary, points, mesh_path):
    """The mesh's triangles over the points (field points, then boundary nodes); None when
    the mesh has no surface elements."""
    try:
        mesh = gmsh_mesh.read_gmsh(mesh_path)
    except gmsh_mesh.MeshError as exc:
        raise Refusal(f"--mesh {mesh_path}: {exc}") from None
    if len(mesh.triangles) == 0:
        return None
    # the deck's coordinates are the mesh's times msh2deck's --scale, as its groups file says
    scale = run.groups.scale if run.groups is not None else 1.0
    where = {p: k for k, p in enumerate(map(tuple, points.tolist()))}
    mapping = np.array([where.get(p, -1) for p in map(tuple, (mesh.points * scale).tolist())])
    in_mesh = np.zeros(len(points), dtype=bool)
    in_mesh[mapping[mapping >= 0]] = True
    n_field = len(points) - len(run.nodes)
    missing = np.flatnonzero(~in_mesh[:n_field])
    # msh2deck's probe points (--point) follow the mesh's nodes and are no nodes of it
    if len(missing) and (missing[0] != n_field - len(missing) or len(missing) == n_field):
        raise Refusal(f"--mesh {mesh_path}: {len(missing)} of the run's {n_field} field "
                      f"points inside the region are not nodes of this mesh (is it the mesh "
                      f"the deck was made from, with msh2deck --field mesh?)")
    triangles = mapping[mesh.triangles]
    triangles = triangles[np.all(triangles >= 0, axis=1)]
    # a surface meshed inside a hole has its own triangles: leave them out
    return triangles[boundary.contains(points[triangles].mean(axis=1))]


def interior_triangulation(run, mesh_path, prog):
    boundary = region.element_region(run.nodes, run.ends)
    # the deck's coordinates are exact; phi_domain.plt carries 8 digits of them
    field = run.deck.points
    kept = np.flatnonzero(boundary.contains(field))
    found = grid_lattice(field[kept]) if mesh_path is None else None
    # distances up to a grid cell's diagonal serve its cells' test too
    reach = 1e-300 if found is None else 2.0 * float(np.hypot(*found[2]))
    distance = boundary.distance(field[kept], reach)
    if np.any(distance == 0.0):   # field points on the boundary are left out too
        kept, distance = kept[distance > 0.0], distance[distance > 0.0]
        found = grid_lattice(field[kept]) if found is not None else None
    points = np.concatenate([field[kept], run.nodes])
    potential = np.concatenate([run.field[kept, 2], node_potentials(run)])
    on_boundary = np.concatenate([np.zeros(len(kept), np.int8),
                                  np.ones(len(run.nodes), np.int8)])
    number = np.concatenate([kept + 1, np.zeros(len(run.nodes), np.int64)])
    triangles, grid = None, None
    if mesh_path is not None:
        triangles = mesh_triangles(run, boundary, points, mesh_path)
        if triangles is None:
            print(f"{prog}: note: {mesh_path} has no surface elements; triangulating the "
                  f"field points", file=sys.stderr)
            found = grid_lattice(field[kept])
            if found is not None:
                distance = boundary.distance(field[kept], 2.0 * float(np.hypot(*found[2])))
    if triangles is None:
        triangles, grid = field_triangles(boundary, points, len(kept), found, distance)
    return Interior(points, potential, on_boundary, number, triangles,
                    len(field) - len(kept), grid)
