/*
 * Turns a loaded save state file into the bytes for its record: gzip data is unpacked into the
 * second buffer, then the state is trimmed where it lies and scanned for its save type. The
 * returned span points into whichever buffer held the state, so it must be used before that buffer
 * changes. A state with a problem yields an empty span and leaves the caller's findings as they
 * were.
 */
#include "state_loading.hpp"

#include <utility>

#include "gzip_unpack.hpp"
#include "save_state_check.hpp"
#include "save_type_id.hpp"
#include "uef_trim.hpp"

state_data prepare_save_state(state_buffers& buffers, findings& found) {
    byte_buffer* state = &buffers.file;
    findings trailing;
    if (is_gzip(buffers.file)) {
        unpack_result unpacked =
            gunzip(buffers.file, max_unpacked_state, std::move(buffers.unpacked));
        // Handed back before the error check, since the buffer was moved into gunzip and would
        // otherwise stay moved-from after a failure.
        buffers.unpacked = std::move(unpacked.bytes);
        if (unpacked.error != unpack_error::none) {
            return state_data{{},
                              data_problem{data_problem_kind::compressed, 0, unpacked.offset,
                                           unpack_reason(unpacked)}};
        }
        state = &buffers.unpacked;
        if (unpacked.trailing > 0) {
            trailing.push_back(gzip_trailing_finding(buffers.file.size(), unpacked.trailing,
                                                     unpacked.trailing_zeros));
        }
    }
    save_state_facts facts = trim_save_state(*state);
    if (std::optional<data_problem> problem = save_state_problem(facts)) {
        return state_data{{}, problem};
    }
    // This assignment drops what an earlier state left in `found`, so the finding about trailing
    // bytes waits in its own list and is added afterwards.
    found = save_state_findings(facts);
    found.insert(found.end(), trailing.begin(), trailing.end());
    std::span<const uint8_t> kept =
        std::span<const uint8_t>(*state).first(static_cast<size_t>(facts.kept_bytes));
    save_type_scan ids;
    scan_for_save_type(ids, kept);
    if (ids.first) {
        found.push_back(save_type_finding(ids));
    }
    return state_data{kept, std::nullopt};
}

state_data load_save_state(const game_file& file, state_buffers& buffers, findings& found) {
    if (std::optional<data_problem> problem = load_data(file, buffers.file)) {
        return state_data{{}, problem};
    }
    return prepare_save_state(buffers, found);
}
