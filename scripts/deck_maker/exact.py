"""Exact harmonic functions: name -> (u(x, y), (du/dx, du/dy)(x, y)), with x, y relative to
the function's centre."""

import math


FUNCTIONS = {
    "x": (lambda x, y: x, lambda x, y: (1.0, 0.0)),
    "y": (lambda x, y: y, lambda x, y: (0.0, 1.0)),
    "x2-y2": (lambda x, y: x * x - y * y, lambda x, y: (2.0 * x, -2.0 * y)),
    "xy": (lambda x, y: x * y, lambda x, y: (y, x)),
    "x3-3xy2": (lambda x, y: x ** 3 - 3.0 * x * y * y,
                lambda x, y: (3.0 * (x * x - y * y), -6.0 * x * y)),
    "exp-cos": (lambda x, y: math.exp(x) * math.cos(y),
                lambda x, y: (math.exp(x) * math.cos(y), -math.exp(x) * math.sin(y))),
    "exp-sin": (lambda x, y: math.exp(x) * math.sin(y),
                lambda x, y: (math.exp(x) * math.sin(y), math.exp(x) * math.cos(y))),
    "log-r": (lambda x, y: 0.5 * math.log(x * x + y * y),
              lambda x, y: (x / (x * x + y * y), y / (x * x + y * y))),
    "dipole": (lambda x, y: x / (x * x + y * y),
               lambda x, y: ((y * y - x * x) / (x * x + y * y) ** 2,
                             -2.0 * x * y / (x * x + y * y) ** 2)),
    "corner": (lambda x, y: _corner(x, y)[0], lambda x, y: _corner(x, y)[1]),
}
SINGULAR_AT_CENTRE = {"log-r", "dipole"}
CUT_DIRECTION = {"corner": (1.0, 1.0)}


def _corner(x, y):
    """r^(2/3) sin(2 phi / 3), phi the angle counter-clockwise from the upward
    direction, cut along the ray towards the upper right: the solution at a
    re-entrant corner of 270 degrees whose two edges run up and to the right,
    zero on both edges."""
    theta = math.atan2(y, x)
    if theta > 0.25 * math.pi:
        theta -= 2.0 * math.pi
    phi = theta + 1.5 * math.pi
    r = math.hypot(x, y)
    alpha = 2.0 / 3.0
    u = r ** alpha * math.sin(alpha * phi)
    g = alpha * r ** (alpha - 1.0)
    return u, (g * math.sin(alpha * phi - theta), g * math.cos(alpha * phi - theta))
