"""The sides cut into elements: counts from --per-side or --h, lengths graded geometrically
towards corners, the nodes of every loop in order and the side of each element."""

import math
from dataclasses import dataclass, field

from .errors import DeckError


def element_weights(count, at_start, at_end, ratio):
    """Cumulative weights 0 = c0 < ... < c_count = total of the elements of a side."""
    if ratio == 1.0 or count == 1 or not (at_start or at_end):
        return list(range(count + 1))
    if at_start and at_end:
        steps = [min(i, count - 1 - i) for i in range(count)]
    elif at_start:
        steps = list(range(count))
    else:
        steps = [count - 1 - i for i in range(count)]
    cum = [0.0]
    try:
        for s in steps:
            cum.append(cum[-1] + ratio ** s)
    except OverflowError:
        cum.append(math.inf)
    if not math.isfinite(cum[-1]):
        raise DeckError(f"--grade {ratio:g} over {count} elements a side makes the longest "
                        f"element more than 10^308 times the shortest; take a smaller --grade "
                        f"or fewer elements a side")
    return cum


def mark_corners(loop):
    """A side end is a corner unless the boundary turns by no angle there."""
    for k, side in enumerate(loop):
        prev = loop[k - 1]
        tx0, ty0 = prev.tangent_end()
        tx1, ty1 = side.tangent_start()
        cross, dot = tx0 * ty1 - ty0 * tx1, tx0 * tx1 + ty0 * ty1
        corner = dot < 0.0 or abs(cross) > 1e-9
        prev.corner_end = corner
        side.corner_start = corner


@dataclass
class Mesh:
    nodes: list = field(default_factory=list)      # (x, y)
    elements: list = field(default_factory=list)   # (first node, second node, side), 0-based


def discretise(geometry, per_side, h, grade):
    mesh = Mesh()
    for li, loop in enumerate(geometry.loops):
        mark_corners(loop)
        first = len(mesh.nodes)
        starts = []
        for side in loop:
            side.loop = li
            if side.elements is not None:
                count = side.elements
            else:
                count = per_side if h is None else max(1, math.ceil(side.length / h - 1e-9))
            weights = element_weights(count, side.corner_start, side.corner_end, grade)
            for j in range(count):
                mesh.nodes.append(side.node(weights[j], weights[-1]))
                starts.append(side)
        n = len(mesh.nodes) - first
        check_grading(mesh.nodes[first:], li, grade)
        if n < 3:
            raise DeckError(f"loop {li + 1} has only {n} element{'s' if n > 1 else ''}; "
                            f"it needs at least 3")
        for j in range(n):
            mesh.elements.append((first + j, first + (j + 1) % n, starts[j]))
    return mesh


def number_sides(geometry):
    k = 0
    for loop in geometry.loops:
        for side in loop:
            k += 1
            if side.index == 0:
                side.index = k
    return [side for loop in geometry.loops for side in loop]


def check_grading(nodes, loop, grade):
    """Refuse a loop whose grading leaves two nodes in one place: the element lengths, which
    grow by the ratio per element, span more than double precision can hold along a side."""
    for k in range(len(nodes)):
        if nodes[k] == nodes[(k + 1) % len(nodes)] or not all(map(math.isfinite, nodes[k])):
            raise DeckError(f"loop {loop + 1}: --grade {grade:g} shrinks the elements next to "
                            f"a corner below what double precision can place (two nodes at "
                            f"({nodes[k][0]:g}, {nodes[k][1]:g})); take a smaller --grade or "
                            f"fewer elements a side")
