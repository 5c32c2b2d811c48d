// bem2d._bem2d: the solver's phases for the Python package (bem2d/__init__.py checks the arrays
// and gives them here in the record's layout). The interpreter lock is released while the
// phases run; a failure that stops a run raises bem2d.Error with the program's message.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/element_terms.h"
#include "core/free_format.h"
#include "core/run_failure.h"
#include "python/deck_files.h"
#include "python/numpy_arrays.h"
#include "python/solve_problem.h"
#include "results/results_phases.h"

namespace py = pybind11;

namespace bem2d {
namespace {
// What stop_run throws in the interpreter in place of ending the process.
struct RunStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installed as the stop handler when the module loads, so a failure deep in a phase unwinds to the
// binding instead of returning to the failed step. Its text becomes the message of the Python
// exception.
[[noreturn]] void throw_run_stopped(const std::string& message) { throw RunStopped(message); }

using Points = py::array_t<double, py::array::c_style>;    // M × 2 (or N × 2 nodes)
using Elements = py::array_t<std::int32_t, py::array::c_style>;  // N × 2
using Column = py::array_t<double, 0>;                      // N, any stride

// The length of the first dimension, narrowed to the solver's 32-bit counts: shape (5, 2) gives 5,
// and a zero-dimensional array gives 0 rather than an invalid shape lookup.
std::int32_t rows(const py::array& array) { return std::int32_t(array.ndim() > 0 ? array.shape(0) : 0); }

// Gathers pointers, counts and steps without copying, so the result is usable only while the
// arrays passed in are alive. Callers build it with the interpreter lock still held, then work
// from the raw pointers.
ProblemInput problem_input(const Points& nodes, const Elements& elements, const Column& kinds, const Column& values,
                           const Points& field_points, const std::optional<Column>& transfer, bool exterior = false,
                           double net_flux = 0.0) {
    ProblemInput input;
    if (transfer) {
        input.transfer = transfer->data();
        // numpy counts strides in bytes, the solver in doubles: a column cut from an N × 2 array
        // of doubles has stride 16 and so step 2. The pair arrays need no step because their type
        // forces contiguous row order.
        input.transfer_step = transfer->strides(0) / py::ssize_t(sizeof(double));
        input.options.robin = true;
    }
    input.options.exterior = exterior;
    input.options.net_flux = net_flux;
    // The node count serves as the element count, so elements, kinds, values and any transfer
    // column must have as many rows as nodes; nothing here compares them.
    input.n_elements = rows(nodes);
    input.n_field_points = rows(field_points);
    input.node_xy = nodes.data();
    input.element_nodes = elements.data();
    input.kinds = kinds.data();
    input.kinds_step = kinds.strides(0) / py::ssize_t(sizeof(double));
    input.values = values.data();
    input.values_step = values.strides(0) / py::ssize_t(sizeof(double));
    input.field_xy = field_points.data();
    return input;
}

// A solved problem, with the caller's arrays that its record borrows kept alive beside it.
struct Solved {
    // Holds a mutex and so can be neither copied nor moved; solve therefore builds the whole
    // object in place behind a unique_ptr.
    SolvedProblem solved;
    py::object nodes, elements;
};

// C, the potential at infinity of a problem solved under exterior: the system's last unknown.
std::optional<double> solved_potential_at_infinity(const Solved& s) {
    // The solution holds one unknown per element and then C, so with 4 elements C is solution[4].
    // A bounded region or an empty boundary has no such entry, and Python receives None.
    const BemProblem& p = s.solved.run.problem;
    if (!p.options.exterior || p.n_elements < 1) return std::nullopt;
    return p.solution[element_count(p)];
}

// Python gets its own memory, so changing the returned array leaves the record, which later
// evaluations read, as it was.
py::array_t<double> copy_of(const double* values, std::size_t count) {
    py::array_t<double> array{py::ssize_t(count)};
    std::copy(values, values + count, array.mutable_data());
    return array;
}

// The solver leaves a single unknown per element; joined with the element's condition it gives
// both the potential and the flux, returned as two columns in element order.
py::tuple boundary_pairs(const SolvedProblem& solved) {
    const BemProblem& p = solved.run.problem;
    const std::size_t n = element_count(p);
    py::array_t<double> u{py::ssize_t(n)}, q{py::ssize_t(n)};
    double* up = u.mutable_data();
    double* qp = q.mutable_data();
    for (std::size_t j = 0; j < n; ++j) {
        const BoundaryPair pair = boundary_values(p, j, p.solution[j]);
        up[j] = pair.u;
        qp[j] = pair.q;
    }
    return py::make_tuple(u, q);
}

std::unique_ptr<Solved> solve(const Points& nodes, const Elements& elements, const Column& kinds, const Column& values,
                              const Points& field_points, const std::optional<Column>& transfer, bool fast,
                              double tolerance, double preconditioner_tolerance, bool exterior, double net_flux,
                              int threads) {
    auto result = std::make_unique<Solved>();
    // These assignments share the arrays rather than copy them. If the binding converted an
    // argument, the converted array is what the record points into, and this reference keeps it
    // from vanishing when the call ends.
    result->nodes = nodes;
    result->elements = elements;
    SolvedProblem& solved = result->solved;
    solved.options.fast = fast;
    // Zero or a negative tolerance leaves the default of RunOptions in force, while the
    // preconditioner's tolerance is passed on as given.
    if (tolerance > 0) solved.options.tolerance = tolerance;
    solved.options.preconditioner_tolerance = preconditioner_tolerance;
    solved.threads = threads;
    const ProblemInput input = problem_input(nodes, elements, kinds, values, field_points, transfer, exterior, net_flux);
    // Carries the transfer, exterior and net flux choices made in problem_input into the run's own
    // options, before the phases start.
    solved.options.problem = input.options;
    {
        // The inner block ends the release before the result is returned. If the run stops by
        // exception, the destructor takes the lock back during unwinding, before the Python error
        // is made.
        const py::gil_scoped_release unlocked;
        solve_problem(solved, input);
    }
    return result;
}

// The potential at the points, and with `gradient` its gradient (M × 2), with the warnings about them.
py::tuple evaluate(Solved& result, const Points& points, bool gradient) {
    // Fresh for each call, so warnings about these points do not mix with those kept from the
    // solve.
    Warnings warnings{nullptr, {}};
    PointValues values;
    {
        const py::gil_scoped_release unlocked;
        values = evaluate_at_points(result.solved, points.data(), rows(points), gradient, warnings);
    }
    py::object gradients = py::none();
    if (gradient) gradients = handed_to_numpy(std::move(values.gradient.xy), {rows(points), 2});
    return py::make_tuple(handed_to_numpy(std::move(values.potential), {rows(points)}), gradients, warnings.lines);
}

py::tuple read_deck(const std::string& path) {
    BemProblem p;
    {
        const py::gil_scoped_release unlocked;
        read_deck_file(path, p);
    }
    // Both counts are taken before the arrays are moved out of the problem below.
    const py::ssize_t n = py::ssize_t(element_count(p)), m = py::ssize_t(field_point_count(p));
    // Bytes rather than str, so a title that is not valid UTF-8 still reaches Python unchanged.
    const py::bytes title(p.title.data(), p.title.size());
    return py::make_tuple(title, handed_to_numpy(std::move(p.node_xy), {n, 2}),
                          handed_to_numpy(std::move(p.element_nodes), {n, 2}), handed_to_numpy(std::move(p.bc), {n, 2}),
                          handed_to_numpy(std::move(p.field_xy), {m, 2}), handed_to_numpy(std::move(p.transfer), {n}));
}

void write_deck(const std::string& path, const std::string& title, const Points& nodes, const Elements& elements,
                const Column& kinds, const Column& values, const Points& field_points,
                const std::optional<Column>& transfer) {
    // Exterior and net flux stay at their defaults here, as this function takes neither.
    const ProblemInput input = problem_input(nodes, elements, kinds, values, field_points, transfer);
    const py::gil_scoped_release unlocked;
    write_deck_file(path, title, input);
}

std::vector<std::string> check(const Points& nodes, const Elements& elements, const Column& kinds,
                               const Column& values, const Points& field_points, const std::optional<Column>& transfer,
                               bool exterior) {
    const ProblemInput input = problem_input(nodes, elements, kinds, values, field_points, transfer, exterior);
    // The strings are built without the lock; they become a Python list only after the return,
    // when it is held again.
    const py::gil_scoped_release unlocked;
    return check_problem_input(input);
}
}  // namespace
}  // namespace bem2d

