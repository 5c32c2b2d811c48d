/*
 * Puts the same opening records on the report and the console, finishing each record on both
 * before the next begins; committing the report is left to the caller.
 */
#include "driver/run_header.h"

#include "core/free_format.h"

namespace bem2d {

void write_run_header(const BemProblem& p, RecordOutput& report, RecordOutput& console) {
    const std::string_view title(p.title.data(), p.title.size());
    for (RecordOutput* out : {&report, &console}) out->write_record(title);
    for (RecordOutput* out : {&report, &console}) write_free_format(*out, {});
    for (RecordOutput* out : {&report, &console})
        write_free_format(*out, {std::string_view(" Total number of elements ="), p.n_elements});
    for (RecordOutput* out : {&report, &console}) write_free_format(*out, {});
}

}  // namespace bem2d
