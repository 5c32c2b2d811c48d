"""Boundary values written as formulas (`1 - x^2`, `nx + 2*ny`, `atan2(y, x)`), parsed by a
small grammar.

User text is never handed to Python: it is read into a postfix program of numbers, names and
operators, which is evaluated with NumPy on every element midpoint at once. Both the parser
and the evaluation keep their own stacks, so a sum of a million terms or a formula nested a
thousand deep costs memory, not Python's recursion limit.

    sum     := product (('+' | '-') product)*
    product := unary (('*' | '/') unary)*
    unary   := ('+' | '-') unary | power
    power   := atom (('^' | '**') unary)?     right-grouping: 2^3^2 is 2^9, -x^2 is -(x^2)
    atom    := number | name | name '(' sum (',' sum)* ')' | '(' sum ')'
"""

import re
from dataclasses import dataclass

import numpy as np


class ExpressionError(ValueError):
    """Text that is not a formula of the grammar, or that names something unknown."""


def _minimum(*args):
    return np.minimum.reduce(np.broadcast_arrays(*args)) if len(args) > 1 else args[0]


def _maximum(*args):
    return np.maximum.reduce(np.broadcast_arrays(*args)) if len(args) > 1 else args[0]


# name: (NumPy function, least and most arguments; None for any number)
FUNCTIONS = {
    "sin": (np.sin, 1, 1), "cos": (np.cos, 1, 1), "tan": (np.tan, 1, 1),
    "asin": (np.arcsin, 1, 1), "acos": (np.arccos, 1, 1), "atan": (np.arctan, 1, 1),
    "atan2": (np.arctan2, 2, 2),
    "sinh": (np.sinh, 1, 1), "cosh": (np.cosh, 1, 1), "tanh": (np.tanh, 1, 1),
    "exp": (np.exp, 1, 1), "log": (np.log, 1, 1), "ln": (np.log, 1, 1),
    "sqrt": (np.sqrt, 1, 1), "abs": (np.abs, 1, 1), "hypot": (np.hypot, 2, 2),
    "min": (_minimum, 1, None), "max": (_maximum, 1, None),
}
CONSTANTS = {"pi": np.pi, "e": np.e}
NORMAL = ("nx", "ny")

TOKEN = re.compile(r"(?P<number>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)"
                   r"|(?P<name>[A-Za-z_]\w*)|(?P<op>\*\*|[-+*/^(),])")

# binary operators: precedence, and whether they group to the right
BINARY = {"+": (1, False), "-": (1, False), "*": (2, False), "/": (2, False),
          "^": (4, True), "**": (4, True)}
UNARY_PRECEDENCE = 3    # below '^': -x^2 is -(x^2)
EXCERPT = 40


def excerpt(text, limit=EXCERPT):
    """The text, or its start and its length when it is long: messages quote no more."""
    if len(text) <= limit:
        return text
    return f"{text[:limit]}... ({len(text)} characters)"


@dataclass
class Token:
    kind: str      # 'number', 'name', 'op' or 'end'
    text: str
    column: int    # 1-based

    def shown(self):
        return "the end" if self.kind == "end" else repr(excerpt(self.text, 20))


def tokens(text):
    """Each token of the text, then an 'end' token."""
    found, at = [], 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            found.append(Token("end", "", at + 1))
            return found
        m = TOKEN.match(text, at)
        if m is None:
            raise ExpressionError(f"unexpected {text[at]!r} at column {at + 1}")
        found.append(Token(m.lastgroup, m.group(), at + 1))
        at = m.end()


def fail(what, tok):
    raise ExpressionError(f"expected {what} at column {tok.column}, found {tok.shown()}")


def unknown_name(tok, variables):
    if tok.text in NORMAL:
        raise ExpressionError(f"{tok.text} (the outward normal) at column {tok.column} is "
                              f"known in flux and convection conditions only")
    raise ExpressionError(f"unknown name {excerpt(tok.text, 20)!r} at column {tok.column} "
                          f"(variables: {', '.join(variables)}; functions: "
                          f"{' '.join(FUNCTIONS)}; constants: pi e)")


@dataclass
class Open:
    """A '(' on the operator stack: of a call of `function` (None for plain parentheses),
    with the arguments seen so far."""
    function: str
    token: Token
    arguments: int = 1


