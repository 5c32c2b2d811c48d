"""make-deck's command line: the options common to every shape, then each shape's own."""

import argparse
import re
import sys
import textwrap

from argument_types import finite_float, non_negative_float, number, positive_float, positive_int
from .exact import FUNCTIONS

PROG = "make-deck"

MAIN_DESCRIPTION = """\
Write a bem2d problem deck (input.dat format) to standard output or to -o FILE.

The boundary is made of sides; each side is cut into constant elements
(--per-side K, or --h H for a target element length), optionally graded
geometrically towards corners (--grade RATIO).  Every element gets a boundary
condition from --bc, and interior field points come from --grid, --grid-step
or --point.  The outer loop runs counter-clockwise and holes clockwise, so the
region lies to the left of every element.  Output is deterministic; reals are
written in shortest round-trip form so that bem2d reads back exactly the
intended doubles.

Run 'make-deck SHAPE --help' for the options of one shape."""

COMMON_EPILOG = """\
sides:
  Sides are numbered 1, 2, ... in the order listed for the shape (for the
  file shape: edge k runs from vertex k to vertex k+1 of the file, counting
  through all loops).  A side selector is a comma-separated list of
  side numbers (3), ranges (2-5), side or loop names (left, outer, inner)
  or 'all'.  Loop 1 (the outer loop) is also called 'outer'.

boundary conditions (--bc SIDES=CONDITION, repeatable, later ones win):
  potential:VALUE   the potential u is prescribed (kind 1) with VALUE
  flux:VALUE        the outward normal derivative du/dn is prescribed (kind 2)
  convection:H,UINF q = H (UINF - u) (kind 3, for bem2d --robin)
  potential         u of the --exact function at each collocation point
  flux              du/dn of the --exact function at each collocation point,
                    along the element's outward normal (dy, -dx)/L
  (u and q are accepted for potential and flux.)  VALUE, H and UINF are
  numbers or formulas in x and y (and nx, ny, the outward unit normal, in
  flux and convection), taken at each element's midpoint, read as msh2deck
  reads them: + - * / ^, parentheses, pi, e, sin cos tan asin acos atan
  atan2 sinh cosh tanh exp log ln sqrt abs hypot min max.  With --exact,
  sides that no --bc names get 'potential'; without it every side needs a
  --bc.

exact functions (--exact NAME), in coordinates relative to --exact-centre:
  x, y, x2-y2 (x^2 - y^2), xy, x3-3xy2 (x^3 - 3 x y^2),
  exp-cos (e^x cos y), exp-sin (e^x sin y),
  log-r (ln r; the centre must lie outside the region, e.g. in a hole),
  dipole (x / r^2; same restriction),
  corner (r^(2/3) sin(2 phi / 3), phi counter-clockwise from the upward
    direction: the singular solution at the re-entrant corner of the l-shape,
    zero on its two notch edges; put --exact-centre at that corner).

field points:
  --grid NX NY lays NX x NY cell-centred points over the bounding box of the
  boundary; --grid-step S lays points S apart, centred on the bounding box.
  Only points inside the region and at least --margin D from every element
  are kept (default D: the largest element length).  --point X Y adds one
  point (it must lie inside the region); grid points come first.

exact values file (--exact-out FILE, needs --exact), one record per line,
fields separated by blanks, reals in shortest round-trip form:
  # ...                               comment lines
  function NAME X0 Y0                 the exact function and its centre
  counts N M                          elements and field points of the deck
  element I KIND X Y U DUDN UNKNOWN   one per element, in deck order: the
                                      collocation point (X, Y) (the element
                                      midpoint), the exact u and du/dn there,
                                      and UNKNOWN, the value bem2d solves for
                                      (DUDN when KIND is 1, U when KIND is 2)
  point K X Y U DUDX DUDY             one per field point, in deck order: u
                                      and its gradient there
  The exact values are those of the function even where a --bc prescribes a
  constant instead.

note: a pure potential problem on a boundary of logarithmic capacity 1 (a
circle of radius 1, for one) makes the constant-element system singular or
nearly so; scale the region (a disk of radius 2, say) to avoid it."""

EXAMPLES = """\
examples:
  make-deck rectangle --width 1 --height 1 --per-side 8 \\
      --bc left=potential:0 --bc right=potential:1 \\
      --bc bottom,top=flux:0 --exact x --grid 3 3 -o input.dat
  make-deck disk --radius 2 --per-side 64 --exact x2-y2 --grid-step 0.5
  make-deck l-shape --per-side 8 --grade 1.2 --exact xy \\
      --bc all=potential --bc right,notch-bottom,notch-left=flux --grid 8 8
  make-deck annulus --outer-radius 2 --inner-radius 1 --h 0.2 --exact log-r \\
      --bc outer=potential --bc inner=flux --grid-step 0.25 --exact-out exact.dat
  make-deck file plate.xy --orient --h 0.1 --bc all=flux:0 --bc 1=potential:0 \\
      --bc 3=potential:1"""