PYBIND11_MODULE(_bem2d, m) {
    using namespace bem2d;
    // No failure may end the interpreter: stop_run throws, and the exception reaches Python.
    set_stop_handler(throw_run_stopped);
    // Derived from ValueError, so callers that catch ValueError also catch a stopped run.
    py::register_exception<RunStopped>(m, "Error", PyExc_ValueError);

    // No constructor is bound: Python obtains a Solved only from solve.
    py::class_<Solved>(m, "Solved")
        .def_property_readonly("status", [](const Solved& s) { return s.solved.run.solve.record_status; })
        .def_property_readonly("iterations", [](const Solved& s) { return s.solved.run.solve.iterations; })
        .def_property_readonly("error_estimate", [](const Solved& s) { return s.solved.run.solve.error_estimate; })
        .def_property_readonly("warnings", [](const Solved& s) { return s.solved.warnings.lines; })
        .def_property_readonly("potential_at_infinity", &solved_potential_at_infinity)
        .def("boundary_values",
             [](const Solved& s) {
                 // Stops after the element unknowns, so under exterior the trailing C is left out.
                 return copy_of(s.solved.run.problem.solution.data(), element_count(s.solved.run.problem));
             })
        .def("boundary_pairs", [](const Solved& s) { return boundary_pairs(s.solved); })
        .def("collocation_points",
             [](const Solved& s) {
                 const std::size_t n = element_count(s.solved.run.problem);
                 // Copies x, y pairs as one run, then shapes them: 3 elements give 6 numbers,
                 // returned as 3 × 2.
                 return copy_of(s.solved.run.problem.colloc_xy.data(), 2 * n).reshape({py::ssize_t(n), py::ssize_t(2)});
             })
        .def("take_field_potentials",
             [](Solved& s) {
                 // The length is read before the storage is moved away. The potentials leave the
                 // record, so a caller should take them once and keep them.
                 const py::ssize_t m = py::ssize_t(s.solved.field_phi.size());
                 return handed_to_numpy(std::move(s.solved.field_phi), {m});
             })
        .def("evaluate", &evaluate, py::arg("points"), py::arg("gradient"));

    // Names attach by position and must follow the parameter order of solve. None has a default,
    // so the caller passes every one, with None for an absent transfer.
    m.def("solve", &solve, py::arg("nodes"), py::arg("elements"), py::arg("kinds"), py::arg("values"),
          py::arg("field_points"), py::arg("transfer"), py::arg("fast"), py::arg("tolerance"),
          py::arg("preconditioner_tolerance"), py::arg("exterior"), py::arg("net_flux"), py::arg("threads"));
    // Bound without argument names, as write_deck is, so both accept positional arguments only.
    m.def("check", &check);
    m.def("read_deck", &read_deck, py::arg("path"));
    // The program's number fields, for comparing results with its files.
    m.def("real_field", [](double value) {
        // The formatter fills a fixed width with no terminator, hence the explicit length when the
        // string is made.
        char field[kRealFieldWidth];
        format_real_field(value, field);
        return std::string(field, sizeof field);
    });
    m.def("exponent_field", [](double value) {
        char field[18];
        format_exponent_field(value, field);
        return std::string(field, sizeof field);
    });
    m.def("write_deck", &write_deck);
}
