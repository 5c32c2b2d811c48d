#!/usr/bin/python3
"""The same boundary element method as bem2d, written with NumPy and SciPy, for comparison.

Constant elements on a closed polygon, the closed-form integrals of each element seen from a
point, collocation at the element midpoints, mixed boundary conditions, a dense LU solve with
LAPACK's dgesv, then the potential at the interior field points. It shares no code with bem2d.

    numpy_bem.py DECK [--out FILE] [--json FILE] [--threads K]
        reads DECK (the input.dat layout, one record per line), solves, and writes the boundary
        unknowns and the interior potentials to FILE in shortest round-trip form.
    numpy_bem.py --compare MINE THEIRS [--boundary-plot phi_boundary.plt] [--domain-plot phi_domain.plt]
        compares a solution file of this program with another one in the same layout
        (bem2d_phase_times --solution writes one), and with bem2d's own plot files.

Each pair (point, element) is evaluated as arrays over blocks of elements (the matrix) or of
points (the interior), so every arctangent, logarithm and square root is one NumPy call on a
whole block. G and F are computed once per pair and used for both the right-hand side and the
matrix. With --threads K the blocks are shared among K threads (NumPy releases the interpreter
lock inside its array loops); the contractions then use einsum so that no BLAS call is made from
two threads at once.
"""

import argparse
import json
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from scipy.linalg import lapack

TWO_PI = 6.283185307179586  # the double nearest to 2π
BLOCK_ENTRIES = 1 << 17     # pairs per block: a few arrays of this size stay in the L2 cache


def read_deck(path):
    with open(path) as f:
        lines = f.read().splitlines()
    n, m = (int(float(v)) for v in lines[1].replace(",", " ").split()[:2])

    def table(first, count, columns):
        if count <= 0:
            return np.zeros((0, columns))
        values = " ".join(lines[first:first + count]).replace(",", " ").split()
        return np.array(values, dtype=float).reshape(count, -1)[:, :columns]

    nodes = table(3, n, 3)[:, 1:]
    elements = table(3 + n + 1, n, 5)
    field = table(3 + 2 * n + 2, m, 3)[:, 1:] if m > 0 else np.zeros((0, 2))
    first = elements[:, 1].astype(np.int64) - 1
    second = elements[:, 2].astype(np.int64) - 1
    return nodes, first, second, elements[:, 3].copy(), elements[:, 4].copy(), field


class Boundary:
    """The elements as columns of arrays, shaped (elements, 1) for broadcasting over points."""

    def __init__(self, nodes, first, second):
        x1, y1 = nodes[first, 0], nodes[first, 1]
        x2, y2 = nodes[second, 0], nodes[second, 1]
        self.xm = (x1 + x2) * 0.5
        self.ym = (y1 + y2) * 0.5
        normal_length = np.sqrt((y2 - y1) ** 2 + (x1 - x2) ** 2)
        self.nx = ((y2 - y1) / normal_length)[:, None]
        self.ny = ((x1 - x2) / normal_length)[:, None]
        self.length = np.sqrt((x2 - x1) ** 2 + (y2 - y1) ** 2)[:, None]
        self.x1, self.y1 = x1[:, None], y1[:, None]
        self.x2, self.y2 = x2[:, None], y2[:, None]
        self.count = len(x1)

    def influence(self, rows, px, py):
        """(G, F) of the elements `rows` (a slice) seen from the points (px, py): arrays
        shaped (elements in the slice, points)."""
        nx, ny = self.nx[rows], self.ny[rows]
        dx1 = self.x1[rows] - px
        dy1 = self.y1[rows] - py
        dx2 = self.x2[rows] - px
        dy2 = self.y2[rows] - py
        d = nx * dx1 + ny * dy1
        a = np.abs(d)
        s1 = nx * dy1 - ny * dx1
        s2 = nx * dy2 - ny * dx2
        dtheta = np.arctan2(s2, a)
        dtheta -= np.arctan2(s1, a)
        # r1 and r2 are made in place in the difference arrays, which are not needed again.
        np.multiply(dx1, dx1, out=dx1)
        dx1 += dy1 * dy1
        np.sqrt(dx1, out=dx1)
        np.log(dx1, out=dx1)
        np.multiply(dx2, dx2, out=dx2)
        dx2 += dy2 * dy2
        np.sqrt(dx2, out=dx2)
        np.log(dx2, out=dx2)
        g = s1 * dx1
        g += self.length[rows]
        g -= s2 * dx2
        g -= a * dtheta
        g /= TWO_PI
        # F = −sign(d)·Δθ/2π with sign(0) = +1.
        f = np.where(d < 0.0, dtheta, -dtheta)
        f /= TWO_PI
        return g, f


