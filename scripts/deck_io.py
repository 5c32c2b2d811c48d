"""bem2d's files as every companion script writes and reads them: the deck, the groups file
beside it, xy.plt, phi_boundary.plt, phi_domain.plt, output.dat, and make-deck's exact values.

Writing: reals in their shortest round-trip form, so bem2d reads back exactly the doubles
meant. Reading: the free-format rules of bem2d's reader (blanks or commas between values,
`,,` an empty value, `3*1.5` repeats, `/` ends a record early, a record may run on into the
next line, D or Q exponents or a bare exponent sign as in `1.5-3`). Tables of plain records,
one to a line (what bem2d and the scripts write), are read by NumPy in one go; anything else
goes through the record-by-record reader.
"""

import math
import os
import re
import warnings
from dataclasses import dataclass, field

import numpy as np

# Kind codes of the element records: the prescribed potential, the prescribed outward flux,
# and convection (q = h (u_inf - u), under bem2d --robin), whose record carries u_inf and h.
POTENTIAL, FLUX, CONVECTION = 1, 2, 3
KIND_NAMES = {POTENTIAL: "potential", FLUX: "flux", CONVECTION: "convection"}


class FormatError(ValueError):
    """A file that does not hold what its layout calls for; the text names the line."""


def real(v):
    """Shortest text that reads back as exactly v; negative zero written as 0.0."""
    return repr(float(v) + 0.0)


@dataclass
class Deck:
    """A deck: nodes (N x 2), each element's 1-based first and second node (N x 2), kind
    code and prescribed value (u_inf for convection) and h (convection only, else NaN),
    field points (M x 2)."""
    title: str
    nodes: np.ndarray
    ends: np.ndarray
    kinds: np.ndarray
    values: np.ndarray
    h: np.ndarray
    points: np.ndarray

    @property
    def n(self):
        return len(self.ends)

    @property
    def m(self):
        return len(self.points)

    def element_lengths(self):
        d = self.nodes[self.ends[:, 1] - 1] - self.nodes[self.ends[:, 0] - 1]
        return np.hypot(d[:, 0], d[:, 1])


def make_deck(title, nodes, ends, kinds, values, h=None, points=()):
    """A Deck from sequences (h may be None when no element is of kind convection)."""
    n = len(ends)
    return Deck(title, np.asarray(nodes, dtype=float).reshape(-1, 2),
                np.asarray(ends, dtype=np.int64).reshape(-1, 2),
                np.asarray(kinds, dtype=float).reshape(n),
                np.asarray(values, dtype=float).reshape(n),
                np.full(n, np.nan) if h is None else np.asarray(h, dtype=float).reshape(n),
                np.asarray(points, dtype=float).reshape(-1, 2))


def reals_text(values):
    """The shortest round-trip text of each value (negative zero as 0.0)."""
    return [repr(v + 0.0) for v in np.asarray(values, dtype=float).ravel().tolist()]


def numbered_rows(columns):
    """'k a b ...' for each row k (1-based) of the given columns of texts."""
    return [" ".join(row) for row in zip(map(str, range(1, len(columns[0]) + 1)), *columns)]


def deck_text(deck):
    out = [deck.title, f"{deck.n} {deck.m}", "nodes: number x y"]
    if deck.n:
        out += numbered_rows([reals_text(deck.nodes[:, 0]), reals_text(deck.nodes[:, 1])])
    out.append("elements: number node1 node2 kind value"
               + (" (kind 3: u_inf h)" if np.any(deck.kinds == CONVECTION) else ""))
    if deck.n:
        kinds = [str(int(k)) if k == int(k) else real(k) for k in deck.kinds.tolist()]
        values = reals_text(deck.values)
        for i in np.flatnonzero(deck.kinds == CONVECTION).tolist():
            values[i] += " " + real(deck.h[i])
        out += numbered_rows([list(map(str, deck.ends[:, 0].tolist())),
                              list(map(str, deck.ends[:, 1].tolist())), kinds, values])
    if deck.m:
        out.append("field points: number x y")
        out += numbered_rows([reals_text(deck.points[:, 0]), reals_text(deck.points[:, 1])])
    return "\n".join(out) + "\n"


