#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "finding.hpp"

// The chunk that records which machine a save state is of: byte 0 the machine, byte 2 the
// second processor (0 for none in both).
constexpr uint16_t uef_machine_chunk_id = 0x046a;

enum class walk_end : uint8_t {
    complete,     // the last chunk ends at the end of the data
    runs_past,    // a chunk's length runs past the end of the data
    stray_bytes,  // fewer bytes than a chunk header are left
};

// What one walk over a save state's chunks saw, by the same rule trimming walks by.
struct save_state_facts {
    uint64_t size = 0;
    bool container = false;  // holds the 12-byte container header, beginning "UEF File!"
    walk_end end = walk_end::complete;
    uint64_t end_offset = 0;  // where the walk stopped, when it did not end cleanly
    uint64_t chunks_end = 0;  // where the last chunk the walk took ends (0: not a container)
    uint16_t end_id = 0;      // the chunk that runs past: its id and its length field
    uint32_t end_length = 0;
    uint8_t kept_kinds = 0;     // bit i set: a chunk of uef_kept_chunk_ids[i] was seen
    uint64_t kept_bytes = 0;    // the size trimming gives: the container header and kept chunks
    bool tape_chunks = false;   // chunks of the tape range 0x0100-0x01ff
    bool state_chunks = false;  // chunks of the save-state range 0x0400-0x04ff
    std::optional<uint8_t> machine;           // byte 0 of the first machine chunk
    std::optional<uint8_t> second_processor;  // byte 2 of it
    uint64_t machine_offset = 0;              // of that chunk's data
};

// Told of each whole chunk, in file order, as the walk reads its header: for a check that says
// something of each chunk. A chunk is whole when its data lies inside the state; that takes in
// an empty chunk whose header ends the state, which trimming does not keep.
class chunk_observer {
  public:
    virtual ~chunk_observer() = default;
    virtual void chunk_read(uint16_t id) = 0;
};

// Walks a save state as its bytes stream past, holding only a chunk header at a time. Its size
// is known up front, as it is for a file and for an image's record. What the walk does not look
// at (chunk data, and everything after the walk ends) may be passed over unseen, so that a
// reader can seek over it.
class save_state_walker {
  public:
    explicit save_state_walker(uint64_t size, chunk_observer* observer = nullptr);
    void feed(std::span<const uint8_t> piece);
    // How many of the next bytes the walk does not look at; when none, how many it must be fed
    // before that can be said again.
    uint64_t passable() const { return done_ ? UINT64_MAX : capture_ > 0 ? 0 : skip_; }
    uint64_t needed() const { return done_ ? 0 : skip_ > 0 ? capture_ : need_ - have_; }
    // Accounts for `count` bytes passed over unseen, at most passable().
    void pass(uint64_t count);
    // Complete once all `size` bytes have been fed or passed over.
    const save_state_facts& facts() const { return facts_; }

  private:
    void at_chunk_boundary();
    void chunk_header_read();

    save_state_facts facts_;
    chunk_observer* observer_;
    uint64_t pos_ = 0;  // bytes fed or passed over so far, while the walk goes on
    uint8_t held_[12] = {};
    size_t need_ = 0;  // bytes to collect into held_ before the next step
    size_t have_ = 0;
    uint64_t skip_ = 0;   // chunk data still to pass over
    size_t capture_ = 0;  // machine-chunk bytes still to look at, out of the first three
    size_t captured_ = 0;
    bool done_ = false;
};

save_state_facts walk_save_state(std::span<const uint8_t> state);

// Trims a state held whole: walks it, then moves the chunks the walk took and the image keeps
// to the front, behind the container header, in file order. The facts are those of the state
// as it was; when trimming yields data (save_state_refusal is empty), it is the first
// `kept_bytes` bytes of `state`.
save_state_facts trim_save_state(std::span<uint8_t> state);

// "Model B", "IntegraB", "B+", "Master 128", "Master ET", or "unknown (N)".
std::string machine_name(uint8_t machine);

// The bit of kept_kinds for a chunk id; 0 for an id the image does not keep.
uint8_t kept_kind_bit(uint16_t id);

// One problem for each of the four kept kinds whose bit is not set in `kept_kinds`.
findings missing_chunk_findings(uint8_t kept_kinds);

// The damage, the missing kinds, another machine and a second processor, as findings. Offsets
// count from the state's first byte. Nothing for data that is not a UEF container.
findings save_state_findings(const save_state_facts& facts);

// Why trimming a state yields no data.
enum class state_refusal : uint8_t {
    none,             // it yields data
    not_uef,          // not a container beginning with the identifier
    damaged,          // nothing kept before a chunk whose data runs past the end
    tape,             // nothing kept, and only tape chunks, no save-state ones
    no_state_chunks,  // nothing kept otherwise
};
state_refusal refusal_of(const save_state_facts& facts);

// Why trimming the state yields no data, for a line that follows "problem with the data";
// empty when it yields data.
std::string save_state_refusal(const save_state_facts& facts);