def blocks(total, per_block):
    return [slice(k, min(k + per_block, total)) for k in range(0, total, per_block)]


def run_blocks(work, parts, threads):
    if threads <= 1:
        return [work(p) for p in parts]
    with ThreadPoolExecutor(threads) as pool:
        return list(pool.map(work, parts))


def solve_boundary(b, kind, value, threads):
    """The matrix (built transposed: row j is element j's column) and the right-hand side,
    then dgesv. Returns the boundary unknowns, the solver's status and the time the
    assembly ended."""
    n = b.count
    at = np.empty((n, n))  # at.T is the column-major matrix
    potential = kind == 1.0
    flux = kind == 2.0
    u_prescribed = np.where(potential, value, 0.0)
    q_prescribed = np.where(flux, value, 0.0)
    rows_per_block = max(1, BLOCK_ENTRIES // max(n, 1))

    def element_block(rows):
        g, f = b.influence(rows, b.xm[None, :], b.ym[None, :])
        own = np.arange(rows.start, rows.stop)
        f[own - rows.start, own] = 0.5  # H: the free term on the own element
        # rhs(i) = Σ_j −H_ij·ū_j (kind 1) + G_ij·q̄_j (kind 2)
        part = np.einsum("e,ep->p", q_prescribed[rows], g) - np.einsum("e,ep->p", u_prescribed[rows], f)
        # column j: −G (kind 1), H (kind 2), zero otherwise
        at[rows] = np.where(potential[rows, None], -g, np.where(flux[rows, None], f, 0.0))
        return part

    rhs = np.zeros(n)
    for part in run_blocks(element_block, blocks(n, rows_per_block), threads):
        rhs += part
    assembled = time.perf_counter()
    _, _, x, info = lapack.dgesv(at.T, rhs, overwrite_a=1, overwrite_b=1)
    return x, info, assembled


def interior(b, kind, value, solved, field, threads):
    """φ(P) = Σ_j G_j(P)·q_j − F_j(P)·u_j at every field point."""
    n, m = b.count, len(field)
    u = np.where(kind == 1.0, value, np.where(kind == 2.0, solved, np.nan))
    q = np.where(kind == 1.0, solved, np.where(kind == 2.0, value, np.nan))
    # An element of another kind keeps the values of the element before it, (0, 0) at first.
    for j in np.flatnonzero(np.isnan(u)):
        u[j], q[j] = (u[j - 1], q[j - 1]) if j > 0 else (0.0, 0.0)
    phi = np.empty(m)
    points_per_block = max(1, BLOCK_ENTRIES // max(n, 1))
    everything = slice(0, n)

    def point_block(points):
        g, f = b.influence(everything, field[points, 0][None, :], field[points, 1][None, :])
        phi[points] = np.einsum("e,ep->p", q, g) - np.einsum("e,ep->p", u, f)

    run_blocks(point_block, blocks(m, points_per_block), threads)
    return phi


def write_solution(path, solved, phi):
    with open(path, "w") as out:
        out.write("# boundary unknowns, one per element\n%d\n" % len(solved))
        out.write("".join(repr(float(v)) + "\n" for v in solved))
        out.write("# interior potentials, one per field point\n%d\n" % len(phi))
        out.write("".join(repr(float(v)) + "\n" for v in phi))


def read_solution(path):
    with open(path) as f:
        lines = [line for line in f.read().splitlines() if not line.startswith("#")]
    n = int(lines[0])
    m = int(lines[n + 1])
    return np.array(lines[1:n + 1], dtype=float), np.array(lines[n + 2:n + 2 + m], dtype=float)


def blas_in_use():
    try:
        from threadpoolctl import threadpool_info
        return [{k: i.get(k) for k in ("internal_api", "version", "threading_layer", "architecture",
                                       "num_threads", "filepath")} for i in threadpool_info()]
    except ImportError:
        return "threadpoolctl is not installed; see numpy.show_config()"


def solve_deck(args):
    times = {}
    t0 = time.perf_counter()
    nodes, first, second, kind, value, field = read_deck(args.deck)
    b = Boundary(nodes, first, second)
    t1 = time.perf_counter()
    times["read deck + geometry"] = t1 - t0
    solved, info, assembled = solve_boundary(b, kind, value, args.threads)
    t2 = time.perf_counter()
    times["influence, rhs and matrix"] = assembled - t1
    times["dgesv"] = t2 - assembled
    phi = interior(b, kind, value, solved, field, args.threads)
    t3 = time.perf_counter()
    times["interior potentials"] = t3 - t2
    if args.out:
        write_solution(args.out, solved, phi)
    t4 = time.perf_counter()
    times["write solution"] = t4 - t3
    times["total"] = t4 - t0
    report = {"n": int(b.count), "m": int(len(field)), "dgesv_info": int(info), "threads": args.threads,
              "seconds": times, "numpy": np.__version__, "blas": blas_in_use()}
    if args.json:
        with open(args.json, "w") as out:
            json.dump(report, out, indent=2)
    for name, seconds in times.items():
        print("%-36s %9.4f s" % (name, seconds))
    print("dgesv status %d; BLAS: %s" % (info, json.dumps(report["blas"])))


def difference(mine, theirs):
    scale = np.maximum(1.0, np.abs(theirs))
    return float(np.max(np.abs(mine - theirs) / scale)) if len(mine) else 0.0


def read_boundary_plot(path):
    with open(path) as f:
        return np.array([line.split()[1] for line in f if line.strip()], dtype=float)


def read_domain_plot(path):
    # 55-character records: x, y and the potential in 18-column exponent fields, where a
    # three-digit exponent stands in place of the letter E.
    values = []
    with open(path) as f:
        for line in f:
            field = line.rstrip("\r\n")[37:55].strip()
            mantissa_end = max(field.rfind("+"), field.rfind("-"))
            if "E" not in field.upper() and mantissa_end > 0:
                field = field[:mantissa_end] + "E" + field[mantissa_end:]
            values.append(float(field.replace("D", "E")))
    return np.array(values)


def compare(args):
    mine_x, mine_phi = read_solution(args.compare[0])
    theirs_x, theirs_phi = read_solution(args.compare[1])
    result = {"boundary_max_rel_diff": difference(mine_x, theirs_x),
              "interior_max_rel_diff": difference(mine_phi, theirs_phi)}
    if args.boundary_plot:
        result["boundary_plot_max_rel_diff"] = difference(mine_x, read_boundary_plot(args.boundary_plot))
    if args.domain_plot:
        result["domain_plot_max_rel_diff"] = difference(mine_phi, read_domain_plot(args.domain_plot))
    print(json.dumps(result))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("deck", nargs="?")
    parser.add_argument("--out")
    parser.add_argument("--json")
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--compare", nargs=2, metavar=("MINE", "THEIRS"))
    parser.add_argument("--boundary-plot")
    parser.add_argument("--domain-plot")
    args = parser.parse_args()
    if args.compare:
        compare(args)
    elif args.deck:
        solve_deck(args)
    else:
        parser.error("give a deck, or --compare")


if __name__ == "__main__":
    sys.exit(main())
