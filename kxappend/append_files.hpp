#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "archive_games.hpp"
#include "buffered_writer.hpp"
#include "game_argument.hpp"
#include "game_plan.hpp"
#include "key_table.hpp"

// Records actually written, by type: the image's count fields.
struct record_counts {
    uint32_t uef_states = 0;
    uint32_t disc_images = 0;
    uint64_t bytes = 0;            // all record bytes, alignment included
    std::vector<size_t> appended;  // which games were written, in order
};

// Counts a record written for the game at `index`, of `size` bytes, as `plan` made it.
void count_record(record_counts& counts, size_t index, const game_plan& plan, uint64_t size);

// Hands the run each game's plan once its record is written or refused: the index of the game
// and what it became.
using game_report = std::function<void(size_t index, const game_plan& plan)>;

// Where a usable game's record goes, asked once its plan (and so the record's size, header, data
// and alignment) is known and before any of it is written: the writer that stands where the
// record begins. Or none: after refusing the plan (refuse_plan) for a game that fits nowhere,
// which is then reported as refused; or, leaving the plan as it is, when the run cannot go on,
// which ends the loop before the game is reported.
using record_placer = std::function<buffered_writer*(game_plan& plan, uint64_t record_size)>;

// Plans each game in `room` and appends a record for every usable one where `place` says; each
// game is reported as soon as it is done. Stops early once a write has failed (the writer keeps
// the error). `opened`, when not empty, holds beside each
// game its file opened already (or none, to open it by path); each is used up and closed in
// turn. A game that `archives` holds is read from its archive.
record_counts append_files(std::span<const game_argument> games, const record_placer& place,
                           const key_table& keys, planning_room& room, const game_report& report,
                           std::span<opened_file> opened = {}, const archive_set& archives = {});
