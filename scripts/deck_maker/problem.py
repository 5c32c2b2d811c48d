"""The deck of a parsed make-deck command line: the boundary cut into elements, each
element's condition and value, the field points inside the region, and the exact values."""

import math
from dataclasses import dataclass

import numpy as np

import boundary_conditions
import deck_io
import field_points
import region
from .conditions import assign_conditions, parse_requests
from .discretise import discretise, number_sides
from .errors import DeckError
from .exact import CUT_DIRECTION, FUNCTIONS, SINGULAR_AT_CENTRE
from .shapes import SHAPES
from .sides import fmt_num


@dataclass
class Problem:
    """The deck, and with --exact the exact u and du/dn at each collocation point and u and
    its gradient at each field point (None without it)."""
    deck: deck_io.Deck
    midpoints: np.ndarray
    exact_u: list = None
    exact_dudn: list = None
    point_u: list = None
    point_gradient: list = None


def lay_field_points(args, nodes, boundary, lengths, notes):
    points = np.zeros((0, 2))
    if args.grid is not None or args.grid_step is not None:
        margin = args.margin if args.margin is not None else float(np.max(lengths))
        what = (f"--grid {args.grid[0]} {args.grid[1]}" if args.grid is not None
                else f"--grid-step {args.grid_step:g}")
        try:
            grid = field_points.grid_over(nodes, what, count=args.grid, step=args.grid_step)
        except field_points.FieldPointError as exc:
            raise DeckError(str(exc)) from None
        points = field_points.keep_inside(boundary, grid, margin)
        if len(points) == 0:
            notes.append(f"note: no grid point lies {fmt_num(margin)} or more inside the "
                         f"boundary")
    probes = np.array(args.point or [], dtype=float).reshape(-1, 2)
    outside = field_points.outside_probes(boundary, probes)
    if len(outside):
        x, y = probes[outside[0]]
        raise DeckError(f"--point {fmt_num(x)} {fmt_num(y)} does not lie inside the region")
    return np.concatenate([points, probes])


def check_exact_centre(exact, centre, boundary):
    x0, y0 = centre
    inside = bool(boundary.contains([centre])[0])
    inside_or_on = inside or float(boundary.distance([centre], 1e-300)[0]) == 0.0
    if exact in SINGULAR_AT_CENTRE and inside_or_on:
        raise DeckError(f"{exact} is singular at its centre ({fmt_num(x0)}, {fmt_num(y0)}), "
                        f"which lies in the region; move it with --exact-centre")
    if exact in CUT_DIRECTION:
        dx, dy = CUT_DIRECTION[exact]
        if inside or boundary.ray_meets(centre, (dx, dy)):
            raise DeckError(f"the cut of {exact}, the ray from ({fmt_num(x0)}, "
                            f"{fmt_num(y0)}) towards ({fmt_num(dx)}, {fmt_num(dy)}), "
                            f"must not enter the region; put --exact-centre at a "
                            f"re-entrant corner whose edges run up and to the right")


def exact_values(exact, centre, midpoints, directions, points):
    """u and du/dn of the exact function at each collocation point (the midpoints; each
    element runs along its direction), u and its gradient at each field point."""
    x0, y0 = centre
    ufn, gfn = FUNCTIONS[exact]

    def evaluate(fn, x, y):
        try:
            value = fn(x - x0, y - y0)
        except (OverflowError, ZeroDivisionError, ValueError):
            value = (math.inf,)
        values = value if isinstance(value, tuple) else (value,)
        if not all(math.isfinite(v) for v in values):
            raise DeckError(f"{exact} cannot be evaluated in double precision at "
                            f"({fmt_num(x)}, {fmt_num(y)})")
        return value

    u, dudn = [], []
    for (x, y), (dx, dy) in zip(midpoints.tolist(), directions.tolist()):
        u.append(evaluate(ufn, x, y))
        gx, gy = evaluate(gfn, x, y)
        # Python's own hypot, as the decks and exact values made so far were written with
        length = math.hypot(dx, dy)
        dudn.append(gx * (dy / length) + gy * (-dx / length))
    return (u, dudn, [evaluate(ufn, x, y) for x, y in points.tolist()],
            [evaluate(gfn, x, y) for x, y in points.tolist()])


