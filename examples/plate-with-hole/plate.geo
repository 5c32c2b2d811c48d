// A plate 4 x 2 with a circular hole of radius 0.5 at (1.5, 1), for bem2d through msh2deck.
// The boundary groups: inlet (x = 0), outlet (x = 4), walls (y = 0 and y = 2), hole.
h = 0.1;                      // element length on the boundary and in the plate

Point(1) = {0, 0, 0, h};
Point(2) = {4, 0, 0, h};
Point(3) = {4, 2, 0, h};
Point(4) = {0, 2, 0, h};
Point(5) = {1.5, 1, 0, h};    // centre of the hole
Point(6) = {2.0, 1, 0, h};
Point(7) = {1.5, 1.5, 0, h};
Point(8) = {1.0, 1, 0, h};
Point(9) = {1.5, 0.5, 0, h};

Line(1) = {1, 2};
Line(2) = {2, 3};
Line(3) = {3, 4};
Line(4) = {4, 1};
Circle(5) = {6, 5, 7};
Circle(6) = {7, 5, 8};
Circle(7) = {8, 5, 9};
Circle(8) = {9, 5, 6};

Curve Loop(1) = {1, 2, 3, 4};
Curve Loop(2) = {5, 6, 7, 8};
Plane Surface(1) = {1, 2};

Physical Curve("inlet") = {4};
Physical Curve("outlet") = {2};
Physical Curve("walls") = {1, 3};
Physical Curve("hole") = {5, 6, 7, 8};
Physical Surface("plate") = {1};
