#include "state_loading.hpp"

#include <utility>

#include "gzip_unpack.hpp"
#include "save_state_check.hpp"
#include "uef_trim.hpp"

state_data prepare_save_state(state_buffers& buffers, findings& found) {
    byte_buffer* state = &buffers.file;
    if (is_gzip(buffers.file)) {
        unpack_result unpacked =
            gunzip(buffers.file, max_unpacked_state, std::move(buffers.unpacked));
        buffers.unpacked = std::move(unpacked.bytes);
        if (unpacked.error != unpack_error::none) {
            return state_data{{},
                              data_problem{data_problem_kind::compressed, 0, unpacked.offset,
                                           unpack_reason(unpacked)}};
        }
        state = &buffers.unpacked;
    }
    save_state_facts facts = trim_save_state(*state);
    if (std::optional<data_problem> problem = save_state_problem(facts)) {
        return state_data{{}, problem};
    }
    found = save_state_findings(facts);
    return state_data{std::span<const uint8_t>(*state).first(static_cast<size_t>(facts.kept_bytes)),
                      std::nullopt};
}

state_data load_save_state(const game_file& file, state_buffers& buffers, findings& found) {
    if (std::optional<data_problem> problem = load_data(file, buffers.file)) {
        return state_data{{}, problem};
    }
    return prepare_save_state(buffers, found);
}