def element_values(conditions, side_of, frames, exact_u, exact_dudn):
    """The kind, value and h of each element: from its side's formula, or from --exact."""
    mid, normal, _ = frames
    n = len(side_of)
    kinds, values, h = np.zeros(n), np.zeros(n), np.full(n, np.nan)
    for index, (condition, shown) in conditions.items():
        mine = np.flatnonzero(side_of == index)
        if len(mine) == 0:
            continue
        kinds[mine] = condition.kind
        if not condition.texts:   # from --exact
            source = exact_u if condition.kind == deck_io.POTENTIAL else exact_dudn
            values[mine] = [source[i] for i in mine]
            continue
        value, film = condition.values(mid[mine], normal[mine])
        bad = boundary_conditions.first_bad_value(condition, value, film)
        if bad is not None:
            i = mine[bad[0]]
            raise DeckError(f"{shown}: {bad[1]} at element {i + 1}, midpoint "
                            f"({mid[i, 0]:.6g}, {mid[i, 1]:.6g})")
        values[mine], h[mine] = value, film
    return kinds, values, h


def make_title(args, description, n, m):
    if args.title is not None:
        if len(args.title) > 80:
            raise DeckError(f"--title is {len(args.title)} characters long; at most 80 are "
                            f"read")
        if not all(" " <= ch <= "~" for ch in args.title):
            raise DeckError("--title must be printable ASCII on one line")
        return args.title
    title = (f"{description}: {n} element{'s' if n != 1 else ''}, "
             f"{m} field point{'s' if m != 1 else ''}")
    if args.exact is not None:
        title += f", exact u = {args.exact}"
    return "".join(ch if " " <= ch <= "~" else "?" for ch in title)[:80]


def build_problem(args, notes):
    """The Problem of the parsed arguments; DeckError says what is refused. Notes for the
    console are added to `notes`."""
    geometry = SHAPES[args.shape](args)
    sides = number_sides(geometry)
    mesh = discretise(geometry, args.per_side, args.h, args.grade)
    nodes = np.array(mesh.nodes, dtype=float).reshape(-1, 2)
    if args.exact_midpoints:
        nodes = deck_io.midpoint_exact_nodes(nodes)
    ends = np.array([(a + 1, b + 1) for a, b, _ in mesh.elements], dtype=np.int64)
    side_of = np.array([side.index for _, _, side in mesh.elements])
    frames = boundary_conditions.element_frames(nodes, ends)
    boundary = region.element_region(nodes, ends)
    exact = args.exact
    if args.exact_out and exact is None:
        raise DeckError("--exact-out needs --exact to know the exact solution")
    requests = parse_requests(args.bc or [])
    if args.shape == "plate" and not requests and exact is not None:
        # mixed, from --exact
        requests = parse_requests(["outer=potential", "holes=flux"])
    conditions = assign_conditions(sides, geometry, requests, exact)
    points = lay_field_points(args, nodes, boundary, frames[2], notes)

    problem = Problem(None, frames[0])
    if exact is not None:
        check_exact_centre(exact, tuple(args.exact_centre), boundary)
        problem.exact_u, problem.exact_dudn, problem.point_u, problem.point_gradient = exact_values(
            exact, args.exact_centre, frames[0], nodes[ends[:, 1] - 1] - nodes[ends[:, 0] - 1],
            points)
    kinds, values, h = element_values(conditions, side_of, frames, problem.exact_u,
                                      problem.exact_dudn)
    title = make_title(args, geometry.description, len(ends), len(points))
    problem.deck = deck_io.make_deck(title, nodes, ends, kinds, values, h, points)
    return problem


def exact_text(problem, args):
    deck = problem.deck
    return deck_io.exact_text(deck.title, args.exact, args.exact_centre,
                              [int(k) for k in deck.kinds.tolist()],
                              problem.midpoints.tolist(), problem.exact_u,
                              problem.exact_dudn, deck.points.tolist(), problem.point_u,
                              problem.point_gradient)
