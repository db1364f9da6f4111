/*
 * Walks the chunks of a UEF save state in one forward pass, then judges and trims the state by
 * what the walk recorded. The walker alternates between collecting a header into a small buffer
 * and passing over chunk data, so input may arrive in pieces cut anywhere. Its facts are the
 * shared result: refusal_of decides from them whether trimming yields data, save_state_findings
 * words the warnings and problems, and trim_save_state uses them as the bound for moving chunks.
 * They must therefore be complete before they are judged.
 */
#include "save_state_check.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "byte_order.hpp"
#include "uef_format.hpp"

namespace {

static_assert(std::size(uef_kept_chunk_ids) <= 8, "kept kinds are a bit set in one byte");

// Entry i names the chunk id at index i of uef_kept_chunk_ids, so the two orders must match; the
// assertion below compares only their lengths.
constexpr const char* kept_kind_names[] = {"CPU", "memory", "VIA", "video"};
static_assert(std::size(kept_kind_names) == std::size(uef_kept_chunk_ids));

int kept_kind_index(uint16_t id) {
    for (size_t i = 0; i < std::size(uef_kept_chunk_ids); ++i) {
        if (uef_kept_chunk_ids[i] == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// One bit for each kept id: four ids give 0x0f.
constexpr uint8_t all_kept_kinds = (1u << std::size(uef_kept_chunk_ids)) - 1;

}  // namespace

// The declared size, not the amount fed, is what chunk lengths are measured against. Data too
// short for the container header ends the walk at once with container still false, which
// refusal_of reports as not_uef.
save_state_walker::save_state_walker(uint64_t size, chunk_observer* observer)
    : observer_(observer) {
    facts_.size = size;
    if (size < uef_header_size) {
        done_ = true;  // not a container
        return;
    }
    need_ = uef_header_size;
}

// Each round either uses up chunk data or adds to the header being collected. A header split
// between two calls stays in held_ until its remaining bytes come.
void save_state_walker::feed(std::span<const uint8_t> piece) {
    while (!piece.empty() && !done_) {
        if (skip_ > 0) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(skip_, piece.size()));
            if (capture_ > 0) {
                // The first bytes of the machine chunk: byte 0 the machine, byte 2 the
                // second processor.
                size_t look = std::min(capture_, n);
                // captured_ carries over between pieces, so byte 2 is recognised even when it
                // arrives in a later call than byte 0.
                for (size_t i = 0; i < look; ++i, ++captured_) {
                    if (captured_ == 0) {
                        facts_.machine = piece[i];
                    } else if (captured_ == 2) {
                        facts_.second_processor = piece[i];
                    }
                }
                capture_ -= look;
            }
            // This can reach the end of the chunk, which resets have_ and need_ for the next
            // header.
            pass(n);
            piece = piece.subspan(n);
            continue;
        }
        size_t n = std::min(need_ - have_, piece.size());
        std::memcpy(held_ + have_, piece.data(), n);
        have_ += n;
        pos_ += n;
        piece = piece.subspan(n);
        if (have_ < need_) {
            continue;
        }
        // Only the first fill of held_ is the container header; later ones are chunk headers or
        // the stray bytes at the end.
        if (pos_ == uef_header_size && !facts_.container) {
            if (std::memcmp(held_, uef_identifier, uef_identifier_size) != 0) {
                done_ = true;
                return;
            }
            facts_.container = true;
            facts_.kept_bytes = uef_header_size;
            at_chunk_boundary();
        } else {
            chunk_header_read();
        }
    }
}

// Also used by feed for data it has looked at, so positions and chunk ends are counted in one
// place. Once the walk is done the count no longer matters and is ignored.
void save_state_walker::pass(uint64_t count) {
    if (done_) {
        return;
    }
    skip_ -= count;
    pos_ += count;
    if (skip_ == 0) {
        at_chunk_boundary();
    }
}

// Called with pos_ just behind the container header or a chunk's data. chunks_end advances only
// here, so it never covers a chunk that was refused or only partly present.
void save_state_walker::at_chunk_boundary() {
    have_ = 0;
    facts_.chunks_end = pos_;
    uint64_t left = facts_.size - pos_;
    if (left == 0) {
        done_ = true;
        return;
    }
    // The last few bytes are collected whole to tell a zero-length chunk from stray bytes.
    need_ = static_cast<size_t>(std::min<uint64_t>(left, uef_chunk_header_size));
}

void save_state_walker::chunk_header_read() {
    uint64_t start = pos_ - have_;
    uint64_t left = facts_.size - pos_;  // after the chunk header
    // feed comes here only when need_ bytes are held, so fewer than a full header means that the
    // state had no more: with 4 bytes left, need_ was 4.
    if (have_ < uef_chunk_header_size) {
        facts_.end = walk_end::stray_bytes;
        facts_.end_offset = start;
        done_ = true;
        return;
    }
    uint16_t id = get_le16(&held_[0]);
    uint32_t length = get_le32(&held_[2]);
    // A header that ends exactly at the end is never kept by trimming: with length 0 it is a
    // whole chunk all the same, with any other length it runs past.
    if (length > left) {
        // A length equal to what is left still fits. chunks_end stays at the start of this header,
        // so trimming stops in front of it.
        facts_.end = walk_end::runs_past;
        facts_.end_offset = start;
        facts_.end_id = id;
        facts_.end_length = length;
        done_ = true;
        return;
    }
    // Must come before the return below, so that an empty chunk ending the state is still
    // reported.
    if (observer_ != nullptr) {
        observer_->chunk_read(id);
    }
    // Only length 0 gets here. Leaving before the kept kinds are noted and without moving
    // chunks_end keeps the walk and the trimming agreed that this chunk is dropped.
    if (left == 0) {
        done_ = true;
        return;
    }
    // A repeated kind sets the same bit again but adds its bytes each time, since trimming keeps
    // duplicates too.
    if (uint8_t bit = kept_kind_bit(id); bit != 0) {
        facts_.kept_kinds = static_cast<uint8_t>(facts_.kept_kinds | bit);
        facts_.kept_bytes += uef_chunk_header_size + length;
    }
    facts_.tape_chunks |= (id >> 8) == 0x01;
    facts_.state_chunks |= (id >> 8) == 0x04;
    // Offset 0 can stand for "none yet" because chunk data always lies behind the container
    // header. A chunk of 1 or 2 bytes gives the machine but leaves second_processor empty.
    if (id == uef_machine_chunk_id && facts_.machine_offset == 0) {
        facts_.machine_offset = pos_;
        capture_ = static_cast<size_t>(std::min<uint32_t>(length, 3));
        captured_ = 0;
    }
    skip_ = length;
    // An empty chunk has no data to trigger the boundary step; without this call, feed would find
    // held_ still full and read the same header again.
    if (skip_ == 0) {
        at_chunk_boundary();
    }
}

save_state_facts walk_save_state(std::span<const uint8_t> state) {
    save_state_walker walker(state.size());
    walker.feed(state);
    return walker.facts();
}

save_state_facts trim_save_state(std::span<uint8_t> state) {
    save_state_facts facts = walk_save_state(state);
    // A refused state is returned with its bytes untouched.
    if (refusal_of(facts) != state_refusal::none) {
        return facts;
    }
    // The walk has checked every chunk up to chunks_end; kept ones only ever move towards the
    // front, so the result is built over the input.
    size_t end = uef_header_size;
    // Lengths need no second check below chunks_end. A dropped chunk of 16 bytes at 12 lets a kept
    // one at 28 move to 12; if that one is longer than 16 bytes, source and target overlap, hence
    // memmove. is_kept_uef_chunk must accept the same ids as kept_kind_bit, or end would not match
    // kept_bytes.
    for (size_t pos = uef_header_size; pos < facts.chunks_end;) {
        size_t chunk_size = uef_chunk_header_size + get_le32(&state[pos + 2]);
        if (is_kept_uef_chunk(get_le16(&state[pos]))) {
            std::memmove(&state[end], &state[pos], chunk_size);
            end += chunk_size;
        }
        pos += chunk_size;
    }
    return facts;
}

std::string machine_name(uint8_t machine) {
    switch (machine) {
        case 0:
            return "Model B";
        case 1:
            return "IntegraB";
        case 2:
            return "B+";
        case 3:
            return "Master 128";
        case 4:
            return "Master ET";
    }
    return format_sentence("unknown (%u)", machine);
}

// Index 2 gives bit value 4. The 0 for other ids lets callers use the result as a test as well as
// a mask.
uint8_t kept_kind_bit(uint16_t id) {
    int kind = kept_kind_index(id);
    return kind < 0 ? 0 : static_cast<uint8_t>(1u << kind);
}

findings missing_chunk_findings(uint8_t kept_kinds) {
    findings out;
    for (size_t i = 0; i < std::size(uef_kept_chunk_ids); ++i) {
        // The shift binds tighter than the &. With kept_kinds 0x05, the kinds at indexes 1 and 3,
        // memory and video, are reported.
        if ((kept_kinds & 1u << i) == 0) {
            out.push_back(
                {finding_kind::state_missing_chunk, finding_level::problem, 0,
                 uef_kept_chunk_ids[i], kept_kind_names[i],
                 format_sentence("no %s chunk (0x%04x): the emulator cannot start the game "
                                 "without it",
                                 kept_kind_names[i], uef_kept_chunk_ids[i])});
        }
    }
    return out;
}

findings save_state_findings(const save_state_facts& facts) {
    findings out;
    if (!facts.container) {
        return out;
    }
    if (facts.end == walk_end::runs_past) {
        // The walk held a whole header before it set runs_past, so the subtraction cannot wrap:
        // size 100 and offset 80 leave 14 bytes after a 6-byte header.
        out.push_back({finding_kind::state_cut, finding_level::warning, facts.end_offset,
                       facts.end_id, "",
                       format_sentence("damaged or cut short at byte %" PRIu64
                                       ": chunk 0x%04x claims %" PRIu32 " bytes where %" PRIu64
                                       " are left, and nothing from there on is kept",
                                       facts.end_offset, facts.end_id, facts.end_length,
                                       facts.size - facts.end_offset - uef_chunk_header_size)});
    } else if (facts.end == walk_end::stray_bytes) {
        out.push_back({finding_kind::state_cut, finding_level::warning, facts.end_offset,
                       static_cast<uint32_t>(facts.size - facts.end_offset), "",
                       format_sentence("damaged or cut short at byte %" PRIu64 ": the last %" PRIu64
                                       " bytes are too few for a chunk",
                                       facts.end_offset, facts.size - facts.end_offset)});
    }
    findings missing = missing_chunk_findings(facts.kept_kinds);
    out.insert(out.end(), missing.begin(), missing.end());
    // An absent value, from a missing or empty machine chunk, is passed over just like 0, the
    // Model B.
    if (facts.machine && *facts.machine != 0) {
        std::string name = machine_name(*facts.machine);
        out.push_back(
            {finding_kind::state_other_machine, finding_level::warning, facts.machine_offset,
             *facts.machine, name,
             format_sentence(
                 "machine %s (byte 0 of chunk 0x%04x is %u), not a Model B: only %" PRIu64
                 " of its %" PRIu64 " bytes are kept, the rest of the machine's state is dropped",
                 name.c_str(), uef_machine_chunk_id, *facts.machine, facts.kept_bytes,
                 facts.size)});
    }
    if (facts.second_processor && *facts.second_processor != 0) {
        out.push_back(
            {finding_kind::state_second_processor, finding_level::warning, facts.machine_offset + 2,
             *facts.second_processor, "",
             format_sentence("a state with a second processor (byte 2 of chunk 0x%04x is %u): "
                             "the second processor and its memory are dropped, and the game "
                             "runs without them",
                             uef_machine_chunk_id, *facts.second_processor)});
    }
    return out;
}

// The order of the tests sets the reason given. One kept kind is enough to yield data, even with
// damage further on or other kinds missing; those are left to save_state_findings.
state_refusal refusal_of(const save_state_facts& facts) {
    if (!facts.container) {
        return state_refusal::not_uef;
    }
    if ((facts.kept_kinds & all_kept_kinds) != 0) {
        return state_refusal::none;
    }
    // A chunk header that ends exactly at the end of the data is where trimming stops, so a
    // length there that runs past is no damage to refuse for; one with data after it is.
    if (facts.end == walk_end::runs_past && facts.size - facts.end_offset > uef_chunk_header_size) {
        return state_refusal::damaged;
    }
    // A file with chunks of both ranges but none that is kept falls through to no_state_chunks.
    if (facts.tape_chunks && !facts.state_chunks) {
        return state_refusal::tape;
    }
    return state_refusal::no_state_chunks;
}

std::string save_state_refusal(const save_state_facts& facts) {
    switch (refusal_of(facts)) {
        case state_refusal::none:
            return "";
        case state_refusal::not_uef:
            return "not a UEF file (it does not begin with \"UEF File!\")";
        case state_refusal::damaged:
            return format_sentence("damaged at byte %" PRIu64
                                   ": a chunk runs past the end of the file",
                                   facts.end_offset);
        case state_refusal::tape:
            return "a tape rather than a save state (tapes are not supported)";
        case state_refusal::no_state_chunks:
            return "a UEF file without the chunks of a save state";
    }
    // No named value gets here, as each has its own return above.
    return "";
}
