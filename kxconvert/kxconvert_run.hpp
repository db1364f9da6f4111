#pragma once

#include "buffered_writer.hpp"
#include "key_record.hpp"

// How one record went.
enum class entry_result {
    line_written,
    no_name,
    misread_name,
    end,
    truncated,
    read_error,
};

// Reads the next record from `in` and writes its line to `out`; a record without a name, or with
// one that the keyboard configuration would misread, writes nothing. Write failures stay in
// `out`.
entry_result convert_entry(record_reader& in, buffered_writer& out, key_record& record);

// The whole run of kxconvert; returns the exit status.
int kxconvert_main(int argc, char** argv);
