"""A boundary condition as the scripts' --bc options write it, KIND:VALUE, and its values on
elements: `potential:1-x^2`, `flux:nx`, `convection:H,UINF` (q = H (UINF - u), kind 3,
for bem2d --robin). The values are formulas of expression.py, taken at each element's
midpoint, with its outward unit normal (nx, ny) in flux and convection conditions.
"""

from dataclasses import dataclass

import numpy as np

import deck_io
import expression

KINDS = {"potential": deck_io.POTENTIAL, "u": deck_io.POTENTIAL, "flux": deck_io.FLUX,
         "q": deck_io.FLUX, "convection": deck_io.CONVECTION}


class ConditionError(ValueError):
    """A condition that is not KIND:VALUE, or whose formula does not parse."""


@dataclass
class Condition:
    """The kind code and the formula texts (one; for convection h and u_inf) with their
    programs; no texts when the values are to come from elsewhere (make-deck's --exact)."""
    kind: int
    texts: tuple
    programs: tuple

    def label(self):
        return f"{deck_io.KIND_NAMES[self.kind]}:{','.join(self.texts)}"

    def values(self, midpoints, normals):
        """(value, h) at each element: the prescribed value (u_inf for convection) and h
        (NaN for the other kinds)."""
        names = {"x": midpoints[:, 0], "y": midpoints[:, 1], "nx": normals[:, 0],
                 "ny": normals[:, 1]}
        got = [expression.evaluate_everywhere(p, names, len(midpoints)) for p in self.programs]
        if self.kind == deck_io.CONVECTION:
            return got[1], got[0]
        return got[0], np.full(len(midpoints), np.nan)


def parse_condition(text, value_optional=False):
    """The condition of `text` (KIND:VALUE); with value_optional a bare KIND is allowed."""
    kind_text, colon, value = text.partition(":")
    kind = KINDS.get(kind_text.strip().lower())
    if kind is None:
        raise ConditionError(f"the kind must be potential, flux or convection, not "
                             f"{expression.excerpt(kind_text.strip(), 20)!r}")
    if not colon or not value.strip():
        if value_optional and kind != deck_io.CONVECTION:
            return Condition(kind, (), ())
        raise ConditionError("convection takes two values, H,UINF: the film coefficient "
                             "h and the ambient potential u_inf (q = h (u_inf - u))"
                             if kind == deck_io.CONVECTION else
                             f"expected {kind_text.strip()}:VALUE, for example flux:0")
    if kind == deck_io.CONVECTION:
        parts = [p.strip() for p in expression.split_top_level(value)]
        if len(parts) != 2 or not all(parts):
            raise ConditionError("convection takes two values, H,UINF: the film coefficient "
                                 "h and the ambient potential u_inf (q = h (u_inf - u))")
    else:
        parts = [value.strip()]
    variables = ("x", "y") if kind == deck_io.POTENTIAL else ("x", "y", "nx", "ny")
    programs = []
    for part in parts:
        try:
            programs.append(expression.parse(part, variables))
        except expression.ExpressionError as exc:
            where = "" if len(parts) == 1 else ("h: " if not programs else "u_inf: ")
            raise ConditionError(f"{where}{exc}") from None
    return Condition(kind, tuple(parts), tuple(programs))


def element_frames(nodes, ends):
    """Midpoint, outward unit normal and length of each element (nodes N x 2, ends 1-based)."""
    a, b = nodes[ends[:, 0] - 1], nodes[ends[:, 1] - 1]
    d = b - a
    length = np.hypot(d[:, 0], d[:, 1])
    with np.errstate(invalid="ignore", divide="ignore"):
        normal = np.stack([d[:, 1] / length, -d[:, 0] / length], axis=1)
    return 0.5 * (a + b), normal, length


def first_bad_value(condition, value, h):
    """(index, what) of the first element whose values cannot go into a deck, or None."""
    bad = np.flatnonzero(~np.isfinite(value) | (~np.isfinite(h) if condition.kind ==
                                                 deck_io.CONVECTION else False))
    if len(bad):
        i = bad[0]
        if condition.kind == deck_io.CONVECTION and not np.isfinite(h[i]):
            return i, f"h is {h[i]}"
        return i, f"the value is {value[i]}" if condition.kind != deck_io.CONVECTION \
            else f"u_inf is {value[i]}"
    if condition.kind == deck_io.CONVECTION:
        negative = np.flatnonzero(h < 0.0)
        if len(negative):
            i = negative[0]
            return i, f"h is {h[i]:.6g}, and a film coefficient cannot be negative"
    return None
