// A steel block 40 mm wide and 5 mm thick with five fins 2 mm thick and 20 mm tall, drawn in
// millimetres with OpenCASCADE's booleans (msh2deck --scale 0.001 turns it into metres).
// The boundary groups: base (y = 0, held at the heater's temperature), ends (x = 0 and
// x = 40 below the fins, insulated), gaps (the block's top between the fins) and fins (the
// sides and tips of the fins), both cooled by the air.
SetFactory("OpenCASCADE");
Mesh.MeshSizeMax = 0.5;       // element length on the boundary and inside, in mm

Rectangle(1) = {0, 0, 0, 40, 5};
// each fin reaches 1 mm into the block, so that the union fuses them into one surface
// (rectangles that only touch along an edge stay separate faces)
For k In {0:4}
  Rectangle(2 + k) = {3 + 8 * k, 4, 0, 2, 21};
EndFor
BooleanUnion{ Surface{1}; Delete; }{ Surface{2:6}; Delete; }

base[] = Curve In BoundingBox{-1, -1, -1, 41, 0.1, 1};
ends[] = Curve In BoundingBox{-1, -1, -1, 0.1, 5.1, 1};
ends[] += Curve In BoundingBox{39.9, -1, -1, 41, 5.1, 1};
gaps[] = Curve In BoundingBox{-1, 4.9, -1, 41, 5.1, 1};
fins[] = Curve{:};
fins[] -= {base[], ends[], gaps[]};

Physical Curve("base") = {base[]};
Physical Curve("ends") = {ends[]};
Physical Curve("gaps") = {gaps[]};
Physical Curve("fins") = {fins[]};
Physical Surface("block") = {Surface{:}};
