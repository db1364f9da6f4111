// Any bytes as a save-state file, compressed or not: unpacking stays within its bound and our own
// unpacking (the page's) gives what the build's gives, byte for byte and failure for failure; the
// walk agrees with trimming on what is kept, and feeding the bytes in pieces, or only those the
// walk asks to see, changes nothing.
#include <cstdlib>
#include <vector>

#include "gzip_unpack.hpp"
#include "save_state_check.hpp"
#include "uef_trim.hpp"

namespace {

// Small inputs unpack within 1 MiB, so that most runs stay fast; inputs large enough to reach
// the programs' own bound (a 16 KiB deflate stream can stand for 16 MiB) are held to it.
constexpr size_t small_unpack_limit = 1024 * 1024;
constexpr size_t large_input = 16 * 1024;

// The chunks a walk tells of, as their number and a hash of their ids in order.
struct id_counter : chunk_observer {
    void chunk_read(uint16_t id) override {
        ++count;
        hash = hash * 31 + id;
    }
    size_t count = 0;
    uint64_t hash = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> state(data, data + size);
    if (is_gzip(state)) {
        const size_t fuzz_unpack_limit =
            size >= large_input ? max_unpacked_state : small_unpack_limit;
        unpack_result unpacked = gunzip(state, fuzz_unpack_limit);
        if (unpacked.bytes.size() > fuzz_unpack_limit ||
            (unpacked.error != unpack_error::none) != !unpack_reason(unpacked).empty() ||
            (unpacked.error != unpack_error::none && !unpacked.bytes.empty())) {
            std::abort();
        }
        unpack_result own = own_gunzip(state, fuzz_unpack_limit);
        if (own.error != unpacked.error || own.bytes != unpacked.bytes ||
            (own.error != unpack_error::too_large && own.offset != unpacked.offset)) {
            std::abort();
        }
        if (unpacked.error != unpack_error::none) {
            return 0;
        }
        state.assign(unpacked.bytes.begin(), unpacked.bytes.end());
    }
    save_state_facts facts = walk_save_state(state);
    findings found = save_state_findings(facts);
    std::string refusal = save_state_refusal(facts);

    id_counter in_pieces;
    save_state_walker walker(state.size(), &in_pieces);
    for (size_t pos = 0; pos < state.size(); pos += 7) {
        walker.feed(std::span(state).subspan(pos, std::min<size_t>(7, state.size() - pos)));
    }
    // Fed only what the walk needs to see, the rest passed over.
    id_counter passing;
    save_state_walker passer(state.size(), &passing);
    for (size_t pos = 0; pos < state.size();) {
        uint64_t left = state.size() - pos;
        if (uint64_t n = std::min(passer.passable(), left); n > 0) {
            passer.pass(n);
            pos += n;
            continue;
        }
        size_t n = static_cast<size_t>(std::min(passer.needed(), left));
        if (n == 0) {
            std::abort();  // neither to pass over nor to see: the walk would stall
        }
        passer.feed(std::span(state).subspan(pos, n));
        pos += n;
    }
    for (const save_state_facts* other : {&walker.facts(), &passer.facts()}) {
        if (other->kept_bytes != facts.kept_bytes || other->kept_kinds != facts.kept_kinds ||
            other->end != facts.end || other->end_offset != facts.end_offset ||
            other->machine != facts.machine || other->second_processor != facts.second_processor) {
            std::abort();
        }
    }
    if (in_pieces.hash != passing.hash || in_pieces.count != passing.count) {
        std::abort();
    }

    bool kept = trim_uef_bytes(state);
    if (kept != refusal.empty() || (kept && state.size() != facts.kept_bytes)) {
        std::abort();
    }
    for (const finding& f : found) {
        if (f.text.empty() ||
            (f.offset > facts.size && f.kind != finding_kind::state_missing_chunk)) {
            std::abort();
        }
    }
    return 0;
}
