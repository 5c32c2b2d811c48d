"""Types of the scripts' numeric options, for argparse: a bad value is a usage error (exit
status 2) with one line saying what was expected."""

import argparse
import math


def number(parse=float, above=None, least=None, what=None):
    """The type of a finite number read by `parse`, greater than `above` or at least `least`."""
    def convert(text):
        try:
            value = parse(text)
        except ValueError:
            raise argparse.ArgumentTypeError(
                f"not {'an integer' if parse is int else 'a number'}: {text!r}") from None
        if not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"not a finite number: {text!r}")
        if above is not None and not value > above:
            raise argparse.ArgumentTypeError(
                f"must be {what or ('positive' if above == 0 else f'more than {above}')}: "
                f"{text!r}")
        if least is not None and value < least:
            raise argparse.ArgumentTypeError(f"must be {what or f'at least {least}'}: "
                                             f"{text!r}")
        return value
    return convert


finite_float = number()
positive_float = number(above=0.0)
non_negative_float = number(least=0.0, what="not negative")
positive_int = number(int, least=1)
