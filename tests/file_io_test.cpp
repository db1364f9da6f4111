// The file layer's own behaviour, on every platform it builds for.
#include "file_io.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "atomic_output.hpp"
#include "buffered_writer.hpp"
#include "command_line.hpp"
#include "test_support.hpp"

// The inner scopes matter: the second `out` is destroyed without a commit, and that alone has to
// remove its temporary file.
TEST(AtomicOutput, CommitPutsTheFileInPlaceAndDiscardLeavesNothing) {
    temp_dir dir;
    write_text(dir / "image.gba", "old");
    {
        atomic_output out;
        ASSERT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
        ASSERT_EQ(write_all(out.fd(), std::span(reinterpret_cast<const uint8_t*>("new"), 3)), 0);
        // What was written is still only in the temporary file; the old image stays readable until
        // the commit.
        EXPECT_EQ(read_file(dir / "image.gba"), text_bytes("old"));
        EXPECT_EQ(out.commit(), 0);
    }
    EXPECT_EQ(read_file(dir / "image.gba"), text_bytes("new"));
    {
        atomic_output out;
        ASSERT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
        // The image and the temporary file, which lies in the same folder.
        EXPECT_EQ(dir.entries().size(), 2u);
    }  // never committed
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.gba"});
    EXPECT_EQ(read_file(dir / "image.gba"), text_bytes("new"));
}

// A refused name does not use up the temporary file: after EEXIST the same `out` can be committed
// under another name, which is how a caller can try GAME.ssd, then GAME-2.ssd.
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
    // Two entries and no more: the temporary file is gone after the commit. "-" (0x2d) comes
    // before "." (0x2e) in the expected list.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"GAME-2.ssd", "GAME.ssd"}));
}

TEST(AtomicOutput, CleanupRemovesLiveTemporaryFiles) {
    // What a fatal signal, or Ctrl-C on Windows, runs before the process ends: afterwards the
    // temporary file can no longer become the output, and nothing of it stays.
    temp_dir dir;
    write_text(dir / "image.gba", "old");
    atomic_output out;
    ASSERT_EQ(out.open_beside(dir / "image.gba", ".kxtest"), 0);
    // Called while `out` is still open and without being handed it, so the live files must be
    // known outside their objects.
    remove_live_temporary_files();
    EXPECT_NE(out.commit(), 0);
    EXPECT_EQ(read_file(dir / "image.gba"), text_bytes("old"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.gba"});
}

// A name without a separator lies in ".", and a root keeps its separator, since cutting it would
// change the meaning: on Windows "C:" is the drive's current folder, not its root.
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
        // Here the backslash is an ordinary character, so the whole text is one file name.
        EXPECT_EQ(folder_of("games\\game.ssd"), ".");
    }
}

TEST(CopyRange, CopiesFromEachPositionAndStopsWhereTheInputEnds) {
    // More than one buffered block, so the copy that is not done in the kernel loops too.
    const bytes input = counting_bytes(200000, 1);
    struct copy_case {
        uint64_t skip, size, expected;
    };
    // Asking for more than is left is no error but a shorter count: from position 10 of 200,000
    // bytes, 199,991 gives 199,990. UINT64_MAX therefore copies up to the end, and a start at the
    // end copies nothing.
    const copy_case cases[] = {
        {0, 0, 0},
        {0, 1, 1},
        {10, 1000, 1000},
        {10, 199990, 199990},
        {10, 199991, 199990},
        {0, UINT64_MAX, 200000},
        {200000, 5, 0},
    };
    for (const copy_case& c : cases) {
        temp_dir dir;
        write_file(dir / "in", input);
        opened_file in = open_for_reading(dir / "in");
        ASSERT_TRUE(in.fd.valid());
        std::vector<uint8_t> skipped(static_cast<size_t>(c.skip));
        // Reading moves the file's position to `skip`; the copy has to go on from there, not from
        // the start.
        ASSERT_EQ(read_full(in.fd.get(), skipped).count, skipped.size());
        atomic_output out;
        ASSERT_EQ(out.open_beside(dir / "out", ".kxtest"), 0);
        // Puts the output's position at 2, so a copy that wrote from the start of the file would
        // overwrite these bytes and show below.
        ASSERT_EQ(write_all(out.fd(), text_bytes("ab")), 0);
        copy_result copied = copy_range(in.fd.get(), out.fd(), c.size);
        EXPECT_EQ(copied.read_error, 0);
        EXPECT_EQ(copied.write_error, 0);
        EXPECT_EQ(copied.count, c.expected) << c.skip << " " << c.size;
        ASSERT_EQ(out.commit(), 0);
        // The expected output is "ab" and then the input from `skip` on, as long as the expected
        // count.
        auto from = input.begin() + static_cast<ptrdiff_t>(c.skip);
        EXPECT_EQ(
            read_file(dir / "out"),
            concat({text_bytes("ab"), bytes(from, from + static_cast<ptrdiff_t>(c.expected))}))
            << c.skip << " " << c.size;
    }
}

