// The boundary checks in order, and the causes they offer to the later warnings.
#include "checks/boundary_checks.h"

namespace bem2d {

// Each finding is stored before its warning is issued, and the traced loops feed the later
// orientation and scale checks, so tracing must come first. When elements cross, the early return
// leaves orientation and scale as default-constructed.
BoundaryFindings check_boundary(const BemProblem& p, Warnings& warnings) {
    BoundaryFindings f;
    f.loops = trace_boundary_loops(p);
    warn_about_loops(p, f.loops, warnings);
    f.geometry = check_element_geometry(p);
    warn_about_element_geometry(p, f.geometry, warnings);
    f.crossings = find_boundary_crossings(p);
    warn_about_boundary_crossings(f.crossings, warnings);
    // Where elements cross, neither which loop lies inside which nor the capacity means anything.
    if (f.crossings.any()) return f;
    f.orientation = check_loop_orientation(p, f.loops);
    warn_about_loop_orientation(f.loops, f.orientation, warnings);
    f.scale = check_degenerate_scale(p, f.loops);  // warned about with the solve, which shows the harm
    return f;
}

// The first matching test wins, so the order is a ranking: a deck with a zero-length element and
// an open boundary gets only the zero-length text.
std::string likely_cause(const BoundaryFindings& f) {
    const ElementGeometry& g = f.geometry;
    // The verb follows the total, not the number of elements named.
    if (!g.zero_length.empty())
        return name_first_few("element", "elements", g.zero_length) + (g.zero_length.total == 1 ? " has" : " have") +
               " zero length";
    if (!g.length_overflows.empty() || !g.large_nodes.empty() || !g.large_field_points.empty())
        return "coordinates too large for squared distances";
    if (!f.loops.closed()) return "the boundary is not closed";
    // Tested ahead of the orientation, which was not judged if elements cross.
    if (f.crossings.any()) return "the boundary crosses itself";
    if (!f.orientation.all_right()) return "a loop runs the wrong way";
    if (g.coincident_node_count > 0) return "distinct nodes at the same point";
    return "";
}

// Unlike likely_cause, this ranks an open boundary last and leaves out the element geometry.
std::string field_point_advice(const BoundaryFindings& f) {
    if (f.crossings.any()) return "the boundary crosses itself, see above";
    if (!f.orientation.all_right()) return "a loop of the boundary runs the wrong way, see above";
    if (!f.loops.closed()) return "the boundary is not closed, see above";
    return "";
}

// Passes the advice to the overload taking a string, even when it is empty.
void warn_about_field_points(const FieldPointWinding& winding, const BoundaryFindings& f, Warnings& warnings) {
    if (f.geometry.breaks_integrals()) return;
    warn_about_field_points(winding, field_point_advice(f), warnings);
}

}  // namespace bem2d
