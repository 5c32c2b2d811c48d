"""The bem2d deck and result files as the companion scripts write and read them.

Writing: reals in their shortest round-trip form, so bem2d reads back exactly the doubles
meant. Reading: the free-format rules of bem2d's reader (blanks or commas between values,
`,,` an empty value, `3*1.5` repeats, `/` ends a record early, a record may run on into the
next line, D or Q exponents or a bare exponent sign as in `1.5-3`).
"""

import math
import re


class FormatError(ValueError):
    """A file that does not hold what its layout calls for; the text names the line."""


def real(v):
    """Shortest text that reads back as exactly v; negative zero written as 0.0."""
    return repr(float(v) + 0.0)


def deck_text(title, nodes, elements, points):
    """The deck: nodes (x, y), elements (first node, second node, kind, value, ...) with
    1-based node numbers, field points (x, y).  The values after the kind are written in
    order: one, or two for a convection element (u_inf, h)."""
    out = [title, f"{len(elements)} {len(points)}", "nodes: number x y"]
    out += [f"{i} {real(x)} {real(y)}" for i, (x, y) in enumerate(nodes, 1)]
    out.append("elements: number node1 node2 kind value")
    out += [f"{i} {a} {b} {kind} " + " ".join(real(v) for v in values)
            for i, (a, b, kind, *values) in enumerate(elements, 1)]
    if points:
        out.append("field points: number x y")
        out += [f"{k} {real(x)} {real(y)}" for k, (x, y) in enumerate(points, 1)]
    return "\n".join(out) + "\n"


# ----------------------------------------------------------------------------
# Reading

REAL = re.compile(r"([+-]?(?:\d+\.?\d*|\.\d+))(?:[eEdDqQ]([+-]?\d+)|([+-]\d+))?")
WORDS = {"nan": float("nan"), "infinity": float("inf"), "+infinity": float("inf"),
         "-infinity": float("-inf")}
SEPARATORS = re.compile(r"[ \t\r]+")
PLAIN_TABLE = re.compile(r"[0-9eE+\-. \t\n]*")


def midpoint_exact_nodes(nodes):
    """The nodes (pairs x, y) moved by at most one unit in the last place of the largest coordinate, onto
    multiples of 2^(E - 52) where 2^E bounds every coordinate: the sum of two such coordinates then needs at most 53
    bits, so the midpoint (x1 + x2) * 0.5 is exact and every collocation point lies on its
    element.  A rounded midpoint lies off it by up to half a unit, which the system for the
    flux under a prescribed potential amplifies as N^2 (about 1e-7 of the flux at 10^5
    elements on a disk of radius 2)."""
    largest = max((max(abs(x), abs(y)) for x, y in nodes), default=0.0)
    if largest == 0.0:
        return nodes
    mantissa, exponent = math.frexp(largest)  # largest = mantissa * 2^exponent
    bound = exponent - 1 if mantissa == 0.5 else exponent  # largest <= 2^bound
    unit = math.ldexp(1.0, bound - 52)
    return [(round(x / unit) * unit, round(y / unit) * unit) for x, y in nodes]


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


class FreeFormatReader:
    """Statements over the lines of a file, each starting at a new record."""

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

    def values(self, count, what):
        """`count` values (None for an empty one), reading on across records as needed."""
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
                    if len(found) >= count:
                        return found[:count]
            if self.raw_line() is None:
                self.fail(f"the file ends before {what} is complete")

    def reals(self, count, what):
        values = []
        for text in self.values(count, what):
            value = None if text is None else to_real(text)
            if value is None:
                self.fail(f"{text!r} is not a number ({what})" if text is not None
                          else f"an empty value in {what}")
            values.append(value)
        return values

    def table(self, rows, columns, what):
        """`rows` statements of `columns` reals; `what` names record k as what % k."""
        block = self.lines[self.next_line:self.next_line + rows]
        if len(block) == rows:
            # the usual deck, one plain record a line, read in one go
            text = "\n".join(block)
            if PLAIN_TABLE.fullmatch(text) and all(len(line.split()) == columns
                                                    for line in block):
                try:
                    values = [float(v) for v in text.split()]
                except ValueError:
                    values = None
                if values is not None:
                    self.next_line += rows
                    return [values[k:k + columns] for k in range(0, len(values), columns)]
        return [self.reals(columns, what % k) for k in range(1, rows + 1)]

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


class Deck:
    """title, nodes [(x, y)], elements [(node1, node2, kind, value)] (1-based nodes),
    points [(x, y)]."""


def read_deck(path):
    reader = FreeFormatReader(path, read_lines(path))
    deck = Deck()
    title = reader.raw_line()
    if title is None:
        reader.fail("the deck is empty")
    deck.title = title[:80]
    n, m = reader.integers(2, "the counts record")
    reader.values(0, "the node heading")
    deck.nodes = [tuple(r[1:]) for r in reader.table(n, 3, "node record %d")]
    reader.values(0, "the element heading")
    deck.elements = []
    for i, (_, a, b, kind, value) in enumerate(reader.table(n, 5, "element record %d"), 1):
        if not (1 <= a <= n and 1 <= b <= n):
            reader.fail(f"element {i} refers to a node outside 1..{n}")
        deck.elements.append((int(a), int(b), kind, value))
    deck.points = []
    if m >= 1:
        reader.values(0, "the field point heading")
        deck.points = [tuple(r[1:]) for r in reader.table(m, 3, "field point record %d")]
    return deck


def result_records(path):
    """The records of a result file written by bem2d (CR LF endings), without the last
    empty line."""
    lines = read_lines(path)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def read_free_format_table(path, columns):
    """The rows of a free-format result file with `columns` reals a record."""
    lines = result_records(path)
    reader = FreeFormatReader(path, lines)
    return reader.table(len(lines), columns, "record %d")


def read_field_potentials(path):
    """(x, y, potential) of each fixed record of phi_domain.plt: a blank, three 18-column
    fields, where a three-digit exponent takes the place of the letter E."""
    rows = []
    for line_number, line in enumerate(result_records(path), 1):
        fields = [line[1 + 18 * k:19 + 18 * k].strip() for k in range(3)]
        row = []
        for text in fields:
            try:
                value = float(text) if "E" in text else to_real(text)
            except ValueError:
                value = None
            if value is None:
                raise FormatError(f"{path}, line {line_number}: {text!r} is not a number")
            row.append(value)
        rows.append(row)
    return rows