// A header and the file copied after it form one piece. When the file turns out shorter than
// announced, the writer takes the whole piece back and stays usable, so one shrunken input does
// not spoil the image.
TEST(BufferedWriter, CopiedPieceIsWholeOrCutAway) {
    temp_dir dir;
    const bytes game = counting_bytes(100000, 7);
    write_file(dir / "game", game);
    write_file(dir / "short", text_bytes("xyz"));
    opened_file whole = open_for_reading(dir / "game");
    opened_file shrunk = open_for_reading(dir / "short");
    ASSERT_TRUE(whole.fd.valid() && shrunk.fd.valid());
    atomic_output out;
    ASSERT_EQ(out.open_beside(dir / "image", ".kxtest"), 0);
    {
        buffered_writer writer(out.fd(), 16);
        writer.write(std::string_view("start"));
        copy_result copied = writer.write_with_copy(text_bytes("H1"), whole.fd.get(), game.size());
        // The count covers the file's bytes alone, without the two of the header.
        EXPECT_EQ(copied.count, game.size());
        // An input that ends before its size: the header and the bytes copied go again, and
        // what follows is written where the piece began.
        copied = writer.write_with_copy(text_bytes("H2"), shrunk.fd.get(), 5);
        // Three bytes of the five asked for, and no read error: a caller learns of the short input
        // only by comparing the count with the size.
        EXPECT_EQ(copied.count, 3u);
        EXPECT_EQ(copied.read_error, 0);
        EXPECT_TRUE(writer.ok());
        writer.write(std::string_view("end"));
        // Flushed before the commit below, so that bytes still held in the writer are in the file
        // when it gets its name.
        ASSERT_TRUE(writer.flush());
    }
    ASSERT_EQ(out.commit(), 0);
    // Neither "H2" nor "xyz" is left between the game and the end.
    EXPECT_EQ(read_file(dir / "image"),
              concat({text_bytes("start"), text_bytes("H1"), game, text_bytes("end")}));
}

