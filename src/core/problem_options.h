// What the command line makes of the problem, set in the record before its arrays are created:
// what kind 3 stands for, and which side of the loops the region lies on.
#pragma once

namespace bem2d {

struct ProblemOptions {
    bool robin = false;     // kind 3 is the convection condition q = h·(u∞ − u), h in transfer
    bool exterior = false;  // the region is the unbounded outside of the loops
    double net_flux = 0.0;  // under exterior: Q = Σ_j q_j·L_j, the net flux out of the region
};

}  // namespace bem2d
