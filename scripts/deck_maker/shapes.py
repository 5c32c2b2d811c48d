"""The standard shapes of make-deck, each a function of the parsed options that returns the
Geometry: its loops of sides, their names and a description for the title."""

from .errors import DeckError
from .sides import Geometry, cos_sin_turn, fmt_num, full_ellipse, polygon_sides
from .vertex_file import build_file


def build_rectangle(args):
    x0, y0 = args.origin
    w, h = args.width, args.height
    corners = [(x0, y0), (x0 + w, y0), (x0 + w, y0 + h), (x0, y0 + h)]
    sides = polygon_sides(corners, [["bottom"], ["right"], ["top"], ["left"]])
    return Geometry([sides], [["outer"]],
                    f"rectangle {fmt_num(w)} x {fmt_num(h)}")


def build_polygon(args):
    n, r = args.sides, args.radius
    cx, cy = args.centre
    start = args.rotation / 360.0
    vertices = []
    for k in range(n):
        c, s = cos_sin_turn(start + k / n)
        vertices.append((cx + r * c, cy + r * s))
    return Geometry([polygon_sides(vertices)], [["outer"]],
                    f"regular {n}-gon r={fmt_num(r)}")


def build_disk(args):
    sides = full_ellipse(tuple(args.centre), args.radius, args.radius, args.arcs, False,
                         ["circle"])
    return Geometry([sides], [["outer"]], f"disk r={fmt_num(args.radius)}")


def build_ellipse(args):
    a, b = args.semi_axes
    sides = full_ellipse(tuple(args.centre), a, b, args.arcs, False, ["ellipse"])
    return Geometry([sides], [["outer"]], f"ellipse {fmt_num(a)} x {fmt_num(b)}")


def build_l_shape(args):
    x0, y0 = args.origin
    w, h = args.width, args.height
    cx, cy = args.cut if args.cut is not None else (w / 2.0, h / 2.0)
    if not (0.0 < cx < w and 0.0 < cy < h):
        raise DeckError(f"--cut {fmt_num(cx)} {fmt_num(cy)} must lie strictly inside "
                        f"the {fmt_num(w)} x {fmt_num(h)} bounding rectangle")
    corners = [(x0, y0), (x0 + w, y0), (x0 + w, y0 + cy), (x0 + cx, y0 + cy),
               (x0 + cx, y0 + h), (x0, y0 + h)]
    names = [["bottom"], ["right"], ["notch-bottom"], ["notch-left"], ["top"], ["left"]]
    return Geometry([polygon_sides(corners, names)], [["outer"]],
                    f"L-shape {fmt_num(w)} x {fmt_num(h)} cut at "
                    f"({fmt_num(x0 + cx)}, {fmt_num(y0 + cy)})")


def build_annulus(args):
    ro, ri = args.outer_radius, args.inner_radius
    if ri >= ro:
        raise DeckError(f"--inner-radius {fmt_num(ri)} must be less than "
                        f"--outer-radius {fmt_num(ro)}")
    centre = tuple(args.centre)
    outer = full_ellipse(centre, ro, ro, args.arcs, False, [])
    inner = full_ellipse(centre, ri, ri, args.arcs, True, [])
    return Geometry([outer, inner], [["outer"], ["inner"]],
                    f"annulus r={fmt_num(ri)}..{fmt_num(ro)}")


def build_plate(args):
    k, cell = args.holes, args.cell
    radius = args.hole_radius if args.hole_radius is not None else 0.3 * cell
    if not radius < 0.5 * cell:
        raise DeckError(f"--hole-radius {fmt_num(radius)} must be less than half of "
                        f"--cell {fmt_num(cell)}, or the holes touch")
    x0, y0 = args.origin
    w = k * cell
    corners = [(x0, y0), (x0 + w, y0), (x0 + w, y0 + w), (x0, y0 + w)]
    loops = [polygon_sides(corners, [["bottom"], ["right"], ["top"], ["left"]])]
    names = [["outer"]]
    # Holes row by row from the lower left, each one side of --per-hole elements.
    for row in range(k):
        for col in range(k):
            centre = (x0 + (col + 0.5) * cell, y0 + (row + 0.5) * cell)
            hole = full_ellipse(centre, radius, radius, 1, True, [f"hole{row * k + col + 1}"])
            hole[0].elements = args.per_hole
            loops.append(hole)
            names.append(["holes"])
    return Geometry(loops, names,
                    f"plate {fmt_num(w)} x {fmt_num(w)} with {k} x {k} holes "
                    f"r={fmt_num(radius)}")


SHAPES = {
    "rectangle": build_rectangle,
    "polygon": build_polygon,
    "disk": build_disk,
    "ellipse": build_ellipse,
    "l-shape": build_l_shape,
    "annulus": build_annulus,
    "plate": build_plate,
    "file": build_file,
}
