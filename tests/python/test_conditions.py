"""Convection elements (kind 3, bem2d --robin) and open regions (exterior=True, bem2d --exterior)
from arrays: against exact solutions, against the program on the same deck, and their bad input."""

import numpy as np
import pytest

import bem2d
from conftest import polygon, records, run_program


def exterior_circle(n=128):
    """The outside of the unit circle (a clockwise loop), u = 1 + x/r² prescribed: C = 1."""
    nodes, elements = polygon(n, 1.0, clockwise=True)
    mid = 0.5 * (nodes + np.roll(nodes, -1, axis=0))
    values = 1 + mid[:, 0] / (mid ** 2).sum(axis=1)
    return bem2d.Problem(nodes, elements, np.ones(n), values, [[3.0, 0.0], [0.0, -5.0]])


@pytest.mark.parametrize("fast", [False, True])
def test_the_outside_of_a_circle(fast):
    solution = exterior_circle().solve(exterior=True, fast=fast)
    assert solution.potential_at_infinity == pytest.approx(1.0, abs=1e-3)
    assert solution.field_potentials == pytest.approx([1 + 1 / 3, 1.0], abs=1e-3)
    assert solution.potential([[10.0, 0.0]]) == pytest.approx([1.1], abs=1e-3)


def test_the_outside_of_a_circle_as_the_program_solves_it(folder):
    problem = exterior_circle(64)
    problem.write_deck(folder / "input.dat")
    status, stderr = run_program(folder, "--exterior")
    assert status == 0, stderr
    solution = problem.solve(exterior=True)
    written = [float(r.split()[1]) for r in records(folder / "phi_boundary.plt")]
    assert np.abs(solution.boundary_values - written).max() <= 1e-14 * np.abs(written).max()


def test_convection_with_no_transfer_is_an_insulated_element():
    nodes, elements = polygon(48, 2.0)
    mid = 0.5 * (nodes + np.roll(nodes, -1, axis=0))
    kinds, values = np.where(mid[:, 1] > 0, 1.0, 2.0), np.where(mid[:, 1] > 0, mid[:, 0], 0.0)
    insulated = bem2d.Problem(nodes, elements, kinds, values).solve()
    convection = bem2d.Problem(nodes, elements, np.where(kinds == 2, 3.0, 1.0), values,
                               transfer=np.zeros(48)).solve()
    assert convection.boundary_values.tobytes() == insulated.boundary_values.tobytes()
    cooled = bem2d.Problem(nodes, elements, np.where(kinds == 2, 3.0, 1.0), values, transfer=np.full(48, 5.0)).solve()
    lower = kinds == 2
    # q = h·(u∞ − u) on the convection elements, with u∞ = 0 here.
    assert cooled.flux_on_boundary[lower] == pytest.approx(-5.0 * cooled.potential_on_boundary[lower])


@pytest.mark.parametrize("make, message", [
    (lambda: bem2d.Problem(*polygon(4), [3, 1, 1, 1], [0, 0, 0, 0]),
     "element 1 has kind 3, a convection condition, but no transfer coefficient"),
    (lambda: bem2d.Problem(*polygon(4), [3, 1, 1, 1], [0, 0, 0, 0], transfer=[-1, 0, 0, 0]),
     "the transfer coefficient of element 1 is -1.0: it must be 0 or more"),
    (lambda: bem2d.Problem(*polygon(4), [3, 1, 1, 1], [0, 0, 0, 0], transfer=[np.inf, 0, 0, 0]),
     "transfer of element 1 is not finite"),
    (lambda: bem2d.Problem(*polygon(4), [1, 1, 1, 1], [0, 0, 0, 0]).solve(net_flux=1.0),
     "net_flux goes with exterior=True"),
    (lambda: bem2d.Problem(*polygon(4), [1, 1, 1, 1], [0, 0, 0, 0]).solve(exterior="yes"),
     "exterior must be True or False"),
])
def test_bad_conditions(make, message):
    with pytest.raises(bem2d.Error, match=message):
        make()
