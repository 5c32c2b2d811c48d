"""The file shape: polygon loops read from a vertex file, checked to be simple, disjoint and
nested as an outer loop with holes."""

import math
import os

import numpy as np

import region
from .errors import DeckError
from .sides import Geometry, Segment, fmt_num


def signed_area(pts):
    return region.signed_area(np.asarray(pts, dtype=float))


def point_in_polygon(p, pts):
    return bool(region.Region(region.loop_segments([np.asarray(pts, dtype=float)])[0])
                .contains(np.asarray([p], dtype=float))[0])


def read_vertex_loops(path):
    """Loops of (x, y, line number) from a vertex file; blank lines separate loops."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except OSError as exc:
        raise DeckError(f"cannot read vertex file {path}: {exc.strerror}")
    except UnicodeDecodeError:
        raise DeckError(f"vertex file {path} is not text")
    loops, current = [], []
    for lineno, line in enumerate(lines, 1):
        text = line.strip()
        if not text:
            if current:
                loops.append(current)
                current = []
            continue
        if text.startswith("#"):
            continue
        fields = text.split("#", 1)[0].replace(",", " ").split()
        try:
            x, y = (float(v) for v in fields)
        except ValueError:
            raise DeckError(f"{path}:{lineno}: expected two numbers x y, found {text!r}")
        if not (math.isfinite(x) and math.isfinite(y)):
            raise DeckError(f"{path}:{lineno}: coordinates must be finite")
        current.append((x, y, lineno))
    if current:
        loops.append(current)
    if not loops:
        raise DeckError(f"vertex file {path} holds no vertices")
    return loops


def build_file(args):
    raw = read_vertex_loops(args.vertex_file)
    path = args.vertex_file
    loops = []
    for raw_loop in raw:
        pts = [(x, y) for x, y, _ in raw_loop]
        if len(pts) > 1 and pts[0] == pts[-1]:
            pts.pop()
        where = f"{path}:{raw_loop[0][2]}"
        if len(pts) < 3:
            raise DeckError(f"{where}: a loop needs at least 3 distinct vertices")
        for k in range(len(pts)):
            if pts[k] == pts[(k + 1) % len(pts)]:
                raise DeckError(f"{where}: loop repeats a vertex on consecutive lines")
        if signed_area(pts) == 0.0:
            raise DeckError(f"{where}: loop encloses no area")
        loops.append((pts, where))

    crossing = region.first_crossing([np.asarray(pts, dtype=float) for pts, _ in loops])
    if crossing is not None:
        segments, _ = region.loop_segments([np.asarray(pts, dtype=float) for pts, _ in loops])
        a = segments[min(crossing)][0]
        raise DeckError(f"{path}: boundary edges cross or touch near "
                        f"({fmt_num(a[0])}, {fmt_num(a[1])}); loops must be simple "
                        f"and disjoint")

    outer = max(range(len(loops)), key=lambda i: abs(signed_area(loops[i][0])))
    for i, (pts, where) in enumerate(loops):
        if i == outer:
            continue
        if not point_in_polygon(pts[0], loops[outer][0]):
            raise DeckError(f"{where}: hole loop lies outside the outer loop")
        for j, (other, _) in enumerate(loops):
            if j not in (i, outer) and point_in_polygon(pts[0], other):
                raise DeckError(f"{where}: hole loop lies inside another hole")

    geo_loops, names, base = [], [], 0
    for i, (pts, where) in enumerate(loops):
        n = len(pts)
        area = signed_area(pts)
        wrong = area < 0.0 if i == outer else area > 0.0
        if wrong and not args.orient:
            role = ("the outer loop must run counter-clockwise" if i == outer
                    else "a hole loop must run clockwise")
            raise DeckError(f"{where}: {role}; reverse it or give --orient")
        if wrong:
            sides = [Segment(pts[(k + 1) % n], pts[k]) for k in reversed(range(n))]
            numbers = [base + k + 1 for k in reversed(range(n))]
        else:
            sides = [Segment(pts[k], pts[(k + 1) % n]) for k in range(n)]
            numbers = [base + k + 1 for k in range(n)]
        for side, number in zip(sides, numbers):
            side.index = number
        geo_loops.append(sides)
        names.append([f"loop{i + 1}"] + (["outer"] if i == outer else ["holes"]))
        base += n
    if outer != 0:
        # the outer loop goes first so that 'loop 1 is outer' holds in the deck too
        geo_loops.insert(0, geo_loops.pop(outer))
        names.insert(0, names.pop(outer))
    holes = len(loops) - 1
    return Geometry(geo_loops, names,
                    f"polygon from {os.path.basename(path)}"
                    + (f" with {holes} hole{'s' if holes > 1 else ''}" if holes else ""))