def parse(text, variables):
    """The postfix program of `text`, whose free names must be among `variables`: a list of
    ('num', v), ('var', name), ('neg',), ('call', name, count) and (operator,)."""
    variables = tuple(variables)
    toks = tokens(text)
    program, stack = [], []   # stack: operator texts, 'neg', or Open
    want_operand = True

    def pop_while(precedence, right):
        while stack and not isinstance(stack[-1], Open):
            top = stack[-1]
            top_precedence = UNARY_PRECEDENCE if top == "neg" else BINARY[top][0]
            if top_precedence > precedence or (top_precedence == precedence and not right):
                program.append((stack.pop(),))
            else:
                return

    def close_call(tok):
        """Pop to the innermost '(' (refusing a ')' or ',' with none open), and end its
        argument."""
        pop_while(0, False)
        if not stack:
            fail("an operator", tok)
        return stack[-1]

    k = 0
    while True:
        tok = toks[k]
        k += 1
        if want_operand:
            if tok.kind == "number":
                program.append(("num", float(tok.text)))
                want_operand = False
            elif tok.kind == "name":
                if tok.text in FUNCTIONS:
                    if toks[k].text != "(" or toks[k].kind != "op":
                        fail(f"'(' after {tok.text}", toks[k])
                    stack.append(Open(tok.text, tok))
                    k += 1
                elif tok.text in CONSTANTS:
                    program.append(("num", CONSTANTS[tok.text]))
                    want_operand = False
                elif tok.text in variables:
                    program.append(("var", tok.text))
                    want_operand = False
                else:
                    unknown_name(tok, variables)
            elif tok.kind == "op" and tok.text == "(":
                stack.append(Open(None, tok))
            elif tok.kind == "op" and tok.text in ("+", "-"):
                if tok.text == "-":
                    stack.append("neg")
            else:
                fail("a number, a name or '('", tok)
            continue
        if tok.kind == "op" and tok.text in BINARY:
            precedence, right = BINARY[tok.text]
            pop_while(precedence, right)
            stack.append("^" if tok.text == "**" else tok.text)
            want_operand = True
        elif tok.kind == "op" and tok.text == ",":
            top = close_call(tok)
            if top.function is None:
                fail("')'", tok)
            top.arguments += 1
            want_operand = True
        elif tok.kind == "op" and tok.text == ")":
            top = close_call(tok)
            stack.pop()
            if top.function is not None:
                _, least, most = FUNCTIONS[top.function]
                if top.arguments < least or (most is not None and top.arguments > most):
                    count = (f"{least}" if least == most else f"at least {least}")
                    raise ExpressionError(f"{top.function} at column {top.token.column} "
                                          f"takes {count} argument{'s' if most != 1 else ''}"
                                          f", not {top.arguments}")
                program.append(("call", top.function, top.arguments))
        elif tok.kind == "end":
            pop_while(0, False)
            if stack:
                fail("')'", tok)
            return program
        else:
            fail("an operator", tok)


def evaluate(program, values):
    """The program evaluated on the arrays `values` ({name: array}); overflow gives inf,
    an undefined result NaN, never an exception or a long computation (powers are floats)."""
    stack = []
    for step in program:
        kind = step[0]
        if kind == "num":
            stack.append(np.float64(step[1]))
        elif kind == "var":
            stack.append(values[step[1]])
        elif kind == "neg":
            stack.append(-stack.pop())
        elif kind == "call":
            count = step[2]
            arguments = stack[len(stack) - count:]
            del stack[len(stack) - count:]
            stack.append(FUNCTIONS[step[1]][0](*arguments))
        else:
            b, a = stack.pop(), np.float64(stack.pop())   # 1/0 gives inf, not an exception
            if kind == "+":
                stack.append(a + b)
            elif kind == "-":
                stack.append(a - b)
            elif kind == "*":
                stack.append(a * b)
            elif kind == "/":
                stack.append(np.true_divide(a, b))
            else:
                stack.append(np.power(a, b))
    return stack[0]


def evaluate_everywhere(program, values, count):
    """The program's values as an array of `count` doubles, under NumPy's silent mode."""
    with np.errstate(all="ignore"):
        result = evaluate(program, values)
    return np.broadcast_to(np.asarray(result, dtype=float), (count,)).copy()


def split_top_level(text, separator=","):
    """The parts of `text` between separators that lie outside every parenthesis."""
    parts, depth, start = [], 0, 0
    for at, ch in enumerate(text):
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        elif ch == separator and depth == 0:
            parts.append(text[start:at])
            start = at + 1
    parts.append(text[start:])
    return parts
