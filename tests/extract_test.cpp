// Extraction into one folder by several processes at once.
#include "extract.hpp"

#include <gtest/gtest.h>

#include "atomic_output.hpp"
#include "file_io.hpp"
#include "test_support.hpp"

namespace {

// Each record's bytes say which process wrote it and which record it was.
bytes record_bytes(int process, int record) {
    return {static_cast<uint8_t>(process), static_cast<uint8_t>(record >> 8),
            static_cast<uint8_t>(record)};
}

// Six extractions of 2,000 games of one name, at once, with only the last way of naming a new
// file: every game lands under a name of its own, none replaced.
TEST(Extraction, ConcurrentRunsWithoutLinksReplaceNothing) {
    constexpr int processes = 6;
    constexpr int records = 2000;
    temp_dir dir;
    commit_as_new_without_links(true);
    auto statuses = run_in_child_processes(processes, [&](int process) {
        game_extractor extractor(dir.path().string());
        for (int record = 0; record < records; ++record) {
            bytes data = record_bytes(process, record);
            if (extractor.begin({"GAME", ".ssd"}) != 0 || extractor.write(data) != 0 ||
                extractor.finish() != 0) {
                return 1;
            }
        }
        return 0;
    });
    commit_as_new_without_links(false);
    if (!statuses) {
        GTEST_SKIP() << "needs fork, which Windows lacks";
    }
    EXPECT_EQ(*statuses, std::vector<int>(processes, 0));

    std::vector<std::string> names = dir.entries();
    EXPECT_EQ(names.size(), size_t{processes * records});
    std::vector<bool> seen(processes * records);
    size_t distinct = 0;
    for (const std::string& name : names) {
        bytes data = read_file(dir / name);
        ASSERT_EQ(data.size(), 3u) << name;
        size_t game = size_t{data[0]} * records + (size_t{data[1]} << 8 | data[2]);
        ASSERT_LT(game, seen.size()) << name;
        distinct += seen[game] ? 0 : 1;
        seen[game] = true;
    }
    EXPECT_EQ(distinct, seen.size());
    EXPECT_TRUE(file_exists(dir / "GAME.ssd"));
    EXPECT_TRUE(file_exists(dir / "GAME-12000.ssd"));
}

}  // namespace