class Parser(argparse.ArgumentParser):
    """Argument parser whose errors are one line on stderr and exit status 2.

    A negative number in exponent form (-9.5e-06) is taken as a value, not as an option:
    the stock rule only knows plain forms such as -1 and -0.5."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._negative_number_matcher = re.compile(r"^-(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$")

    def error(self, message):
        sys.stderr.write(f"{self.prog}: error: {message}\n")
        sys.exit(2)


# ----------------------------------------------------------------------------
# Argument types


grade_ratio = number(least=1.0, what="at least 1 (1 = uniform)")
min_three_int = number(int, least=3)


def add_common_options(common):
    out = common.add_argument_group("output")
    out.add_argument("-o", "--output", metavar="FILE",
                     help="write the deck to FILE instead of standard output")
    out.add_argument("--title", metavar="TEXT",
                     help="title record (at most 80 characters; default describes the "
                          "problem)")
    out.add_argument("--exact-out", metavar="FILE",
                     help="write the exact values at the collocation and field points "
                          "to FILE (format below; needs --exact)")
    mesh = common.add_argument_group("elements")
    size = mesh.add_mutually_exclusive_group()
    size.add_argument("--per-side", type=positive_int, metavar="K", default=8,
                      help="elements on every side (default 8)")
    size.add_argument("--h", type=positive_float, metavar="H",
                      help="target element length: each side gets ceil(length/H) "
                           "elements")
    mesh.add_argument("--grade", type=grade_ratio, metavar="RATIO", default=1.0,
                      help="geometric grading towards corners: element lengths grow "
                           "by RATIO per element away from a corner (default 1, uniform)")
    mesh.add_argument("--exact-midpoints", action="store_true",
                      help="move every node by at most one unit in the last place so "
                           "that each element's midpoint, its collocation point, is "
                           "exact in double precision (bem2d now takes every collocation "
                           "point at its exact midpoint itself: kept for old decks and "
                           "comparisons)")
    bcs = common.add_argument_group("boundary conditions")
    bcs.add_argument("--bc", action="append", metavar="SIDES=CONDITION",
                     help="boundary condition on the selected sides (see below)")
    bcs.add_argument("--exact", choices=sorted(FUNCTIONS), metavar="NAME",
                     help="exact harmonic function that supplies the prescribed values: "
                          + ", ".join(FUNCTIONS))
    bcs.add_argument("--exact-centre", type=finite_float, nargs=2, metavar=("X0", "Y0"),
                     default=[0.0, 0.0],
                     help="the exact function is taken at (x - X0, y - Y0) (default 0 0)")
    pts = common.add_argument_group("field points")
    grid = pts.add_mutually_exclusive_group()
    grid.add_argument("--grid", type=positive_int, nargs=2, metavar=("NX", "NY"),
                      help="NX x NY cell-centred grid over the bounding box")
    grid.add_argument("--grid-step", type=positive_float, metavar="S",
                      help="grid with spacing S centred on the bounding box")
    pts.add_argument("--margin", type=non_negative_float, metavar="D",
                     help="keep grid points at least D from every element "
                          "(default: the largest element length)")
    pts.add_argument("--point", type=finite_float, nargs=2, action="append",
                     metavar=("X", "Y"), help="add a field point (repeatable)")


def make_parser():
    parser = Parser(prog=PROG, description=MAIN_DESCRIPTION, epilog=EXAMPLES,
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="shape", metavar="SHAPE", required=True,
                                title="shapes")

    def shape(name, help_text, sides_text):
        sides = "\n\n".join(textwrap.fill(part, 78, break_on_hyphens=False) for part in
                             f"sides: {sides_text}".split("\n"))
        p = sub.add_parser(name, help=help_text, description=f"{help_text}\n\n{sides}",
                           epilog=COMMON_EPILOG + "\n\n" + EXAMPLES,
                           formatter_class=argparse.RawDescriptionHelpFormatter)
        add_common_options(p)
        group = p.add_argument_group("shape")
        return group

    p = shape("rectangle", "rectangle with its lower left corner at --origin",
              "1 bottom, 2 right, 3 top, 4 left")
    p.add_argument("--width", type=positive_float, metavar="W", default=1.0,
                   help="(default 1)")
    p.add_argument("--height", type=positive_float, metavar="H", default=1.0,
                   help="(default 1)")
    p.add_argument("--origin", type=finite_float, nargs=2, metavar=("X", "Y"),
                   default=[0.0, 0.0], help="lower left corner (default 0 0)")

    p = shape("polygon", "regular polygon inscribed in a circle",
              "1..n, side k from vertex k to vertex k+1, vertex 1 at angle --rotation")
    p.add_argument("--sides", type=min_three_int, required=True, metavar="N",
                   help="number of sides (at least 3)")
    p.add_argument("--radius", type=positive_float, metavar="R", default=1.0,
                   help="circumradius (default 1)")
    p.add_argument("--centre", type=finite_float, nargs=2, metavar=("X", "Y"),
                   default=[0.0, 0.0], help="(default 0 0)")
    p.add_argument("--rotation", type=finite_float, default=0.0, metavar="DEGREES",
                   help="angle of vertex 1 (default 0)")

    for name, text, curve in (("disk", "disk: nodes on a circle", "circle"),
                              ("ellipse", "ellipse: nodes on it, spaced by arc length",
                               "ellipse")):
        p = shape(name, text,
                  f"the {curve} is one side (named '{curve}'), or --arcs A equal arcs 1..A "
                  f"counter-clockwise from angle 0; --per-side counts elements per arc")
        if name == "disk":
            p.add_argument("--radius", type=positive_float, metavar="R", default=1.0,
                           help="(default 1)")
        else:
            p.add_argument("--semi-axes", type=positive_float, nargs=2, metavar=("A", "B"),
                           default=[2.0, 1.0], help="semi-axes along x and y (default 2 1)")
        p.add_argument("--centre", type=finite_float, nargs=2, metavar=("X", "Y"),
                       default=[0.0, 0.0], help="(default 0 0)")
        p.add_argument("--arcs", type=positive_int, default=1, metavar="A",
                       help="split the boundary into A sides (default 1)")

    p = shape("l-shape", "L-shaped region: a rectangle with its upper right part cut "
                         "away",
              "1 bottom, 2 right, 3 notch-bottom, 4 notch-left, 5 top, 6 left; "
              "the re-entrant corner is between sides 3 and 4")
    p.add_argument("--width", type=positive_float, metavar="W", default=2.0,
                   help="(default 2)")
    p.add_argument("--height", type=positive_float, metavar="H", default=2.0,
                   help="(default 2)")
    p.add_argument("--cut", type=positive_float, nargs=2, metavar=("CX", "CY"),
                   help="re-entrant corner relative to --origin (default: the centre)")
    p.add_argument("--origin", type=finite_float, nargs=2, metavar=("X", "Y"),
                   default=[0.0, 0.0], help="lower left corner (default 0 0)")

    p = shape("annulus", "annulus: outer circle counter-clockwise, inner circle "
                         "clockwise",
              "outer circle 1..A (named 'outer'), inner circle A+1..2A (named "
              "'inner'), A = --arcs; --per-side counts elements per arc")
    p.add_argument("--outer-radius", type=positive_float, metavar="R", default=2.0,
                   help="(default 2)")
    p.add_argument("--inner-radius", type=positive_float, metavar="R", default=1.0,
                   help="(default 1)")
    p.add_argument("--centre", type=finite_float, nargs=2, metavar=("X", "Y"),
                   default=[0.0, 0.0], help="(default 0 0)")
    p.add_argument("--arcs", type=positive_int, default=1, metavar="A",
                   help="split each circle into A sides (default 1)")

    p = shape("plate", "square plate with a K x K array of circular holes, one at the "
                       "centre of each cell",
              "1 bottom, 2 right, 3 top, 4 left (named 'outer'), then one side per hole "
              "row by row from the lower left (named 'holes' together, 'hole1', "
              "'hole2', ... apart); --per-side counts the elements of each outer side, "
              "--per-hole those of each hole. With --exact and no --bc the potential is "
              "prescribed outside and the flux on the holes")
    p.add_argument("--holes", type=positive_int, required=True, metavar="K",
                   help="K x K holes")
    p.add_argument("--per-hole", type=min_three_int, metavar="M", default=16,
                   help="elements per hole (default 16)")
    p.add_argument("--cell", type=positive_float, metavar="C", default=1.0,
                   help="side of the square cell of each hole; the plate is K*C wide "
                        "(default 1)")
    p.add_argument("--hole-radius", type=positive_float, metavar="R",
                   help="(default 0.3*C)")
    p.add_argument("--origin", type=finite_float, nargs=2, metavar=("X", "Y"),
                   default=[0.0, 0.0], help="lower left corner (default 0 0)")

    p = shape("file", "polygon loops read from a vertex file",
              "edge k runs from vertex k to vertex k+1 (the last vertex of a loop to "
              "its first), counting through all loops in file order; loops are named "
              "loop1, loop2, ..., the largest 'outer' and the others 'holes'.\n"
              "vertex file: one vertex 'x y' (or 'x, y') a line, a blank line between "
              "loops, '#' starts a comment; the outer loop counter-clockwise, holes "
              "clockwise, unless --orient is given")
    p.add_argument("vertex_file", metavar="VERTEX_FILE")
    p.add_argument("--orient", action="store_true",
                   help="reverse loops as needed: the outer loop (largest area) "
                        "counter-clockwise, holes clockwise; side numbers stay those "
                        "of the file")
    return parser


