"""A Gmsh mesh (MSH 2.2 or 4.1, ASCII or binary) as the companion scripts need it: the nodes,
the boundary's line elements with the physical groups of each, and the triangles.

meshio's Gmsh reader reads the file. What it leaves to us: MSH 2.2 writes the elements of a curve that is
in two physical groups twice (here they become one element in both groups), and MSH 4.1
keeps only the first group in "gmsh:physical" but lists every group in the cell sets.
"""

import contextlib
import io
import os
from dataclasses import dataclass, field

import numpy as np


class MeshError(ValueError):
    """A mesh that cannot be read, or holds nothing the scripts can use."""


@dataclass
class Mesh:
    """points (P x 2); lines (E x 2) node indices; line_groups [set of group names] per
    line; curve_groups {name} of every curve group in the file; unnamed_curve_groups {tag};
    other_groups {name: dim}; triangles (T x 3) node indices, recombined quadrangles split
    in two; version ('2.2', '4.1')."""
    version: str
    points: np.ndarray
    curve_groups: set
    other_groups: dict
    unnamed_curve_groups: set = field(default_factory=set)
    lines: np.ndarray = None
    line_groups: list = None
    triangles: np.ndarray = None


def group_names(field_data):
    """{(dim, tag): name} of the named physical groups."""
    return {(int(dim), int(tag)): name for name, (tag, dim) in
            ((n, tuple(v[:2])) for n, v in field_data.items())}


def format_version(path):
    """The MSH version of the file's header ('2.2', '4.1'), or '' when there is none."""
    with open(path, "rb") as f:
        head = f.read(64).split(b"\n")
    if len(head) > 1 and head[0].strip() == b"$MeshFormat":
        return head[1].split(b" ")[0].decode("ascii", "replace")
    return ""


def not_a_mesh_reason(path):
    """Why a file that meshio cannot read is no mesh, when its start shows it: a drawing
    given in place of its mesh, or no MSH header."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head.lstrip().startswith(b"$MeshFormat"):
        return None
    text = head.decode("latin-1")
    if path.endswith(".geo") or any(word in text for word in ("Point(", "SetFactory",
                                                               "Curve Loop", "Rectangle(")):
        return ("it is a Gmsh drawing (.geo), not a mesh: mesh it first, for example "
                "gmsh -2 drawing.geo -o drawing.msh")
    return "it does not start with $MeshFormat"


def read_gmsh(path):
    """The mesh at `path`; MeshError names what is wrong."""
    import meshio.gmsh
    if not os.path.isfile(path):
        raise MeshError("no such file")
    reason = not_a_mesh_reason(path)
    if reason is not None:
        raise MeshError(f"cannot read it as a Gmsh mesh: {reason}")
    try:
        # meshio's own entry prints to the console and exits on a file it cannot read;
        # its Gmsh reader raises instead, and what it prints must not reach the user
        with contextlib.redirect_stdout(io.StringIO()), \
                contextlib.redirect_stderr(io.StringIO()):
            raw = meshio.gmsh.read(path)
    except Exception as exc:  # meshio raises many kinds, all meaning "not a mesh we read"
        text = str(exc).strip() or ("meshio found no mesh in it (a file cut short, or "
                                    "not written by Gmsh?)")
        raise MeshError(f"cannot read it as a Gmsh mesh: {text}") from None
    names = group_names(raw.field_data)
    points = np.asarray(raw.points, dtype=float).reshape(len(raw.points), -1)
    if points.shape[1] > 2 and len(points) and np.ptp(points[:, 2]) > 0.0:
        flat = [axis for axis, c in (("x", 0), ("y", 1)) if np.ptp(points[:, c]) == 0.0]
        # a drawing in the x-z plane has y = 0 everywhere, and its elements would all
        # collapse onto the x axis
        plane = (f" (it lies in the {'x' if flat[0] == 'y' else 'y'}-z plane)"
                 if len(flat) == 1 else "")
        raise MeshError(f"its nodes do not lie in the x-y plane{plane}: z runs from "
                        f"{points[:, 2].min():.6g} to {points[:, 2].max():.6g}; bem2d's "
                        f"region is drawn in the x-y plane (z = 0)")
    mesh = Mesh(format_version(path), points[:, :2].copy(),
                {name for (dim, _), name in names.items() if dim == 1},
                {name: dim for (dim, _), name in names.items() if dim != 1})
    physical = raw.cell_data.get("gmsh:physical")
    named_sets = {name: sets for name, sets in raw.cell_sets.items()
                  if name in mesh.curve_groups}

    pairs, pair_groups, triangles = {}, [], []
    for block_index, block in enumerate(raw.cells):
        if block.type in ("line3", "line4"):
            raise MeshError(f"it holds curved line elements ({block.type}); bem2d's "
                            f"elements are straight: mesh with the default -order 1")
        if block.type == "triangle":
            triangles.append(np.asarray(block.data, dtype=np.int64))
            continue
        if block.type == "quad":   # recombined surfaces: each quadrangle as two triangles
            q = np.asarray(block.data, dtype=np.int64)
            triangles += [q[:, [0, 1, 2]], q[:, [0, 2, 3]]]
            continue
        if block.type != "line":
            continue
        groups = [set() for _ in range(len(block.data))]
        if physical is not None:
            for k, tag in enumerate(physical[block_index]):
                if tag:
                    if (1, int(tag)) not in names:
                        mesh.unnamed_curve_groups.add(int(tag))
                    groups[k].add(names.get((1, int(tag)), str(int(tag))))
        for name, sets in named_sets.items():
            for k in np.asarray(sets[block_index], dtype=np.int64):
                groups[k].add(name)
        for (a, b), g in zip(np.asarray(block.data, dtype=np.int64), groups):
            key = (min(a, b), max(a, b))
            if key in pairs:
                pair_groups[pairs[key]] |= g
            else:
                pairs[key] = len(pair_groups)
                pair_groups.append(g)
                mesh.curve_groups |= g
    # the first occurrence keeps its own direction; the loops are oriented later anyway
    mesh.lines = (np.array(list(pairs), dtype=np.int64).reshape(-1, 2))
    mesh.line_groups = pair_groups
    mesh.triangles = (np.concatenate(triangles) if triangles
                      else np.zeros((0, 3), dtype=np.int64))
    return mesh
