// Fixed records of exponent fields, as "phi_domain.plt" and "grad_domain.plt" hold them: a blank,
// then 18-column exponent fields (format_exponent_field), one record per field point.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "core/record_output.h"

namespace bem2d {

// One field of every record: record i takes values[i·stride].
struct ExponentColumn {
    const double* values;
    std::size_t stride;
};

// Writes `count` records, each a blank and one field from every column in turn. The records are
// formatted in parallel batches and written in order.
void write_exponent_records(std::size_t count, std::initializer_list<ExponentColumn> columns, RecordOutput& file);

}  // namespace bem2d
