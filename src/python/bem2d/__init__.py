"""bem2d from Python: the two-dimensional potential (Laplace) solver on NumPy arrays.

    import numpy as np
    import bem2d

    problem = bem2d.Problem(nodes, elements, kinds, values, field_points)
    solution = problem.solve()
    solution.boundary_values      # as phi_boundary.plt: the unknown of every element
    solution.potential(points)    # the potential anywhere in the region, without a second solve
    solution.gradient(points)     # and its gradient

The phases are the program's own (the compiled core of bem2d), so a solve gives bem2d's results
to the last bit on the same deck with the same number of threads. Bad input raises bem2d.Error
with the program's message; the program's warnings come as warnings of category BemWarning.
"""

import os as _os
import warnings as _warnings


class BemWarning(UserWarning):
    """A warning of bem2d (the text of a line "bem2d: warning: ..." of the program)."""


def _set_thread_environment():
    # libgomp and OpenBLAS read their thread settings once, as they load: the launcher's choice
    # (idle threads sleep; under an address-space limit only the threads that fit) is set
    # before the solver's extension loads them. Where they were loaded before (NumPy loads
    # OpenBLAS and libgomp), they keep what they read then.
    from . import _environment

    chosen = _environment.choose_thread_environment()
    for text in chosen["warnings"]:
        _warnings.warn(text, BemWarning, stacklevel=3)
    if chosen["error"]:
        raise ImportError("bem2d: " + chosen["error"])
    if chosen["already_loaded"] and any(name != "OMP_WAIT_POLICY" for name, _ in chosen["settings"]):
        _warnings.warn("the parallel run time was loaded before bem2d, with more threads than fit under the "
                       "address-space limit (ulimit -v): import bem2d before numpy, or set OMP_NUM_THREADS",
                       BemWarning, stacklevel=3)
    for name, value in chosen["settings"]:
        _os.environ[name] = value


_set_thread_environment()

import numpy as _np  # noqa: E402  (after the thread environment: NumPy loads OpenBLAS)

from . import _bem2d  # noqa: E402

Error = _bem2d.Error
Error.__module__ = __name__
Error.__doc__ = "Bad input, or a failure that stops a run of bem2d: the program's message."

__all__ = ["Problem", "Solution", "read_deck", "Error", "BemWarning"]

_TITLE_LENGTH = 80  # a deck's title record keeps its first 80 characters
_INT32_MAX = 2**31 - 1


def _real_array(name, value):
    array = _np.asarray(value)
    if not (_np.issubdtype(array.dtype, _np.floating) or _np.issubdtype(array.dtype, _np.integer)):
        raise Error(f"{name} must be real numbers, not {array.dtype}")
    return array


def _rows(name, array, count):
    if len(array) > _INT32_MAX:
        raise Error(f"{name} has {len(array)} rows; a problem has at most {_INT32_MAX}")
    if count is not None and len(array) != count:
        raise Error(f"{name} must have one row per node ({count} nodes), not {len(array)}")


def _first_not_finite(array):
    bad = ~_np.isfinite(array)
    return int(_np.argmax(bad.any(axis=1) if bad.ndim == 2 else bad)) if bad.any() else None


def _points(name, value, what):
    """An M × 2 array of finite (x, y), as float64 laid out row by row (no copy when it is so)."""
    array = _real_array(name, value)
    if array.size == 0 and array.ndim <= 2:
        array = array.reshape(0, 2)
    if array.ndim != 2 or array.shape[1] != 2:
        raise Error(f"{name} must be an array of rows (x, y), of shape (M, 2), not {array.shape}")
    _rows(name, array, None)
    array = _np.ascontiguousarray(array, dtype=_np.float64)
    bad = _first_not_finite(array)
    if bad is not None:
        raise Error(f"{what} {bad + 1} is not a finite point: ({array[bad, 0]}, {array[bad, 1]})")
    return array


def _elements(value, n):
    array = _np.asarray(value)
    if not _np.issubdtype(array.dtype, _np.integer):
        raise Error(f"elements must be integers (1-based node numbers), not {array.dtype}")
    if array.size == 0 and array.ndim <= 2:
        array = array.reshape(0, 2)
    if array.ndim != 2 or array.shape[1] != 2:
        raise Error(f"elements must be an array of rows (first node, second node), of shape (N, 2), "
                    f"not {array.shape}")
    _rows("elements", array, n)
    outside = (array < 1) | (array > n)
    if outside.any():
        j, end = _np.argwhere(outside)[0]
        raise Error(f"element {j + 1} refers to node {array[j, end]}, but the problem has {n} "
                    f"node{'' if n == 1 else 's'}")
    return _np.ascontiguousarray(array, dtype=_np.int32)


def _column(name, value, n):
    """N finite reals as float64, in any stride (no copy when they are float64)."""
    array = _real_array(name, value)
    if array.ndim != 1:
        raise Error(f"{name} must be an array of one value per element, of shape (N,), not {array.shape}")
    if len(array) != n:
        raise Error(f"{name} must have one value per element ({n} elements), not {len(array)}")
    array = _np.asarray(array, dtype=_np.float64)
    bad = _first_not_finite(array)
    if bad is not None:
        raise Error(f"{name} of element {bad + 1} is not finite: {array[bad]}")
    return array


