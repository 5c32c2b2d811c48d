"""Bad input raises bem2d.Error with the program's message, and the interpreter goes on: bad arrays
(shapes, dtypes, values that are not finite, node numbers out of range), bad options, bad decks
(the program's own words, compared with what bem2d prints), memory that the run cannot have."""

import numpy as np
import pytest

import bem2d
from conftest import disk_problem, polygon, run_program

NODES, ELEMENTS = polygon(4)
KINDS, VALUES = np.array([1, 2, 1, 2]), np.zeros(4)


def arrays(**changed):
    given = dict(nodes=NODES, elements=ELEMENTS, kinds=KINDS, values=VALUES, field_points=[[0.25, 0.125]])
    given.update(changed)
    return given


BAD_ARRAYS = [
    ("nodes of one column", arrays(nodes=NODES[:, :1]), r"nodes must be an array of rows \(x, y\), of shape \(M, 2\), not \(4, 1\)"),
    ("nodes flat", arrays(nodes=NODES.ravel()), r"not \(8,\)"),
    ("nodes complex", arrays(nodes=NODES + 0j), r"nodes must be real numbers, not complex128"),
    ("nodes of text", arrays(nodes=[["0", "0"]] * 4), r"nodes must be real numbers, not <U1"),
    ("nodes with None", arrays(nodes=[[0, 0], [1, None], [1, 1], [0, 1]]), r"nodes must be real numbers, not object"),
    ("a node not finite", arrays(nodes=np.where([[0, 0], [0, 0], [0, 1], [0, 0]], np.nan, NODES)),
     r"node 3 is not a finite point: \(-1(\.0)?, nan\)"),
    ("a node infinite", arrays(nodes=np.where([[1, 0], [0, 0], [0, 0], [0, 0]], np.inf, NODES)), r"node 1 is not a finite point: \(inf,"),
    ("elements of floats", arrays(elements=ELEMENTS.astype(float)), r"elements must be integers \(1-based node numbers\), not float64"),
    ("elements of bools", arrays(elements=ELEMENTS > 1), r"elements must be integers .*not bool"),
    ("elements of three columns", arrays(elements=np.column_stack([ELEMENTS, ELEMENTS[:, 0]])),
     r"elements must be an array of rows \(first node, second node\), of shape \(N, 2\), not \(4, 3\)"),
    ("fewer elements than nodes", arrays(elements=ELEMENTS[:3]), r"elements must have one row per node \(4 nodes\), not 3"),
    ("node 0", arrays(elements=ELEMENTS - 1), r"element 1 refers to node 0, but the problem has 4 nodes"),
    ("node beyond N", arrays(elements=np.where(ELEMENTS == 4, 5, ELEMENTS)), r"element 3 refers to node 5, but the problem has 4 nodes"),
    ("node beyond 32 bits", arrays(elements=np.where(ELEMENTS == 2, 2**40, ELEMENTS)), r"element 1 refers to node 1099511627776,"),
    ("kinds of text", arrays(kinds=np.array(["1"] * 4)), r"kinds must be real numbers, not <U1"),
    ("kinds of two rows", arrays(kinds=np.ones((2, 4))), r"kinds must be an array of one value per element, of shape \(N,\), not \(2, 4\)"),
    ("too few values", arrays(values=np.zeros(3)), r"values must have one value per element \(4 elements\), not 3"),
    ("a value not finite", arrays(values=[0, 0, np.inf, 0]), r"values of element 3 is not finite: inf"),
    ("a kind not finite", arrays(kinds=[1, np.nan, 1, 1]), r"kinds of element 2 is not finite: nan"),
    ("field points of three columns", arrays(field_points=np.zeros((2, 3))), r"field_points must be an array of rows \(x, y\)"),
    ("a field point not finite", arrays(field_points=[[0, 0], [0, -np.inf]]), r"field point 2 is not a finite point"),
]


@pytest.mark.parametrize("name, given, message", BAD_ARRAYS, ids=[c[0] for c in BAD_ARRAYS])
def test_bad_arrays_raise_error(name, given, message):
    with pytest.raises(bem2d.Error, match=message) as raised:
        bem2d.Problem(**given)
    assert isinstance(raised.value, ValueError)


def test_good_arrays_in_other_layouts_are_the_same_problem():
    plain = bem2d.Problem(**arrays())
    other = bem2d.Problem(nodes=np.asfortranarray(NODES).astype(">f8"), elements=ELEMENTS.astype(np.uint16),
                          kinds=np.array([1.0, 9, 2, 9, 1, 9, 2, 9])[::2], values=list(VALUES),
                          field_points=np.array([[0.25, 0.125]], dtype=np.float32))
    for name in ("nodes", "elements", "kinds", "values", "field_points"):
        assert np.array_equal(getattr(plain, name), getattr(other, name)), name
    assert np.array_equal(plain.solve().boundary_values, other.solve().boundary_values)


def test_arrays_that_fit_are_taken_without_a_copy():
    nodes, elements = np.ascontiguousarray(NODES), ELEMENTS.astype(np.int32)
    bc = np.column_stack([KINDS, VALUES]).astype(float)
    points = np.array([[0.1, 0.2], [0.3, 0.1]])
    problem = bem2d.Problem(nodes, elements, bc[:, 0], bc[:, 1], points)
    assert problem.nodes is nodes and problem.elements is elements and problem.field_points is points
    assert np.shares_memory(problem.kinds, bc) and np.shares_memory(problem.values, bc)


