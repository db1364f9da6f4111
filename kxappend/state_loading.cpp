#include "state_loading.hpp"

#include <utility>

#include "gzip_unpack.hpp"
#include "save_state_check.hpp"
#include "uef_trim.hpp"

game_data prepare_save_state(game_data loaded, findings& found) {
    if (!loaded) {
        return loaded;
    }
    std::vector<uint8_t>& bytes = loaded.bytes;
    if (is_gzip(bytes)) {
        unpack_result unpacked = gunzip(bytes);
        if (unpacked.error != unpack_error::none) {
            return game_data{{},
                             data_problem{data_problem_kind::compressed, 0, unpacked.offset,
                                          unpack_reason(unpacked)}};
        }
        bytes = std::move(unpacked.bytes);
    }
    save_state_facts facts = walk_save_state(bytes);
    data_problem problem{data_problem_kind::not_uef};
    if (!trim_uef_bytes(bytes, &problem)) {
        if (problem.kind == data_problem_kind::no_state_chunks && facts.tape_chunks &&
            !facts.state_chunks) {
            problem = {data_problem_kind::tape, 0, 0, save_state_refusal(facts)};
        }
        return game_data{{}, problem};
    }
    found = save_state_findings(facts);
    return loaded;
}