def midpoint_exact_nodes(nodes):
    """The nodes (N x 2) moved by at most one unit in the last place of the largest
    coordinate, onto multiples of 2^(E - 52) where 2^E bounds every coordinate: the sum of
    two such coordinates then needs at most 53 bits, so the midpoint (x1 + x2) * 0.5 is exact
    and every collocation point lies on its element. A rounded midpoint lies off it by up to
    half a unit, which the system for the flux under a prescribed potential amplifies as N^2
    (about 1e-7 of the flux at 10^5 elements on a disk of radius 2)."""
    nodes = np.asarray(nodes, dtype=float).reshape(-1, 2)
    largest = float(np.max(np.abs(nodes))) if len(nodes) else 0.0
    if largest == 0.0:
        return nodes.copy()
    mantissa, exponent = math.frexp(largest)  # largest = mantissa * 2^exponent
    bound = exponent - 1 if mantissa == 0.5 else exponent  # largest <= 2^bound
    unit = math.ldexp(1.0, bound - 52)
    return np.round(nodes / unit) * unit


# ----------------------------------------------------------------------------
# The free-format reader

REAL = re.compile(r"([+-]?(?:\d+\.?\d*|\.\d+))(?:[eEdDqQ]([+-]?\d+)|([+-]\d+))?")
WORDS = {"nan": float("nan"), "infinity": float("inf"), "+infinity": float("inf"),
         "-infinity": float("-inf")}
SEPARATORS = re.compile(r"[ \t\r]+")


def to_real(text):
    """A value of a free-format record as a double, or None when it is not a number."""
    m = REAL.fullmatch(text)
    if m is None:
        return WORDS.get(text.lower())
    exponent = m.group(2) or m.group(3) or "0"
    try:
        return float(f"{m.group(1)}e{exponent}")
    except OverflowError:
        return None


PLAIN_BYTES = np.zeros(256, dtype=bool)
PLAIN_BYTES[np.frombuffer(b"0123456789eE+-. \t\n", dtype=np.uint8)] = True


CHUNK = 1 << 23   # bytes scanned at once: the scans' work arrays stay small


def positions(data, test):
    """Indices k of the bytes for which test(bytes, the bytes before them) holds, chunk by
    chunk (the byte before the first is taken for a blank)."""
    found = []
    for k in range(0, len(data), CHUNK):
        chunk = data[k:k + CHUNK]
        before = np.concatenate([[32] if k == 0 else data[k - 1:k], chunk[:-1]])
        found.append(np.flatnonzero(test(chunk, before)) + k)
    return np.concatenate(found) if found else np.zeros(0, dtype=np.int64)


def plain_numbers(block):
    """(the values, how many on each line) of bytes holding blank-separated numbers that
    C's strtod reads as the free-format reader would, or None for anything else."""
    data = np.frombuffer(block, dtype=np.uint8)
    if len(positions(data, lambda c, _: ~PLAIN_BYTES[c])):
        return None
    with warnings.catch_warnings():
        warnings.simplefilter("error")   # text strtod stops short of: not a plain table
        try:
            values = np.fromstring(block, sep=" ")
        except (ValueError, DeprecationWarning):
            return None
    # a value starts at a byte that is no blank after one that is (or at the start)
    starts = positions(data, lambda c, before: (c > 32) & (before <= 32))
    # no word such as Infinity passes the bytes above: a value that is not finite overflowed, and
    # the record-by-record reader says so
    if len(values) != len(starts) or not np.all(np.isfinite(values)):
        return None
    newlines = positions(data, lambda c, _: c == 10)
    per_line = np.bincount(np.searchsorted(newlines, starts), minlength=len(newlines) + 1)
    return values, per_line


class TextLines:
    """The lines of a file's bytes (LF or CR LF endings), each decoded when it is asked for;
    a run of lines is handed out as the bytes it spans."""

    def __init__(self, data):
        self.data = data.replace(b"\r\n", b"\n")
        raw = np.frombuffer(self.data, dtype=np.uint8)
        self.ends = np.concatenate([positions(raw, lambda c, _: c == 10), [len(self.data)]])

    def __len__(self):
        return len(self.ends)

    def start(self, i):
        return 0 if i == 0 else int(self.ends[i - 1]) + 1

    def __getitem__(self, i):
        return self.data[self.start(i):int(self.ends[i])].decode("latin-1")

    def block(self, first, count):
        """The bytes of lines first .. first + count - 1, joined by their line feeds."""
        return self.data[self.start(first):int(self.ends[first + count - 1])]


