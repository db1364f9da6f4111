/*
 * Decides whether a walked save state is usable and cuts its bytes to the part that is kept. Both
 * trimming functions keep one order: trim_save_state works on the buffer in place,
 * save_state_problem judges the facts it returns, and only an accepted state is resized to
 * kept_bytes. They differ in how a refusal is told, by a false return or by the problem inside the
 * returned game_data.
 */
#include "uef_trim.hpp"

std::optional<data_problem> save_state_problem(const save_state_facts& facts) {
    // Starts out as the no_state_chunks problem, which is why that case only breaks; the other
    // refusals overwrite the kind.
    data_problem problem{data_problem_kind::no_state_chunks, 0, 0, save_state_refusal(facts)};
    switch (refusal_of(facts)) {
        case state_refusal::none:
            return std::nullopt;
        case state_refusal::not_uef:
            problem.kind = data_problem_kind::not_uef;
            break;
        case state_refusal::damaged:
            problem.kind = data_problem_kind::damaged;
            problem.value = facts.end_offset;
            break;
        case state_refusal::tape:
            problem.kind = data_problem_kind::tape;
            break;
        case state_refusal::no_state_chunks:
            break;
    }
    return problem;
}

bool trim_uef_bytes(std::vector<uint8_t>& data, data_problem* problem) {
    save_state_facts facts = trim_save_state(data);
    if (std::optional<data_problem> failed = save_state_problem(facts)) {
        if (problem != nullptr) {
            *problem = *failed;
        }
        // The vector is not cut to kept_bytes on this path, so the return value, not the size,
        // tells whether it holds a trimmed state.
        return false;
    }
    data.resize(static_cast<size_t>(facts.kept_bytes));
    return true;
}

game_data trim_uef_data(const game_file& file) {
    game_data data = load_data(file);
    if (data) {
        save_state_facts facts = trim_save_state(data.bytes);
        data.problem = save_state_problem(facts);
        if (data.problem) {
            data.bytes = {};
        } else {
            data.bytes.resize(static_cast<size_t>(facts.kept_bytes));
        }
    }
    return data;
}
