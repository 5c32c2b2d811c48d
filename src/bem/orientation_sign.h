// Which side of a line a point lies on, decided exactly for any finite doubles: the crossing
// and on-the-boundary checks must tell "on the element" from "a rounding away from it".
#pragma once

namespace bem2d {

// The sign of the determinant (bx − ax)(cy − ay) − (by − ay)(cx − ax): +1 when c lies to the left
// of the line from a to b, −1 to its right, 0 exactly on it. Exact whatever the floating-point
// mode: the double result is taken when its error bound shows its sign, else the determinant is
// summed exactly from the coordinates' integer significands. Not-a-number or infinite
// coordinates give 0.
int orientation_sign(double ax, double ay, double bx, double by, double cx, double cy);

}  // namespace bem2d
