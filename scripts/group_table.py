"""The answers per boundary part: for each group of the groups file, each loop and the whole
boundary, the number of elements, the length, the net outward flux (the sum of q L: the heat
flow out through a part, or minus the charge on a conductor), and the length-weighted mean,
the smallest and the largest potential, with the kinds of condition present.
"""

import csv
import io
from dataclasses import dataclass

import numpy as np

import deck_io

COLUMNS = ["name", "elements", "length", "net_flux", "mean_potential", "min_potential",
           "max_potential", "kinds"]


@dataclass
class Row:
    name: str
    elements: int
    length: float
    net_flux: float
    mean_potential: float
    min_potential: float
    max_potential: float
    kinds: str


def summary_row(name, members, lengths, potential, flux, kinds):
    """The row of the elements `members` (0-based indices)."""
    L, u = lengths[members], potential[members]
    present = sorted(set(kinds[members].tolist()))
    names = " ".join(deck_io.KIND_NAMES.get(k, f"kind {k:g}") for k in present)
    with np.errstate(invalid="ignore"):
        return Row(name, len(members), float(np.sum(L)), float(np.sum(flux[members] * L)),
                   float(np.sum(u * L) / np.sum(L)) if len(members) else float("nan"),
                   float(np.min(u)) if len(members) else float("nan"),
                   float(np.max(u)) if len(members) else float("nan"), names)


def group_rows(run):
    """A row per group (in the groups file's order), per loop (`loop K`), and `all`."""
    lengths = run.deck.element_lengths()
    args = (lengths, run.potential, run.flux, run.deck.kinds)
    rows = [summary_row(g.name, g.elements - 1, *args) for g in run.groups.groups]
    rows += [summary_row(f"loop {k}", np.array(loop), *args)
             for k, loop in enumerate(run.loops, 1)]
    rows.append(summary_row("all", np.arange(run.deck.n), *args))
    return rows


def element_groups(run):
    """The group index (into the groups file's list) of each element, the first that holds
    it, and -1 for an element in no group."""
    index = np.full(run.deck.n, -1, dtype=np.int32)
    for k in reversed(range(len(run.groups.groups))):
        index[run.groups.groups[k].elements - 1] = k
    return index


def csv_text(rows):
    """The table as CSV, the reals to 15 significant digits (as bem2d writes its own)."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(COLUMNS)
    for r in rows:
        writer.writerow([r.name, r.elements] + [f"{v:.15g}" for v in
                        (r.length, r.net_flux, r.mean_potential, r.min_potential,
                         r.max_potential)] + [r.kinds])
    return out.getvalue()


def printed_table(rows):
    """The rows as an aligned table for the console, six digits a value."""
    cells = [COLUMNS] + [[r.name, str(r.elements)] + [f"{v:.6g}" for v in
                         (r.length, r.net_flux, r.mean_potential, r.min_potential,
                          r.max_potential)] + [r.kinds] for r in rows]
    widths = [max(len(row[c]) for row in cells) for c in range(len(COLUMNS))]
    lines = []
    for row in cells:
        lines.append("  ".join(cell.ljust(w) if c in (0, len(COLUMNS) - 1) else cell.rjust(w)
                               for c, (cell, w) in enumerate(zip(row, widths))).rstrip())
    return "\n".join(lines) + "\n"