BAD_OPTIONS = [
    ("tolerance without fast", dict(tolerance=1e-6), r"tolerance goes with fast=True"),
    ("preconditioner tolerance without fast", dict(preconditioner_tolerance=1e-3), r"preconditioner_tolerance goes with fast=True"),
    ("tolerance of 1", dict(fast=True, tolerance=1.0), r"tolerance takes a number between 0 and 1, not 1.0"),
    ("tolerance of 0", dict(fast=True, tolerance=0), r"tolerance takes a number between 0 and 1, not 0"),
    ("tolerance as text", dict(fast=True, tolerance="1e-6"), r"tolerance takes a number between 0 and 1, not '1e-6'"),
    ("tolerance nan", dict(fast=True, tolerance=float("nan")), r"tolerance takes a number between 0 and 1, not nan"),
    ("fast as a number", dict(fast=1e-6), r"fast must be True or False, not 1e-06"),
    ("no threads", dict(threads=0), r"threads must be a whole number of at least 1, not 0"),
    ("threads as a float", dict(threads=2.0), r"threads must be a whole number of at least 1, not 2.0"),
]


@pytest.mark.parametrize("name, options, message", BAD_OPTIONS, ids=[c[0] for c in BAD_OPTIONS])
def test_bad_options_raise_error(name, options, message):
    with pytest.raises(bem2d.Error, match=message):
        bem2d.Problem(**arrays()).solve(**options)


def test_a_problem_of_no_elements_is_checked_but_not_solved():
    empty = bem2d.Problem(np.zeros((0, 2)), np.zeros((0, 2), int), [], [], [[0.5, 0.5]])
    [warning] = empty.check()
    assert warning.startswith("field point 1 lies outside the region")
    for fast in (False, True):
        with pytest.raises(bem2d.Error, match=r"^the problem has no elements: there is nothing to solve$"):
            empty.solve(fast=fast)


def test_bad_points_and_titles_raise_error(folder):
    solution = bem2d.Problem(**arrays()).solve()
    with pytest.raises(bem2d.Error, match=r"point 2 is not a finite point: \(nan, 0(\.0)?\)"):
        solution.potential([[0, 0], [np.nan, 0]])
    with pytest.raises(bem2d.Error, match=r"points must be real numbers, not complex128"):
        solution.potential(np.zeros((3, 2), complex))
    with pytest.raises(bem2d.Error, match=r"the title is 81 characters long; a deck keeps 80"):
        bem2d.Problem(**arrays(), title="x" * 81)
    with pytest.raises(bem2d.Error, match=r"the title must be one line"):
        bem2d.Problem(**arrays(), title="two\nlines")
    with pytest.raises(bem2d.Error, match=r"cannot write to .*/no-such-folder/input.dat: No such file or directory"):
        bem2d.Problem(**arrays()).write_deck(folder / "no-such-folder" / "input.dat")


SQUARE = "unit square\n4 1\nnodes\n1 0 0\n2 1 0\n3 1 1\n4 0 1\nelements\n1 1 2 2 0\n2 2 3 1 1\n3 3 4 2 0\n4 4 1 1 0\npoints\n1 .5 .5\n"
BAD_DECKS = [
    ("a value that is not a number", SQUARE.replace("3 1 1\n", "3 1..5 1\n")),
    ("a node out of range", SQUARE.replace("3 3 4 2 0", "3 3 41 2 0")),
    ("the deck ends early", SQUARE[:SQUARE.index("3 3 4")]),
    ("an empty deck", ""),
    ("an integer beyond 32 bits", SQUARE.replace("4 1\n", "2147483648 1\n")),
    ("a double beyond range", SQUARE.replace("2 1 0\n", "2 1e999 0\n")),
    ("control characters in the text", SQUARE.replace("3 1 1\n", "3 1\x1b[2J 1\n")),
]


@pytest.mark.parametrize("name, deck", BAD_DECKS, ids=[c[0] for c in BAD_DECKS])
def test_bad_decks_raise_the_programs_message(folder, monkeypatch, name, deck):
    status, stderr = run_program(folder, deck=deck)
    assert status == 1
    monkeypatch.chdir(folder)
    with pytest.raises(bem2d.Error) as raised:
        bem2d.read_deck("input.dat")
    assert "bem2d: " + str(raised.value) + "\n" == stderr


def test_a_missing_deck_raises_the_programs_message(folder, monkeypatch):
    status, stderr = run_program(folder)
    monkeypatch.chdir(folder)
    with pytest.raises(bem2d.Error) as raised:
        bem2d.read_deck("input.dat")
    assert (status, "bem2d: " + str(raised.value) + "\n") == (1, stderr)


def test_a_problem_too_large_for_memory_is_refused_as_the_program_refuses_it(folder):
    # 8·N² bytes of matrix at N = 300000 are 720 GB; the fast path would fit.
    n = 300_000
    nodes, elements = polygon(n)
    huge = bem2d.Problem(nodes, elements, np.ones(n), np.zeros(n))
    huge.write_deck(folder / "input.dat")
    status, stderr = run_program(folder)
    with pytest.raises(bem2d.Error) as raised:
        huge.solve()
    message = str(raised.value)
    assert status == 1 and message.startswith("not enough memory: the run needs 720")
    # The figure available moves between two looks; the rest is the program's.
    shape = lambda text: text.split(" bytes, ")[0] + text[text.index(" are available"):].rstrip("\n")
    assert shape("bem2d: " + message) == shape(stderr)
    assert "run it with --fast" in message
    # The interpreter goes on, and a problem that fits is solved after it.
    assert disk_problem(n=16, m=2).solve().status == 0
