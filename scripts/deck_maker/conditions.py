"""Which sides a --bc names, and the condition each side gets."""

import boundary_conditions
import expression
from .errors import DeckError


def resolve_selector(text, sides, geometry):
    by_name = {}
    for side in sides:
        for name in side.names + geometry.loop_names[side.loop]:
            by_name.setdefault(name, []).append(side)
    count = len(sides)
    chosen = []
    for token in (t.strip() for t in text.split(",")):
        if token == "all":
            chosen += sides
        elif token in by_name:
            chosen += by_name[token]
        else:
            lo, dash, hi = token.partition("-")
            try:
                first, last = int(lo), int(hi) if dash else int(lo)
            except ValueError:
                names = ", ".join(sorted(by_name))
                raise DeckError(f"unknown side {token!r}: use all, {names} or numbers "
                                f"1-{count}")
            if not 1 <= first <= last <= count:
                raise DeckError(f"side range {token!r} is outside 1-{count}")
            chosen += [s for s in sides if first <= s.index <= last]
    return chosen


def parse_requests(texts):
    """(selector, condition) of each --bc SIDES=CONDITION; the condition may leave its value
    to --exact (a bare potential or flux)."""
    requests = []
    for text in texts:
        selector, sep, condition = text.partition("=")
        shown = f"--bc {expression.excerpt(text)}"
        if not sep or not selector.strip() or not condition.strip():
            raise DeckError(f"{shown}: expected SIDES=CONDITION, e.g. left=potential:0 or "
                            f"2-4=flux")
        try:
            parsed = boundary_conditions.parse_condition(condition.strip(),
                                                         value_optional=True)
        except boundary_conditions.ConditionError as exc:
            raise DeckError(f"{shown}: {exc}") from None
        requests.append((selector.strip(), parsed, shown))
    return requests


def assign_conditions(sides, geometry, requests, exact):
    """The condition of each side (by its number), later --bc winning; sides no --bc names
    get the exact potential."""
    condition = {}
    for selector, parsed, shown in requests:
        if not parsed.texts and exact is None:
            word = "potential" if parsed.kind == 1 else "flux"
            raise DeckError(f"--bc {selector}={word} takes its values from --exact, which "
                            f"is not given (or write {word}:VALUE)")
        for side in resolve_selector(selector, sides, geometry):
            condition[side.index] = (parsed, shown)
    for side in sides:
        if side.index not in condition:
            if exact is None:
                raise DeckError(f"side {side.index} has no boundary condition: give a --bc "
                                f"for it, or --exact to prescribe the exact potential")
            condition[side.index] = (boundary_conditions.Condition(1, (), ()), "--exact")
    return condition