def _flag(name, value):
    if not isinstance(value, (bool, _np.bool_)):
        raise Error(f"{name} must be True or False, not {value!r}")
    return bool(value)


def _transfer(value, kinds, n):
    """The transfer coefficients, where the problem has convection elements (kind 3)."""
    convection = kinds == 3
    if value is None:
        if convection.any():
            j = int(_np.argmax(convection))
            raise Error(f"element {j + 1} has kind 3, a convection condition, but no transfer coefficient: "
                        "give transfer, the coefficient h of every element")
        return None
    array = _column("transfer", value, n)
    negative = convection & (array < 0)
    if negative.any():
        j = int(_np.argmax(negative))
        raise Error(f"the transfer coefficient of element {j + 1} is {array[j]}: it must be 0 or more")
    return array


def _title(title):
    if not isinstance(title, str):
        raise Error(f"the title must be a str, not {type(title).__name__}")
    if "\n" in title or "\r" in title:
        raise Error("the title must be one line")
    length = len(title.encode("utf-8", "surrogateescape"))
    if length > _TITLE_LENGTH:
        raise Error(f"the title is {length} characters long; a deck keeps {_TITLE_LENGTH}")
    return title


def _tolerance(name, value, fast):
    if value is None:
        return 0.0
    if not fast:
        raise Error(f"{name} goes with fast=True")
    if isinstance(value, bool) or not isinstance(value, (int, float, _np.integer, _np.floating)) \
            or not 0.0 < float(value) < 1.0:
        raise Error(f"{name} takes a number between 0 and 1, not {value!r}")
    return float(value)


def _threads(value):
    if value is None:
        return 0
    if isinstance(value, bool) or not isinstance(value, (int, _np.integer)) or value < 1 or value > _INT32_MAX:
        raise Error(f"threads must be a whole number of at least 1, not {value!r}")
    return int(value)


def _read_only(array):
    array.flags.writeable = False
    return array


def _issue(warnings):
    for text in warnings:
        _warnings.warn(text, BemWarning, stacklevel=3)


class Problem:
    """A boundary problem: N nodes and N elements, each with its condition, and M field points.

    nodes         N × 2 reals: node i (1-based in elements) at (x, y)
    elements      N × 2 integers: the first and second node of each element, 1-based, as in a
                  deck; the region lies to the left of every element
    kinds         N: 1 where the potential is prescribed, 2 where the outward flux is, 3 for
                  convection, q = h·(u∞ − u) (bem2d --robin), with u∞ its value and h its transfer
    values        N: the prescribed value of each element (u∞ for kind 3)
    field_points  M × 2 reals (None: none), where solve() evaluates the potential
    transfer      N reals ≥ 0 (None: no kind 3): the transfer coefficient h of each kind-3
                  element, read on those elements only
    title         the deck's first record, at most 80 characters

    Arrays that are already float64 (int32 for the elements) and laid out row by row are kept
    as given, without a copy: changing them afterwards changes the problem.
    """

    def __init__(self, nodes, elements, kinds, values, field_points=None, transfer=None, *, title=""):
        self._nodes = _points("nodes", nodes, "node")
        n = len(self._nodes)
        self._elements = _elements(elements, n)
        self._kinds = _column("kinds", kinds, n)
        self._values = _column("values", values, n)
        self._field_points = _points("field_points", _np.empty((0, 2)) if field_points is None else field_points,
                                     "field point")
        self._transfer = _transfer(transfer, self._kinds, n)
        self._title = _title(title)

    nodes = property(lambda self: self._nodes)
    elements = property(lambda self: self._elements)
    kinds = property(lambda self: self._kinds)
    values = property(lambda self: self._values)
    field_points = property(lambda self: self._field_points)
    title = property(lambda self: self._title)
    transfer = property(lambda self: self._transfer)

    def __repr__(self):
        return f"<bem2d.Problem of {len(self._nodes)} elements and {len(self._field_points)} field points>"

    def _arrays(self):
        return self._nodes, self._elements, self._kinds, self._values, self._field_points, self._transfer

    def check(self, exterior=False):
        """The warnings of bem2d --check on this problem, as a list of strings (none: []);
        exterior=True checks it as bem2d --exterior --check does."""
        return _bem2d.check(*self._arrays(), _flag("exterior", exterior))

    def solve(self, fast=False, tolerance=None, preconditioner_tolerance=None, exterior=False, net_flux=0.0,
              threads=None):
        """Solves the boundary problem and evaluates the potential at the field points.

        fast=True solves as bem2d --fast (GMRES on fast multipole products, no dense matrix)
        and evaluates by the fast multipole method, to the relative tolerance (default, as for
        bem2d: 1e-10, raised for the boundary values to what the mesh can reach where that is
        more); preconditioner_tolerance is that of its compressed inverse (default 1e-5 for a
        boundary of at most 32 loops, 1e-4 for more).
        exterior=True solves for the unbounded outside of the loops, as bem2d --exterior: the
        potential tends to C − (net_flux/2π)·ln|x| far away, with net_flux the net outward
        flux through the boundary and C (Solution.potential_at_infinity) solved for.
        threads is the number of threads of this solve (default: the parallel run time's, as
        for bem2d). The program's warnings are issued as BemWarning and kept in
        Solution.warnings.
        """
        fast = _flag("fast", fast)
        exterior = _flag("exterior", exterior)
        if isinstance(net_flux, bool) or not isinstance(net_flux, (int, float, _np.integer, _np.floating)) \
                or not _np.isfinite(net_flux):
            raise Error(f"net_flux takes a finite number, not {net_flux!r}")
        if net_flux != 0 and not exterior:
            raise Error("net_flux goes with exterior=True")
        # bem2d solves a deck of no elements to the status -4 of LAPACK's rejected argument. In an
        # interpreter LAPACK's handler of that rejection may be NumPy's, which raises a Python
        # error from the solver's thread without the interpreter's lock: it is never called.
        if len(self._nodes) == 0:
            raise Error("the problem has no elements: there is nothing to solve")
        solved = _bem2d.solve(*self._arrays(), fast=fast, tolerance=_tolerance("tolerance", tolerance, fast),
                              preconditioner_tolerance=_tolerance("preconditioner_tolerance",
                                                                  preconditioner_tolerance, fast),
                              exterior=exterior, net_flux=float(net_flux), threads=_threads(threads))
        solution = Solution(self, solved, fast)
        _issue(solution.warnings)
        return solution

    def write_deck(self, path):
        """Writes the problem as a deck that bem2d reads back to the same doubles."""
        _bem2d.write_deck(_os.fspath(path), self._title.encode("utf-8", "surrogateescape"), *self._arrays())


