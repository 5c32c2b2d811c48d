"""Boundary values written as formulas (`1 - x^2`, `nx + 2*ny`), parsed by a small grammar.

User text is never handed to Python: it is read into a tree of numbers, names and operators,
and the tree is evaluated with NumPy on every element midpoint at once.

    sum     := product (('+' | '-') product)*
    product := unary (('*' | '/') unary)*
    unary   := ('+' | '-') unary | power
    power   := atom (('^' | '**') unary)?     right-grouping: 2^3^2 is 2^9, -x^2 is -(x^2)
    atom    := number | name | name '(' sum ')' | '(' sum ')'
"""

import re

import numpy as np


class ExpressionError(ValueError):
    """Text that is not a formula of the grammar, or that names something unknown."""


FUNCTIONS = {
    "sin": np.sin, "cos": np.cos, "tan": np.tan,
    "asin": np.arcsin, "acos": np.arccos, "atan": np.arctan,
    "sinh": np.sinh, "cosh": np.cosh, "tanh": np.tanh,
    "exp": np.exp, "log": np.log, "sqrt": np.sqrt, "abs": np.abs,
}
CONSTANTS = {"pi": np.pi, "e": np.e}

TOKEN = re.compile(r"\s*(?:(?P<number>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)"
                   r"|(?P<name>[A-Za-z_]\w*)|(?P<op>\*\*|[-+*/^()]))")


def tokens(text):
    """(kind, text, column) for each token, then ('end', '', column)."""
    found, at = [], 0
    while True:
        while at < len(text) and text[at].isspace():
            at += 1
        if at == len(text):
            found.append(("end", "", at + 1))
            return found
        m = TOKEN.match(text, at)
        if m is None:
            raise ExpressionError(f"unexpected {text[at]!r} at column {at + 1}")
        kind = m.lastgroup
        found.append((kind, m.group(kind), at + 1))
        at = m.end()


class Parser:
    """Recursive descent over the token list; the tree is nested tuples:
    ('num', v), ('var', name), ('neg', a), ('call', name, a), (op, a, b)."""

    def __init__(self, text, variables):
        self.text = text
        self.variables = variables
        self.toks = tokens(text)
        self.at = 0

    def peek(self):
        return self.toks[self.at]

    def take(self):
        tok = self.toks[self.at]
        self.at += 1
        return tok

    def fail(self, what, tok):
        found = "the end" if tok[0] == "end" else repr(tok[1])
        raise ExpressionError(f"expected {what} at column {tok[2]}, found {found}")

    def parse(self):
        tree = self.sum()
        if self.peek()[0] != "end":
            self.fail("an operator", self.peek())
        return tree

    def sum(self):
        tree = self.product()
        while self.peek()[1] in ("+", "-") and self.peek()[0] == "op":
            op = self.take()[1]
            tree = (op, tree, self.product())
        return tree

    def product(self):
        tree = self.unary()
        while self.peek()[1] in ("*", "/") and self.peek()[0] == "op":
            op = self.take()[1]
            tree = (op, tree, self.unary())
        return tree

    def unary(self):
        tok = self.peek()
        if tok[0] == "op" and tok[1] in ("+", "-"):
            self.take()
            operand = self.unary()
            return ("neg", operand) if tok[1] == "-" else operand
        return self.power()

    def power(self):
        base = self.atom()
        if self.peek()[0] == "op" and self.peek()[1] in ("^", "**"):
            self.take()
            return ("^", base, self.unary())
        return base

    def atom(self):
        tok = self.take()
        kind, text = tok[0], tok[1]
        if kind == "number":
            return ("num", float(text))
        if kind == "op" and text == "(":
            tree = self.sum()
            if self.take()[1] != ")":
                self.fail("')'", self.toks[self.at - 1])
            return tree
        if kind == "name":
            if text in FUNCTIONS:
                if self.take()[1] != "(":
                    self.fail(f"'(' after {text}", self.toks[self.at - 1])
                argument = self.sum()
                if self.take()[1] != ")":
                    self.fail("')'", self.toks[self.at - 1])
                return ("call", text, argument)
            if text in CONSTANTS:
                return ("num", CONSTANTS[text])
            if text in self.variables:
                return ("var", text)
            if text in ("nx", "ny"):
                raise ExpressionError(f"{text} (the outward normal) at column {tok[2]} is "
                                      f"known in flux conditions only")
            known = ", ".join(self.variables)
            raise ExpressionError(f"unknown name {text!r} at column {tok[2]} "
                                  f"(variables: {known}; functions: "
                                  f"{' '.join(FUNCTIONS)}; constants: pi e)")
        self.fail("a number, a name or '('", tok)


def parse(text, variables):
    """The tree of `text`, whose free names must be among `variables`."""
    try:
        return Parser(text, tuple(variables)).parse()
    except RecursionError:
        raise ExpressionError("the formula is nested too deeply") from None


def evaluate(tree, values):
    """The tree evaluated on the arrays `values` ({name: array}); overflow gives inf, an
    undefined result NaN, never an exception or a long computation (powers are floats)."""
    kind = tree[0]
    if kind == "num":
        return tree[1]
    if kind == "var":
        return values[tree[1]]
    if kind == "neg":
        return -evaluate(tree[1], values)
    if kind == "call":
        return FUNCTIONS[tree[1]](evaluate(tree[2], values))
    # NumPy doubles, so that 1/0 gives inf rather than an exception
    a, b = np.float64(evaluate(tree[1], values)), evaluate(tree[2], values)
    if kind == "+":
        return a + b
    if kind == "-":
        return a - b
    if kind == "*":
        return a * b
    if kind == "/":
        return np.true_divide(a, b)
    return np.power(a, b)


def evaluate_everywhere(tree, values, count):
    """The tree's values as an array of `count` doubles, under NumPy's silent mode."""
    with np.errstate(all="ignore"):
        result = evaluate(tree, values)
    return np.broadcast_to(np.asarray(result, dtype=float), (count,)).copy()
