"""A finished bem2d run as bem2d-post reads it from its folder: the deck, the solved values,
each element's potential and flux, the loops, the groups file when there is one, and the
field points with their potentials, all checked against one another.
"""

import os
from dataclasses import dataclass

import numpy as np

import deck_io
from side_by_side import side_by_side


class Refusal(Exception):
    """A run folder that bem2d-post cannot turn into files; the text says why."""


@dataclass
class Run:
    """The deck; the solved value, potential and flux of each element; the loops (element
    indices in order); the groups file's groups (None without one); field (M x 3: x, y,
    potential)."""
    deck: deck_io.Deck
    solved: np.ndarray
    potential: np.ndarray
    flux: np.ndarray
    loops: list
    groups: deck_io.Groups
    field: np.ndarray

    @property
    def nodes(self):
        return self.deck.nodes

    @property
    def ends(self):
        return self.deck.ends


def element_loops(ends):
    """The elements of each loop in order, following each element's second node to the
    element that starts there."""
    starting = {a: i for i, a in enumerate(ends[:, 0].tolist())}
    second = ends[:, 1].tolist()
    seen = np.zeros(len(ends), dtype=bool)
    loops = []
    for first in range(len(ends)):
        if seen[first]:
            continue
        loop, i = [], first
        while i is not None and not seen[i]:
            seen[i] = True
            loop.append(i)
            i = starting.get(second[i])
        loops.append(loop)
    return loops


def potential_and_flux(deck, solved):
    """Each element's potential and outward flux: the prescribed one and the solved one;
    for convection the solved potential and h (u_inf - u); NaN for other kind codes."""
    kind, given = deck.kinds, deck.values
    nan = np.full(deck.n, np.nan)
    potential = np.where(kind == deck_io.POTENTIAL, given,
                         np.where((kind == deck_io.FLUX) | (kind == deck_io.CONVECTION),
                                  solved, nan))
    with np.errstate(invalid="ignore", over="ignore"):
        convected = deck.h * (given - solved)
    flux = np.where(kind == deck_io.POTENTIAL, solved,
                    np.where(kind == deck_io.FLUX, given,
                             np.where(kind == deck_io.CONVECTION, convected, nan)))
    return potential, flux


def read_groups_beside(path, deck):
    """The groups file, checked against the deck, or None when there is none."""
    if not os.path.isfile(path):
        return None
    groups = deck_io.read_groups(path)
    name = os.path.basename(path)
    for g in groups.groups:
        if len(g.elements) and (g.elements.min() < 1 or g.elements.max() > deck.n):
            raise Refusal(f"{name} does not match the deck: group {g.name} names element "
                          f"{int(g.elements.max())}, and input.dat has {deck.n} elements")
    return groups


def read_field_if_there(path):
    return deck_io.read_field_potentials(path) if os.path.isfile(path) else None


def read_run(folder):
    def path(name):
        return os.path.join(folder, name)

    if not os.path.isdir(folder):
        raise Refusal("no such folder")
    if not os.path.isfile(path("input.dat")):
        raise Refusal("no input.dat: this is not a bem2d run folder")
    for name in ("output.dat", "xy.plt", "phi_boundary.plt"):
        if not os.path.isfile(path(name)):
            raise Refusal(f"no finished run: {name} is missing (run bem2d in the folder)")
    try:
        if not deck_io.read_report(path("output.dat"), boundary=False).finished:
            raise Refusal("no finished run: output.dat has no timing line (the run stopped "
                          "or is still going)")
        # the deck, the boundary files and the field potentials are read side by side
        domain = path("phi_domain.plt")
        deck, colloc, solved, field = side_by_side([
            (deck_io.read_deck, (path("input.dat"),)),
            (deck_io.read_collocation_points, (path("xy.plt"),)),
            (deck_io.read_boundary_values, (path("phi_boundary.plt"),)),
            (read_field_if_there, (domain,))])
        if deck.n == 0:
            raise Refusal("the deck has no elements: there is nothing to draw")
        if deck.m and field is None:
            raise Refusal("no finished run: phi_domain.plt is missing")
        if not deck.m:
            field = np.zeros((0, 3))
        groups = read_groups_beside(path("input.groups"), deck)
    except deck_io.FormatError as exc:
        raise Refusal(str(exc)) from None
    except OSError as exc:
        raise Refusal(f"cannot read {exc.filename}: {exc.strerror}") from None
    check_run_matches_deck(deck, colloc, solved, field)
    potential, flux = potential_and_flux(deck, solved)
    return Run(deck, solved, potential, flux, element_loops(deck.ends), groups, field)


def check_run_matches_deck(deck, colloc, solved, field):
    n, m = deck.n, deck.m
    if len(colloc) != len(solved):
        raise Refusal(f"xy.plt has {len(colloc)} records and phi_boundary.plt "
                      f"{len(solved)}: the files are of different lengths (of "
                      f"different runs?)")
    if len(colloc) != n:
        raise Refusal(f"the deck does not match the run: input.dat has {n} elements, xy.plt "
                      f"and phi_boundary.plt {len(colloc)} records")
    if m and len(field) != m:
        raise Refusal(f"the deck does not match the run: input.dat has {m} field points, "
                      f"phi_domain.plt {len(field)} records")
    nodes, ends = deck.nodes, deck.ends
    mid = 0.5 * (nodes[ends[:, 0] - 1] + nodes[ends[:, 1] - 1])
    # xy.plt carries 15 significant digits; phi_domain.plt 8
    scale = float(np.max(np.abs(nodes)))
    off = np.flatnonzero(np.abs(colloc - mid).max(axis=1, initial=0.0) > 1e-13 * scale)
    if len(off):
        i = off[0]
        raise Refusal(f"the deck does not match the run: xy.plt record {i + 1} "
                      f"({colloc[i, 0]:.9g}, {colloc[i, 1]:.9g}) is not the midpoint of the "
                      f"deck's element {i + 1} ({mid[i, 0]:.9g}, {mid[i, 1]:.9g})")
    if m:
        points = deck.points
        off = np.flatnonzero(np.abs(field[:, :2] - points).max(axis=1)
                             > 1e-7 * max(scale, float(np.max(np.abs(points)))))
        if len(off):
            k = off[0]
            raise Refusal(f"the deck does not match the run: phi_domain.plt record {k + 1} "
                          f"is at ({field[k, 0]:.8g}, {field[k, 1]:.8g}), the deck's field "
                          f"point {k + 1} at ({points[k, 0]:.8g}, {points[k, 1]:.8g})")