class Solution:
    """The solved boundary of a Problem (made by Problem.solve).

    collocation_points     N × 2: the midpoint of each element, where its values are solved
    boundary_values        N: the unknown of each element, as phi_boundary.plt: the flux where
                           the potential was prescribed, the potential where the flux was
    potential_on_boundary  N: u of each element, prescribed or solved
    flux_on_boundary       N: q = du/dn of each element, prescribed or solved
    field_potentials       M: the potential at the problem's field points, as phi_domain.plt
    status                 the solver's status ("LAPACK solver info", or under fast=True
                           "GMRES solver status"): 0 solved
    potential_at_infinity  C of a problem solved with exterior=True (None otherwise)
    iterations             GMRES iterations (fast path; None on the dense path)
    error_estimate         the error estimate GMRES reached (fast path; None on the dense path)
    warnings               the program's warnings, as a list of strings
    """

    def __init__(self, problem, solved, fast):
        self._solved = solved
        self.problem = problem
        self.fast = fast
        self.status = solved.status
        self.potential_at_infinity = solved.potential_at_infinity
        self.iterations = solved.iterations if fast else None
        self.error_estimate = solved.error_estimate if fast else None
        self.warnings = list(solved.warnings)
        self.collocation_points = _read_only(solved.collocation_points())
        self.boundary_values = _read_only(solved.boundary_values())
        u, q = solved.boundary_pairs()
        self.potential_on_boundary = _read_only(u)
        self.flux_on_boundary = _read_only(q)
        self.field_potentials = _read_only(solved.take_field_potentials())

    def __repr__(self):
        return (f"<bem2d.Solution of {len(self.boundary_values)} elements, status {self.status}"
                f"{', fast' if self.fast else ''}>")

    def potential(self, points):
        """The potential at the points (M × 2), as an array of M, by the pass it was solved with
        (dense, or the fast multipole method to its tolerance). Points outside the region and
        values that are not finite are warned about as BemWarning."""
        points = _points("points", points, "point")
        phi, _, warnings = self._solved.evaluate(points, False)
        _issue(warnings)
        return phi

    def gradient(self, points):
        """The gradient (du/dx, du/dy) at the points (M × 2), as an M × 2 array: the exact
        derivative of the potential's formula, by the pass it was solved with (as bem2d
        --gradient writes grad_domain.plt). Non-finite where the potential is not defined."""
        points = _points("points", points, "point")
        _, gradient, warnings = self._solved.evaluate(points, True)
        _issue(warnings)
        return gradient


def read_deck(path):
    """The deck at path (a file in bem2d's format, such as input.dat) as a Problem. A kind-3
    record is read as bem2d --robin reads it: u∞, then its transfer coefficient h."""
    title, nodes, elements, bc, field_points, transfer = _bem2d.read_deck(_os.fspath(path))
    title = title.decode("utf-8", "surrogateescape").rstrip(" ")
    convection = bool((bc[:, 0] == 3).any())
    return Problem(nodes, elements, bc[:, 0], bc[:, 1], field_points, transfer if convection else None, title=title)