TEST(PathInFolder, JoinsWithOneSeparatorAndKeepsAbsoluteNames) {
    struct join_case {
        const char* folder;
        const char* name;
        const char* posix;
        const char* windows;
    };
    // On Windows the separator follows the one the folder already uses, and is a backslash when it
    // has none. "C:" takes none there, because "C:\c.ssd" would name the root instead of the
    // drive's current folder. An absolute name replaces the folder, and an empty folder leaves the
    // name as it is. On POSIX "C:" and backslashes are plain characters, so "/" is added as usual.
    const join_case cases[] = {
        {"games", "ROCKS.ssd", "games/ROCKS.ssd", "games\\ROCKS.ssd"},
        {"games/", "ROCKS.ssd", "games/ROCKS.ssd", "games/ROCKS.ssd"},
        {"a/b", "c.ssd", "a/b/c.ssd", "a/b/c.ssd"},
        {"a\\b", "c.ssd", "a\\b/c.ssd", "a\\b\\c.ssd"},
        {"/", "c.ssd", "/c.ssd", "/c.ssd"},
        {"lists", "/abs/c.ssd", "/abs/c.ssd", "/abs/c.ssd"},
        {"lists", "C:\\abs\\c.ssd", "lists/C:\\abs\\c.ssd", "C:\\abs\\c.ssd"},
        {"C:", "c.ssd", "C:/c.ssd", "C:c.ssd"},
        {"", "c.ssd", "c.ssd", "c.ssd"},
    };
    // Takes the joining function as a parameter, so that the form for opening files and the form
    // for showing them run through the same checks.
    auto expect_joins = [](auto join, std::span<const join_case> table) {
        for (const auto& c : table) {
            EXPECT_EQ(join(c.folder, c.name), on_windows ? c.windows : c.posix)
                << c.folder << " + " << c.name;
        }
    };
    expect_joins(path_in_folder, cases);
    // As shown: after a "/", unless the folder's own form takes none.
    const join_case shown[] = {
        {"games", "ROCKS.ssd", "games/ROCKS.ssd", "games/ROCKS.ssd"},
        {"a\\b", "c.ssd", "a\\b/c.ssd", "a\\b/c.ssd"},
        {"games/", "ROCKS.ssd", "games/ROCKS.ssd", "games/ROCKS.ssd"},
        {"games\\", "ROCKS.ssd", "games\\/ROCKS.ssd", "games\\ROCKS.ssd"},
        {"C:", "c.ssd", "C:/c.ssd", "C:c.ssd"},
        {"\\\\?\\C:\\x", "c.ssd", "\\\\?\\C:\\x/c.ssd", "\\\\?\\C:\\x\\c.ssd"},
        {"", "c.ssd", "c.ssd", "c.ssd"},
    };
    expect_joins(path_in_folder_shown, shown);
    EXPECT_TRUE(is_absolute_path("/x"));
    EXPECT_FALSE(is_absolute_path("x/y"));
    EXPECT_FALSE(is_absolute_path(""));
    EXPECT_EQ(is_absolute_path("\\\\server\\share"), on_windows);
    // Counts as absolute on Windows although it is relative to the drive's current folder: it
    // names its own drive, so it cannot be put behind another folder.
    EXPECT_EQ(is_absolute_path("d:games"), on_windows);
}

TEST(ListFolder, EntriesWithTheirKinds) {
    temp_dir dir;
    write_text(dir / "b.ssd", "b");
    write_text(dir / "\xc3\xa9t\xc3\xa9.uef", "e");  // UTF-8 names come back as they were
    std::filesystem::create_directory(dir.path() / "sub");
    std::vector<folder_entry> entries;
    ASSERT_EQ(list_folder(dir.path().string(), entries), 0);
    // A folder is listed in no fixed order. Strings compare by unsigned bytes, so the name
    // beginning with 0xc3 comes last, after "sub".
    std::sort(entries.begin(), entries.end(),
              [](const folder_entry& a, const folder_entry& b) { return a.name < b.name; });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "b.ssd");
    EXPECT_EQ(entries[0].kind, file_kind::regular);
    EXPECT_EQ(entries[1].name, "sub");
    EXPECT_EQ(entries[1].kind, file_kind::directory);
    EXPECT_EQ(entries[2].name, "\xc3\xa9t\xc3\xa9.uef");
    EXPECT_EQ(entries[2].kind, file_kind::regular);
    std::vector<folder_entry> none;
    // A missing folder is reported by its error code, and no entries are made up for it.
    EXPECT_EQ(list_folder(dir / "missing", none), ENOENT);
    EXPECT_TRUE(none.empty());
}