def has_bare_exponents(data):
    """Whether the bytes hold a digit followed by a sign and a digit: an exponent of three
    digits written without its letter (0.10000000+101), which strtod does not read."""
    def bare(c, before):
        # a sign after a digit, followed by a digit
        return (((c == 43) | (c == 45)) & (before >= 48) & (before <= 57))

    d = np.frombuffer(data, dtype=np.uint8)
    signs = positions(d, bare)
    signs = signs[signs + 1 < len(d)]
    return bool(np.any((d[signs + 1] >= 48) & (d[signs + 1] <= 57)))


class FreeFormatReader:
    """Records over the lines of a file, each read starting at a new line."""

    def __init__(self, path, lines):
        self.path = path
        self.lines = lines
        self.next_line = 0

    def fail(self, what, line=None):
        line = self.next_line if line is None else line
        raise FormatError(f"{self.path}, line {line}: {what}")

    def raw_line(self):
        """The next record as it stands (a title), or None at the end of the file."""
        if self.next_line == len(self.lines):
            return None
        self.next_line += 1
        return self.lines[self.next_line - 1]

    def values(self, count, what, more=None):
        """`count` values (None for an empty one), reading on across lines as needed; when
        `more` is given, more(values) may ask for a larger count once `count` are read."""
        if self.raw_line() is None:
            self.fail(f"the file ends before {what}")
        found = []
        if count == 0:
            return found
        comma_is_empty = True
        while True:
            line = self.lines[self.next_line - 1]
            for chunk in SEPARATORS.split(line):
                for token in re.split(r"([,/])", chunk):
                    if not token:
                        continue
                    if token == "/":
                        return found + [None] * (count - len(found))
                    if token == ",":
                        if comma_is_empty:
                            found.append(None)
                        comma_is_empty = True
                    else:
                        count_text, star, value = token.partition("*")
                        if star and count_text.isdigit() and int(count_text) >= 1:
                            found += [value or None] * int(count_text)
                        else:
                            found.append(token)
                        comma_is_empty = False
                    if len(found) >= count and more is not None:
                        count = max(count, more(found[:count]))
                    if len(found) >= count:
                        return found[:count]
            if self.raw_line() is None:
                self.fail(f"the file ends before {what} is complete")

    def reals(self, count, what, more=None):
        values = []
        texts = self.values(count, what, None if more is None else
                            lambda found: more([to_real(t) if t else None for t in found]))
        for text in texts:
            value = None if text is None else to_real(text)
            if value is None:
                self.fail(f"{text!r} is not a number ({what})" if text is not None
                          else f"an empty value in {what}")
            if math.isinf(value) and text.lower() not in WORDS:
                self.fail(f"{text!r} is too large for a double ({what})")
            values.append(value)
        return values

    def table(self, rows, columns, what, wider=None):
        """`rows` records of `columns` reals (N x columns); `what` names record k as
        what % k. With `wider` = (column, code, extra): a record whose value in that
        column is `code` has `extra` more values, and the result is as wide as those."""
        width = columns + (wider[2] if wider else 0)
        if rows and self.next_line + rows <= len(self.lines):
            found = plain_numbers(self.lines.block(self.next_line, rows))
            if found is not None:
                values, per_line = found
                table = self.plain_rows(values, per_line, columns, wider, width)
                if table is not None:
                    self.next_line += rows
                    return table
        more = None
        if wider:
            column, code, extra = wider
            more = (lambda v: columns + extra if v[column] == code else columns)
        result = np.full((rows, width), np.nan)
        for k in range(rows):
            row = self.reals(columns, what % (k + 1), more)
            result[k, :len(row)] = row
        return result

    @staticmethod
    def plain_rows(values, per_line, columns, wider, width):
        """The table from one record a line, or None when a record runs on or is short."""
        if np.any(per_line < columns):
            return None
        starts = np.cumsum(per_line) - per_line
        result = np.full((len(per_line), width), np.nan)
        for c in range(columns):
            result[:, c] = values[starts + c]
        if wider:
            column, code, extra = wider
            long = result[:, column] == code
            if np.any(per_line[long] < columns + extra):
                return None
            for c in range(columns, columns + extra):
                result[long, c] = values[starts[long] + c]
        return result

    def integers(self, count, what):
        values = []
        for v in self.reals(count, what):
            if v != v or abs(v) >= 2.0 ** 31:
                self.fail(f"{v!r} is not an integer ({what})")
            values.append(int(v))
        return values


