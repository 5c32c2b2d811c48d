#!/usr/bin/python3
"""Heat flow through a ring, solved from NumPy arrays with the bem2d package, for a sweep of the
inner radius: the conductance against the exact 2π/ln(R/r), and the temperature of one ring.

The outer circle (radius 2) is held at u = 0 and the inner one at u = 1; the heat flow is the
integral of the flux over the inner circle. (Radius 2, not 1: a unit circle is the degenerate
scale of the logarithmic kernel, where the solve warns that the fluxes can be wrong by O(1).)
Writes a PNG of two panels.

examples:
  PYTHONPATH=build/python examples/python/annulus_sweep.py -o sweep.png
  examples/python/annulus_sweep.py --elements 64 --radii 0.2,0.5 -o coarse.png
"""

import argparse
import math
import sys

import numpy as np

import bem2d


OUTER_RADIUS = 2.0


def circle(n, radius, clockwise):
    """n nodes on a circle."""
    turn = -1.0 if clockwise else 1.0
    angles = turn * 2.0 * np.pi * np.arange(n) / n
    return radius * np.column_stack([np.cos(angles), np.sin(angles)])


def ring(ratio, n, field_points=None):
    """The ring ratio·R < r < R: the outer loop counter-clockwise at u = 0, the hole clockwise at
    u = 1 (the region lies to the left of every element)."""
    nodes = np.vstack([circle(n, OUTER_RADIUS, False), circle(n, ratio * OUTER_RADIUS, True)])
    k = np.arange(n)
    elements = np.vstack([np.column_stack([k, (k + 1) % n]), n + np.column_stack([k, (k + 1) % n])]) + 1
    kinds = np.ones(2 * n)
    values = np.concatenate([np.zeros(n), np.ones(n)])
    return bem2d.Problem(nodes, elements, kinds, values, field_points, title=f"ring r/R = {ratio:g}")


def heat_flow(solution, n):
    """Q = Σ q·L over the hole: q = ∂u/∂n with n pointing out of the region, into the hot hole,
    so that this is the heat that enters the region there (for a unit conductivity)."""
    ends = solution.problem.nodes[solution.problem.elements - 1]
    lengths = np.hypot(*(ends[:, 1] - ends[:, 0]).T)
    return float(np.sum(solution.flux_on_boundary[n:] * lengths[n:]))


def parse_radii(text):
    try:
        radii = [float(r) for r in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected radii separated by commas, not {text!r}")
    if not radii or not all(0.0 < r < 1.0 for r in radii):
        raise argparse.ArgumentTypeError(f"every ratio must lie between 0 and 1: {text}")
    return sorted(radii)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-o", "--output", required=True, help="the PNG to write")
    parser.add_argument("--elements", type=int, default=128, help="elements on each circle (default 128)")
    parser.add_argument("--radii", type=parse_radii, default=parse_radii("0.05,0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9"),
                        help="ratios r/R of the inner to the outer radius to sweep, between 0 and 1, "
                             "separated by commas")
    args = parser.parse_args()
    if not 8 <= args.elements <= 100000:
        parser.error("--elements must lie between 8 and 100000")

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    n = args.elements
    flows, errors = [], []
    print("   r/R   heat flow   exact 2π/ln(R/r)   relative error")
    for r in args.radii:
        q = heat_flow(ring(r, n).solve(), n)
        exact = 2.0 * math.pi / math.log(1.0 / r)
        flows.append(q)
        errors.append(abs(q - exact) / exact)
        print(f"{r:6.3f} {q:11.5f} {exact:18.5f} {errors[-1]:16.2e}")

    # One ring on a polar grid: the solve once, then its potential at every grid point, up to the
    # outer polygon's sides, which cut inside the circle by R·(1 − cos(π/n)).
    shown = args.radii[len(args.radii) // 2]
    solution = ring(shown, n).solve()
    outer = 0.999 * math.cos(math.pi / n)
    r_grid, t_grid = np.meshgrid(OUTER_RADIUS * np.linspace(shown * 1.001, outer, 60), np.linspace(0, 2 * np.pi, 241))
    x, y = r_grid * np.cos(t_grid), r_grid * np.sin(t_grid)
    u = solution.potential(np.column_stack([x.ravel(), y.ravel()])).reshape(x.shape)

    figure, (left, middle, right) = plt.subplots(1, 3, figsize=(15, 4.6), constrained_layout=True)
    fine = np.linspace(min(args.radii), max(args.radii), 200)
    left.semilogy(fine, 2 * np.pi / np.log(1 / fine), color="0.6", label="exact 2π / ln(R/r)")
    left.semilogy(args.radii, flows, "o", color="C3", label=f"bem2d, {n} elements per circle")
    left.set_xlabel("ratio r/R of the inner to the outer radius")
    left.set_ylabel("heat flow for a unit temperature difference")
    left.set_title("Conductance of a ring")
    left.legend()
    left.grid(alpha=0.3, which="both")
    middle.semilogy(args.radii, errors, "o-", color="C0")
    middle.set_xlabel("ratio r/R of the inner to the outer radius")
    middle.set_ylabel("relative error of the heat flow")
    middle.set_title(f"Error, {n} elements per circle")
    middle.grid(alpha=0.3, which="both")
    contours = right.contourf(x, y, u, levels=np.linspace(0, 1, 11), cmap="inferno")
    for r_circle in (OUTER_RADIUS, shown * OUTER_RADIUS):
        t = np.linspace(0, 2 * np.pi, 400)
        right.plot(r_circle * np.cos(t), r_circle * np.sin(t), color="k", lw=1)
    right.set_aspect("equal")
    right.set_title(f"Temperature u, r/R = {shown:g}")
    figure.colorbar(contours, ax=right, label="u")
    try:
        figure.savefig(args.output, dpi=100)
    except OSError as error:
        sys.exit(f"annulus_sweep: cannot write {args.output}: {error.strerror}")
    print(f"annulus_sweep: wrote {args.output}")


if __name__ == "__main__":
    main()