TEST(CommandLine, SplitsAsTheRunTimeDoesAndKnowsQuotedWildcards) {
    struct split_case {
        const char* line;
        std::vector<std::pair<std::string, bool>> arguments;  // text, whether a pattern
    };
    const split_case cases[] = {
        {"kxappend", {{"kxappend", false}}},
        {"\"C:\\Program Files\\kx.exe\" -o m.gba",
         {{"C:\\Program Files\\kx.exe", false}, {"-o", false}, {"m.gba", false}}},
        {"p *.uef \"*.ssd\" games\\?.uef",
         {{"p", false}, {"*.uef", true}, {"*.ssd", false}, {"games\\?.uef", true}}},
        {"p \"a b\"*.ssd", {{"p", false}, {"a b*.ssd", true}}},
        {"p \t a\\\\b \"c\\\\\" d",
         {{"p", false}, {"a\\\\b", false}, {"c\\", false}, {"d", false}}},
        {"p a\\\"b \"x\"\"y\" \"\"", {{"p", false}, {"a\"b", false}, {"x\"y", false}, {"", false}}},
        {"p \"open", {{"p", false}, {"open", false}}},
        {"p trailing\\", {{"p", false}, {"trailing\\", false}}},
    };
    for (const auto& c : cases) {
        // Names the command line in a failure, which would otherwise show only the argument's
        // index.
        SCOPED_TRACE(c.line);
        std::vector<command_argument> split = split_command_line(c.line);
        // Has to stop the test on a mismatch: the loop below indexes both lists by the size of
        // one.
        ASSERT_EQ(split.size(), c.arguments.size());
        for (size_t i = 0; i < split.size(); ++i) {
            EXPECT_EQ(split[i].text, c.arguments[i].first) << i;
            EXPECT_EQ(split[i].pattern, c.arguments[i].second) << i;
        }
    }
}

TEST(CommandLine, WildcardsMatchWholeNamesInAnyCase) {
    struct match_case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // The pattern must cover the whole name: "*a*b" fails on "xxaxxbxxc" because of the last c. A
    // star may stand for nothing, a question mark needs one character, counted by code point and
    // not by byte. A final ".*" also matches a name without a dot, so "*.*" takes README, but "*."
    // does not.
    const match_case cases[] = {
        {"*.uef", "Elite.UEF", true},
        {"*.uef", "Elite.uefstate", false},  // no short name is ever matched
        {"*.uefstate", "Elite.uefstate", true},
        {"?.ssd", "\xc3\x89.ssd", true},  // one character, two bytes
        {"??.ssd", "\xc3\x89.ssd", false},
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b", "xxaxxbxxc", false},
        {"a.*", "a", true},
        {"*.*", "README", true},
        {"*.", "README", false},
        {"", "", true},
        {"*", "", true},
        {"a?", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_wildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    }
}

TEST(CommandLine, PatternStandsForItsFolderEntriesInByteOrder) {
    temp_dir dir;
    for (const char* name : {"b.uef", "A.uef", "c.uefstate", "readme.txt"}) {
        write_file(dir / name, {1});
    }
    // A folder whose name fits is listed like a file; nothing filters by kind.
    std::filesystem::create_directories(dir.path() / "sub.uef");
    // Results carry the folder just as it was typed, so the expected paths are built from the same
    // prefix.
    const std::string folder = dir.path().string() + "/";
    struct expand_case {
        std::string pattern;
        std::vector<std::string> paths;
    };
    // The result is not empty in any of these cases: a pattern that matches nothing comes back as
    // typed, for the later opening of the file to report. "A.uef" (0x41) sorts before "b.uef"
    // (0x62), and *.uef leaves out c.uefstate.
    const expand_case cases[] = {
        {folder + "*.uef", {folder + "A.uef", folder + "b.uef", folder + "sub.uef"}},
        {folder + "*.UEFSTATE", {folder + "c.uefstate"}},
        {folder + "*.ssd", {folder + "*.ssd"}},                  // nothing matched: as typed
        {folder + "*/x.uef", {folder + "*/x.uef"}},              // a wildcard in the folder part
        {folder + "missing/*.uef", {folder + "missing/*.uef"}},  // a folder that is not there
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand_wildcard(c.pattern), c.paths) << c.pattern;
    }
}