def read_lines(path):
    with open(path, encoding="latin-1", newline="") as f:
        return f.read().replace("\r\n", "\n").split("\n")


def read_text_lines(path):
    with open(path, "rb") as f:
        return TextLines(f.read())


def read_deck(path):
    """The deck at `path`, read as bem2d reads it (convection records with their sixth
    value); FormatError names the line of what is wrong."""
    reader = FreeFormatReader(path, read_text_lines(path))
    title = reader.raw_line()
    if title is None:
        reader.fail("the deck is empty")
    n, m = reader.integers(2, "the counts record")
    n, m = max(n, 0), max(m, 0)
    reader.values(0, "the node heading")
    nodes = reader.table(n, 3, "node record %d")[:, 1:3]
    reader.values(0, "the element heading")
    records = reader.table(n, 5, "element record %d", wider=(3, CONVECTION, 1))
    ends = np.trunc(records[:, 1:3])
    outside = np.flatnonzero(~np.all((ends >= 1) & (ends <= n), axis=1))
    if len(outside):
        reader.fail(f"element {outside[0] + 1} refers to a node outside 1..{n}")
    points = np.zeros((0, 2))
    if m >= 1:
        reader.values(0, "the field point heading")
        points = reader.table(m, 3, "field point record %d")[:, 1:3]
    return Deck(title[:80], nodes, ends.astype(np.int64), records[:, 3], records[:, 4],
                records[:, 5], points)


# ----------------------------------------------------------------------------
# bem2d's result files


def result_records(path, strict=False):
    """The records of a file bem2d wrote, without the last empty line. With `strict`, every
    record must end with CR LF, as bem2d writes them."""
    with open(path, "rb") as f:
        data = f.read()
    if strict:
        if data and not data.endswith(b"\r\n"):
            raise FormatError(f"{path}: the last record does not end with CR LF")
        records = data[:-2].split(b"\r\n") if data else []
        if any(b"\n" in r or b"\r" in r for r in records):
            raise FormatError(f"{path}: a record ends without CR LF")
        return [r.decode("latin-1") for r in records]
    lines = data.decode("latin-1").replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def read_free_format_table(path, columns):
    """The rows (K x columns) of a free-format result file with `columns` reals a record."""
    lines = read_text_lines(path)
    rows = len(lines) - (1 if lines[len(lines) - 1] == "" else 0)
    return FreeFormatReader(path, lines).table(rows, columns, "record %d") \
        .reshape(-1, columns)


def read_collocation_points(path):
    """xy.plt: the collocation point of each element (N x 2)."""
    return read_free_format_table(path, 2)


def read_boundary_values(path):
    """phi_boundary.plt: the solved value of each element (its number is read and dropped)."""
    return read_free_format_table(path, 2)[:, 1]


def field_real(text):
    """A field of phi_domain.plt or output.dat's boundary section: fixed or exponent form,
    NaN, Infinity, or an exponent of three digits whose letter E gives way to its sign."""
    t = text.strip()
    try:
        return float(t) if "E" in t else to_real(t)
    except ValueError:
        return None


