// The file layer's own behaviour, on every platform it builds for.
#include "file_io.hpp"

#include <gtest/gtest.h>

#include "atomic_output.hpp"
#include "test_support.hpp"

TEST(AtomicOutput, CommitPutsTheFileInPlaceAndDiscardLeavesNothing) {
    temp_dir dir;
    write_text(dir / "image.gba", "old");
    {
        atomic_output out;
        ASSERT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
        ASSERT_EQ(write_all(out.fd(), std::span(reinterpret_cast<const uint8_t*>("new"), 3)), 0);
        EXPECT_EQ(read_file(dir / "image.gba"), text_bytes("old"));
        EXPECT_EQ(out.commit(), 0);
    }
    EXPECT_EQ(read_file(dir / "image.gba"), text_bytes("new"));
    {
        atomic_output out;
        ASSERT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
        EXPECT_EQ(dir.entries().size(), 2u);
    }  // never committed
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.gba"});
    EXPECT_EQ(read_file(dir / "image.gba"), text_bytes("new"));
}

TEST(AtomicOutput, CommitAsNewNeverReplaces) {
    temp_dir dir;
    write_text(dir / "GAME.ssd", "kept");
    atomic_output out;
    ASSERT_EQ(out.open_in(dir.path().string(), ".kxtest"), 0);
    ASSERT_EQ(write_all(out.fd(), std::span(reinterpret_cast<const uint8_t*>("x"), 1)), 0);
    EXPECT_EQ(out.commit_as_new(dir / "GAME.ssd"), EEXIST);
    EXPECT_EQ(out.commit_as_new(dir / "GAME-2.ssd"), 0);
    EXPECT_EQ(read_file(dir / "GAME.ssd"), text_bytes("kept"));
    EXPECT_EQ(read_file(dir / "GAME-2.ssd"), text_bytes("x"));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GAME-2.ssd", "GAME.ssd"}));
}

TEST(AtomicOutput, CleanupRemovesLiveTemporaryFiles) {
    // What a fatal signal, or Ctrl-C on Windows, runs before the process ends: afterwards the
    // temporary file can no longer become the output, and nothing of it stays.
    temp_dir dir;
    write_text(dir / "image.gba", "old");
    atomic_output out;
    ASSERT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
    remove_live_temporary_files();
    EXPECT_NE(out.commit(), 0);
    EXPECT_EQ(read_file(dir / "image.gba"), text_bytes("old"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.gba"});
}

TEST(FolderOf, SeparatorsAndRoots) {
    EXPECT_EQ(folder_of("game.ssd"), ".");
    EXPECT_EQ(folder_of("games/game.ssd"), "games");
    EXPECT_EQ(folder_of("/game.ssd"), "/");
    EXPECT_EQ(folder_of("a/b/c.ssd"), "a/b");
    if (is_path_separator('\\')) {
        EXPECT_EQ(folder_of("games\\game.ssd"), "games");
        EXPECT_EQ(folder_of("C:\\game.ssd"), "C:\\");
        EXPECT_EQ(folder_of("C:\\games\\game.ssd"), "C:\\games");
    } else {
        EXPECT_EQ(folder_of("games\\game.ssd"), ".");
    }
}
