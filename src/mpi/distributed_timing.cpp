// The timing line of a distributed run, in the layout of the one-process run.
#include <mpi.h>

#include "core/free_format.h"
#include "mpi/distributed_phases.h"
#include "results/run_timing.h"

namespace bem2d {

// Sums the CPU time used since cpu_start over all processes and writes it with the local
// wall-clock time, between blank free-format records, to both outputs.
void report_distributed_run_time(double cpu_start, RecordOutput* console, RecordOutput* report) {
    const double cpu_used = process_cpu_seconds() - cpu_start;
    double cpu_all = 0;
    MPI_Reduce(&cpu_used, &cpu_all, 1, MPI_DOUBLE, MPI_SUM, 0, MPI_COMM_WORLD);
    // Must stay after the reduction, which every process has to join. A caller that passes a
    // console must pass a report too, since only console is tested.
    if (!console) return;
    std::array<float, 2> parts{};
    const float wall = elapsed_seconds(parts);
    write_free_format(*console, {});
    write_free_format(*report, {});
    for (RecordOutput* out : {console, report}) {
        const auto line = timing_line(cpu_all, wall);
        out->write_record(std::string_view(line.data(), line.size()));
    }
    write_free_format(*console, {});
    write_free_format(*report, {});
}

}  // namespace bem2d