def read_field_potentials(path):
    """phi_domain.plt: (x, y, potential) of each fixed record (M x 3): a blank, three
    18-column fields, where a three-digit exponent takes the place of the letter E."""
    with open(path, "rb") as f:
        data = f.read()
    if not has_bare_exponents(data):   # no three-digit exponents: NumPy reads it
        found = plain_numbers(data.replace(b"\r", b"")) if data else None
        if found is not None and np.all(found[1][:-1] == 3) and found[1][-1] in (0, 3):
            return found[0].reshape(-1, 3)
    rows = []
    for line_number, line in enumerate(result_records(path), 1):
        row = []
        for text in (line[1 + 18 * k:19 + 18 * k] for k in range(3)):
            value = field_real(text)
            if value is None:
                raise FormatError(f"{path}, line {line_number}: {text.strip()!r} is not a "
                                  f"number")
            row.append(value)
        rows.append(row)
    return np.array(rows, dtype=float).reshape(-1, 3)


@dataclass
class Report:
    """What output.dat says: whether the run finished (its timing line is there), the
    solver's status, and the boundary solution (None when the section is missing)."""
    finished: bool
    solver_info: int = None
    boundary: np.ndarray = None


def read_report(path, strict=False, boundary=True):
    """output.dat; without `boundary` its boundary solution is not read."""
    if not boundary:
        with open(path, "rb") as f:
            return Report(b"Total CPU time" in f.read())
    records = result_records(path, strict)
    report = Report(any("Total CPU time" in r for r in records))
    for r in records:
        # the dense solve's status, or under --fast GMRES's
        if "LAPACK solver info =" in r or "GMRES solver status =" in r:
            try:
                report.solver_info = int(r.split("=", 1)[1])
            except ValueError:
                raise FormatError(f"{path}: {r.strip()!r} is not a solver status") from None
    if "  Boundary Solution:" in records:
        start = records.index("  Boundary Solution:") + 1
        values = []
        for i, r in enumerate(records[start:]):
            if len(r) != 36 or not r[:12].strip().isdigit() or int(r[:12]) != i + 1:
                break
            value = field_real(r[12:])
            if value is None:
                raise FormatError(f"{path}: boundary record {i + 1} is {r!r}")
            values.append(value)
        report.boundary = np.array(values, dtype=float)
    return report


# ----------------------------------------------------------------------------
# The groups file beside a deck made by msh2deck


def groups_path(deck_path):
    return os.path.splitext(deck_path)[0] + ".groups"


@dataclass
class Loop:
    number: int
    hole: bool
    first: int       # element numbers, 1-based
    last: int


@dataclass
class Group:
    name: str
    elements: np.ndarray   # 1-based element numbers
    conditions: list = field(default_factory=list)


@dataclass
class Groups:
    loops: list
    groups: list
    scale: float = 1.0     # the deck's coordinates are the mesh's times this (msh2deck --scale)


def compress_ranges(numbers):
    """'1-8,17,20-24' for the sorted numbers."""
    parts, start = [], None
    for k, n in enumerate(numbers):
        if start is None:
            start = n
        if k + 1 == len(numbers) or numbers[k + 1] != n + 1:
            parts.append(str(start) if start == n else f"{start}-{n}")
            start = None
    return ",".join(parts)


def expand_ranges(text):
    numbers = []
    for part in text.split(","):
        first, dash, last = part.partition("-")
        numbers += range(int(first), int(last if dash else first) + 1)
    return np.array(numbers, dtype=np.int64)


def groups_text(groups):
    out = ["# the deck's loops, then each group: name, element numbers, condition"]
    if groups.scale != 1.0:
        out.append(f"# scale {real(groups.scale)}: the deck's coordinates are the mesh's "
                   f"times this")
    for loop in groups.loops:
        role = "hole, clockwise" if loop.hole else "outer, counter-clockwise"
        out.append(f"# loop {loop.number}: {role}, elements {loop.first}-{loop.last}")
    for g in groups.groups:
        shown = f'"{g.name}"' if " " in g.name or not g.name else g.name
        out.append(f"{shown} {compress_ranges(list(g.elements))} {' '.join(g.conditions)}")
    return "\n".join(out) + "\n"


LOOP_LINE = re.compile(r"# loop (\d+): (outer|hole)\b.*, elements (\d+)-(\d+)\s*")
SCALE_LINE = re.compile(r"# scale (\S+):.*")
GROUP_LINE = re.compile(r'("[^"]*"|\S+) ([0-9][0-9,\-]*)(?: (.*))?')


def read_groups(path):
    """The groups file: its loops and groups; FormatError names a line it cannot read."""
    loops, groups, scale = [], [], 1.0
    for number, line in enumerate(read_lines(path), 1):
        if not line.strip():
            continue
        if line.startswith("#"):
            m = LOOP_LINE.fullmatch(line)
            if m:
                loops.append(Loop(int(m.group(1)), m.group(2) == "hole", int(m.group(3)),
                                  int(m.group(4))))
            m = SCALE_LINE.fullmatch(line)
            if m:
                scale = to_real(m.group(1))
                if scale is None or not scale > 0.0:
                    raise FormatError(f"{path}, line {number}: {m.group(1)!r} is not a scale")
            continue
        m = GROUP_LINE.fullmatch(line)
        if m is None:
            raise FormatError(f"{path}, line {number}: expected a group name, its element "
                              f"numbers and its condition")
        name = m.group(1)[1:-1] if m.group(1).startswith('"') else m.group(1)
        try:
            elements = expand_ranges(m.group(2))
        except ValueError:
            raise FormatError(f"{path}, line {number}: {m.group(2)!r} is not a list of "
                              f"element numbers") from None
        groups.append(Group(name, elements, (m.group(3) or "").split()))
    return Groups(loops, groups, scale)


# ----------------------------------------------------------------------------
# make-deck's exact values


@dataclass
class ExactValues:
    """The function and its centre, and for each element its kind, collocation point, u,
    du/dn and the unknown bem2d solves for; for each field point x, y and u, and the gradient
    of u there."""
    function: str
    centre: tuple
    elements: np.ndarray    # N x 7: kind, x, y, u, dudn, unknown (columns 1..6; 0 the number)
    points: np.ndarray      # M x 4: number, x, y, u
    gradients: np.ndarray   # M x 2: du/dx, du/dy (0 x 2 from files written without them)


def exact_text(title, function, centre, kinds, midpoints, u, dudn, points, point_u,
               point_gradient):
    out = [f"# exact values for the deck: {title}",
           "# element I KIND X Y U DUDN UNKNOWN (collocation point; UNKNOWN is DUDN for",
           "#   kind 1, U for kind 2); point K X Y U DUDX DUDY",
           f"function {function} {real(centre[0])} {real(centre[1])}",
           f"counts {len(kinds)} {len(points)}"]
    for i, (kind, (x, y), ui, gi) in enumerate(zip(kinds, midpoints, u, dudn), 1):
        out.append(f"element {i} {kind} {real(x)} {real(y)} {real(ui)} {real(gi)} "
                   f"{real(gi if kind == POTENTIAL else ui)}")
    for k, ((x, y), ui, (gx, gy)) in enumerate(zip(points, point_u, point_gradient), 1):
        out.append(f"point {k} {real(x)} {real(y)} {real(ui)} {real(gx)} {real(gy)}")
    return "\n".join(out) + "\n"


def read_exact(path):
    function, centre, counts, elements, points, gradients = None, None, None, [], [], []
    for number, line in enumerate(read_lines(path), 1):
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        try:
            if fields[0] == "function":
                function, centre = fields[1], (float(fields[2]), float(fields[3]))
            elif fields[0] == "counts":
                counts = (int(fields[1]), int(fields[2]))
            elif fields[0] == "element":
                elements.append([float(v) for v in fields[1:8]])
            elif fields[0] == "point":
                points.append([float(v) for v in fields[1:5]])
                if len(fields) >= 7:
                    gradients.append([float(v) for v in fields[5:7]])
        except (ValueError, IndexError):
            raise FormatError(f"{path}, line {number}: {line.strip()!r}") from None
    if counts != (len(elements), len(points)):
        raise FormatError(f"{path}: counts {counts} but {len(elements)} elements and "
                          f"{len(points)} points")
    if gradients and len(gradients) != len(points):
        raise FormatError(f"{path}: {len(gradients)} of its {len(points)} points have a gradient")
    return ExactValues(function, centre, np.array(elements).reshape(-1, 7),
                       np.array(points).reshape(-1, 4), np.array(gradients).reshape(-1, 2))
