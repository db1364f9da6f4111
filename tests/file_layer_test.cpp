// The file layer's pieces the programs stand on, each driven directly: the buffered writer,
// positioning before the end, file identities, opening what may be read, the process's own
// descriptors, where an output goes, and the shell every program runs in.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "atomic_output.hpp"
#include "buffered_writer.hpp"
#include "file_io.hpp"
#include "output_target.hpp"
#include "program_entry.hpp"
#include "test_support.hpp"

namespace {

// A fresh file in `dir`, open for writing.
unique_fd writable(temp_dir& dir, const std::string& name) {
    // The buffered writer test asks for the name "out" again for each of its cases, so the file is
    // emptied first; bytes of a longer earlier case could otherwise show up behind a shorter one.
    write_text(dir / name, "");
    opened_file file = open_for_writing_in_place(dir / name);
    // ASSERT_EQ can only be used in a function returning void, so a failed open is recorded here
    // and the caller carries on with whatever descriptor came back.
    EXPECT_EQ(file.error, 0) << name;
    return std::move(file.fd);
}

TEST(BufferedWriter, EveryMixOfWritesArrivesInOrder) {
    // A buffer of 8: pieces below, at and above it, zeros across its end, and room() asked for
    // more than it holds.
    struct piece {
        enum { data, zeros, room } how;
        size_t size;
    };
    // Against a buffer of 8: three pieces of 3 make 9 and cross the end by one byte; 8 fills it
    // exactly; 20 is more than two buffers; 5 data bytes and 7 zeros make 12. After 6 bytes, room
    // for 4 would need 10, so what is held has to go out first. The empty list is a flush with
    // nothing written.
    const std::vector<piece> cases[] = {
        {{piece::data, 3}, {piece::data, 3}, {piece::data, 3}},
        {{piece::data, 8}, {piece::data, 1}},
        {{piece::data, 1}, {piece::data, 20}, {piece::data, 1}},
        {{piece::data, 5}, {piece::zeros, 7}, {piece::zeros, 17}},
        {{piece::data, 6}, {piece::room, 4}, {piece::room, 9}, {piece::data, 2}},
        {},
    };
    temp_dir dir;
    size_t number = 0;
    for (const auto& pieces : cases) {
        unique_fd fd = writable(dir, "out");
        buffered_writer out(fd.get(), 8);
        bytes expected;
        // The count runs on across the pieces of one case, so a lost, doubled or swapped piece
        // changes the bytes. It starts at 1 and stays far below 256, so no data byte is 0 and data
        // can't be mistaken for the zeros.
        uint8_t next = 1;
        for (const piece& p : pieces) {
            bytes data(p.size);
            for (uint8_t& b : data) {
                b = p.how == piece::zeros ? 0 : next++;
            }
            if (p.how == piece::room) {
                std::span<char> room = out.room(p.size);
                // A request above the capacity gets an empty span instead of a short one, and the
                // caller then has to hand the same bytes to write().
                if (p.size > out.capacity()) {
                    EXPECT_TRUE(room.empty()) << number;
                    out.write(data);
                } else {
                    ASSERT_EQ(room.size(), p.size) << number;
                    // The bytes are placed straight into the span, and used() then tells the
                    // writer how many of them count.
                    std::copy(data.begin(), data.end(), room.begin());
                    out.used(p.size);
                }
            } else if (p.how == piece::zeros) {
                out.write_zeros(p.size);
            } else {
                out.write(data);
            }
            expected.insert(expected.end(), data.begin(), data.end());
        }
        // The file is read back while the writer still exists, so what is left in its buffer must
        // be flushed before the comparison.
        EXPECT_TRUE(out.flush()) << number;
        EXPECT_EQ(first_difference(expected, read_file(dir / "out")), "") << number;
        ++number;
    }
}

TEST(BufferedWriter, TheFirstFailureIsKeptAndLaterWritesAreDropped) {
    temp_dir dir;
    write_text(dir / "in", "read only");
    opened_file read_only = open_for_reading(dir / "in");
    ASSERT_EQ(read_only.error, 0);
    // Three bytes fit in the buffer, so the first write need not touch the descriptor at all; 8
    // fill it and 20 exceed it. Wherever the failure first shows, the outcome has to be the same:
    // EBADF, because the descriptor was opened for reading only.
    for (size_t first : {size_t{3}, size_t{8}, size_t{20}}) {
        buffered_writer out(read_only.fd.get(), 8);
        out.write(bytes(first, 1));
        out.write(bytes(20, 2));
        EXPECT_FALSE(out.flush()) << first;
        EXPECT_FALSE(out.ok()) << first;
        EXPECT_EQ(out.error(), EBADF) << first;
        // One byte would fit in the buffer, so here the empty span means the writer has failed,
        // not that the request was too large.
        EXPECT_TRUE(out.room(1).empty()) << first;
    }
    EXPECT_EQ(read_file(dir / "in"), text_bytes("read only"));
}

TEST(SeekBeforeEnd, AtEveryDistanceFromTheEnd) {
    temp_dir dir;
    write_file(dir / "ten", counting_bytes(10, 0));
    struct seek_case {
        uint64_t back;
        std::optional<uint64_t> at;
        int error;
    };
    // The file has 10 bytes, so 10 back is offset 0 and 11 back is an error, not a stop at the
    // start. UINT64_MAX guards the sign: cast to a signed number and negated, it would become a
    // step of one byte past the end.
    const seek_case cases[] = {
        {0, 10, 0},
        {1, 9, 0},
        {4, 6, 0},
        {10, 0, 0},
        {11, std::nullopt, EINVAL},
        {UINT64_MAX, std::nullopt, EINVAL},
    };
    for (const auto& c : cases) {
        opened_file file = open_for_reading(dir / "ten");
        ASSERT_EQ(file.error, 0);
        int error = 0;
        EXPECT_EQ(seek_before_end(file.fd.get(), c.back, error), c.at) << c.back;
        EXPECT_EQ(error, c.error) << c.back;
        if (c.at) {
            // Reading a byte shows that the descriptor really moved and that the returned offset
            // is not just arithmetic. The starting value 0xff does not occur in the file, and at
            // distance 0 the read must give no bytes.
            uint8_t byte = 0xff;
            io_result got = read_some(file.fd.get(), std::span(&byte, 1));
            EXPECT_EQ(got.count, c.back == 0 ? 0u : 1u) << c.back;
            if (got.count == 1) {
                EXPECT_EQ(byte, *c.at) << c.back;  // the counting bytes name their offset
            }
        }
    }
}

TEST(SeekBeforeEnd, AFifoCannotBePositioned) {
    temp_dir dir;
    if (!make_fifo(dir / "fifo")) {
        GTEST_SKIP() << "needs FIFOs, which Windows lacks";
    }
    // Nothing writes to this FIFO, and a blocking open would wait for a writer, so this open
    // passes true as its second argument, unlike the others here.
    opened_file fifo = open_for_reading(dir / "fifo", true);
    ASSERT_EQ(fifo.error, 0);
    int error = 0;
    // Even distance 0, which asks for the end itself, is refused on something that has no
    // positions.
    EXPECT_EQ(seek_before_end(fifo.fd.get(), 0, error), std::nullopt);
    EXPECT_EQ(error, ESPIPE);
}

TEST(SameFile, UnknownIdentitiesAreNeverTheSameFile) {
    // The two differ only in their second number, while {2, 2} in the table differs from a only in
    // the first, so a comparison that looked at just one of the numbers would fail a row.
    const file_identity a{1, 2}, b{1, 3};
    struct same_case {
        std::optional<file_identity> left, right;
        bool same;
    };
    const same_case cases[] = {
        {std::nullopt, std::nullopt, false},
        {a, std::nullopt, false},
        {std::nullopt, a, false},
        {a, a, true},
        {a, b, false},
        {file_identity{2, 2}, a, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_file(c.left, c.right), c.same);
    }
    temp_dir dir;
    write_text(dir / "one", "1");
    write_text(dir / "two", "2");
    EXPECT_TRUE(same_file(identity_of(dir / "one"), identity_of(dir / "one")));
    EXPECT_FALSE(same_file(identity_of(dir / "one"), identity_of(dir / "two")));
    // Two empty std::optional values compare equal with ==, so same_file cannot be a plain
    // comparison: two missing files would then count as one.
    EXPECT_FALSE(same_file(identity_of(dir / "missing"), identity_of(dir / "missing")));
}

TEST(OpenForReading, WhatMayBeRead) {
    temp_dir dir;
    write_file(dir / "rom", counting_bytes(5, 0));
    std::filesystem::create_directory(dir.path() / "folder");
    const bool fifo = make_fifo(dir / "fifo");
    const std::string device = on_windows ? "NUL" : "/dev/zero";
    struct open_case {
        std::string path;
        int stream_error;   // open_for_reading
        int regular_error;  // open_regular_file
    };
    // On POSIX a folder can be opened for reading, so only open_regular_file refuses it there; on
    // Windows both do. The device is refused by both everywhere.
    std::vector<open_case> cases = {
        {dir / "rom", 0, 0},
        {dir / "missing", ENOENT, ENOENT},
        {dir / "folder", on_windows ? EISDIR : 0, EISDIR},
        {device, error_is_a_device, error_is_a_device},
    };
    if (fifo) {
        cases.push_back({dir / "fifo", -1, EINVAL});  // -1: not opened here, it would wait
    }
    for (const auto& c : cases) {
        if (c.stream_error >= 0) {
            opened_file stream = open_for_reading(c.path);
            EXPECT_EQ(stream.error, c.stream_error) << c.path;
            EXPECT_EQ(stream.fd.valid(), c.stream_error == 0) << c.path;
        }
        // This runs for the FIFO as well, which has no writer, so open_regular_file must report
        // EINVAL without waiting or the test would hang.
        opened_file regular = open_regular_file(c.path);
        EXPECT_EQ(regular.error, c.regular_error) << c.path;
        EXPECT_EQ(regular.fd.valid(), c.regular_error == 0) << c.path;
        if (c.regular_error == 0) {
            // Only the five-byte ROM opens as a regular file, so one size serves the whole table.
            EXPECT_EQ(regular.size, 5u);
        }
    }
    EXPECT_EQ(error_text(error_is_a_device), "Is a device, not a file");
}

TEST(OwnDescriptor, KnownBySpellingAndByIdentity) {
    temp_dir dir;
    unique_fd log = writable(dir, "log");
    unique_fd other = writable(dir, "other");
    // Declared after the log's descriptor, so it is destroyed first, while that descriptor is
    // still open.
    standard_output_swap swapped(log.get());
    struct own_case {
        std::string path;
        std::optional<int> fd;
    };
    // Standard output is the log: every name of it is descriptor 1. The other file is open
    // here too, but it is no standard descriptor.
    std::vector<own_case> cases = {
        {dir / "log", 1},
        {dir / "other", std::nullopt},
        {dir / "missing", std::nullopt},
    };
    if (!on_windows) {
        const std::string other_number = std::to_string(other.get());
        std::filesystem::create_symlink(dir / "log", dir.path() / "link-to-log");
        std::filesystem::create_symlink("/dev/stderr", dir.path() / "link-to-stderr");
        // A path that spells a descriptor gives its number even when it is not a standard one, so
        // other is found through /dev/fd but not by its own file name above. Links, doubled
        // slashes and "." steps must not hide the descriptor, and a number that is not open gives
        // nothing.
        cases.insert(cases.end(), {
                                      {"/dev/stdout", 1},
                                      {"/dev/stderr", 2},
                                      {"/dev/stdin", 0},
                                      {"/dev/fd/" + other_number, other.get()},
                                      {"/proc/self/fd/" + other_number, other.get()},
                                      {"/dev/fd/999", std::nullopt},
                                      {dir / "link-to-stderr", 2},
                                      {dir / "link-to-log", 1},
                                      {"/dev/fd/./1", 1},
                                      {"/proc/self/./fd/1", 1},
                                      {"//proc/self/fd/1", 1},
                                      {"/proc/thread-self/fd/1", 1},
                                  });
    }
    for (const auto& c : cases) {
        EXPECT_EQ(own_descriptor(c.path), c.fd) << c.path;
    }
    // Opening the log again gives a descriptor with a number of its own, so is_standard_output has
    // to compare the files behind the descriptors, not the numbers.
    opened_file again = open_for_reading(dir / "log");
    EXPECT_TRUE(is_standard_output(again.fd.get()));
    opened_file not_it = open_for_reading(dir / "other");
    EXPECT_FALSE(is_standard_output(not_it.fd.get()));
}

TEST(OutputTarget, EachKindOfPathGoesItsOwnWay) {
    temp_dir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    write_text(dir / "old", "old");
    struct target_case {
        std::string path;
        int open_error;
        bool replaced_at_commit;  // a regular file: untouched until commit
    };
    std::vector<target_case> cases = {
        {dir / "new", 0, true},
        {dir / "old", 0, true},
        {dir / "folder", EISDIR, false},
        {dir / "no/such/folder/x", ENOENT, false},
    };
    if (!on_windows) {
        cases.push_back({"/dev/null", 0, false});  // written in place
    }
    for (const auto& c : cases) {
        output_target target;
        ASSERT_EQ(target.open(c.path, ".kxtest"), c.open_error) << c.path;
        if (c.open_error != 0) {
            continue;
        }
        // A missing file counts as empty bytes, so one comparison serves both "new", absent until
        // the commit, and "old", which must still hold its old text after the write.
        bytes before = file_exists(c.path) && c.replaced_at_commit ? read_file(c.path) : bytes{};
        EXPECT_EQ(write_all(target.fd(), text_bytes("written")), 0) << c.path;
        if (c.replaced_at_commit) {
            EXPECT_EQ(file_exists(c.path) ? read_file(c.path) : bytes{}, before) << c.path;
        }
        EXPECT_EQ(target.commit(), 0) << c.path;
        if (c.replaced_at_commit) {
            EXPECT_EQ(read_file(c.path), text_bytes("written")) << c.path;
        }
    }
    // Each target is destroyed at the end of its turn, so a temporary file with the suffix .kxtest
    // left by a commit or a failed open would show up in this list.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"folder", "new", "old"}));
}

TEST(OutputTarget, StandardOutputIsWrittenThroughAndNeverReplaced) {
    temp_dir dir;
    unique_fd log = writable(dir, "log");
    ASSERT_EQ(write_all(log.get(), text_bytes("kept\n")), 0);
    standard_output_swap swapped(log.get());
    output_target target;
    ASSERT_EQ(target.open(dir / "log", ".kxtest"), 0);
    EXPECT_EQ(target.fd(), 1);
    EXPECT_EQ(write_all(target.fd(), text_bytes("added\n")), 0);
    EXPECT_EQ(target.commit(), 0);
    // Replacing or truncating the log would leave only "added". Both lines are there because the
    // target writes through descriptor 1, behind what the log already holds.
    EXPECT_EQ(read_file(dir / "log"), text_bytes("kept\nadded\n"));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"log"});
}

// Stand-ins for a program's run function, for the shell to run.
temp_dir* shell_dir = nullptr;

int returns_three(int, char**) {
    return 3;
}

int runs_out_of_memory(int, char**) {
    atomic_output output;
    // A failed open returns 0, which no row below expects for this function, so the trouble shows
    // as a wrong status instead of passing unnoticed.
    if (output.open_beside(*shell_dir / "out", ".kxtest") != 0) {
        return 0;
    }
    throw std::bad_alloc();
}

int throws_an_error(int, char**) {
    throw std::runtime_error("broken");
}

TEST(ProgramShell, EndsEveryRunWithAStatusAndReleasesWhatItHeld) {
    temp_dir dir;
    // A run function takes only the arguments of main, so the folder reaches runs_out_of_memory
    // through this pointer. It is cleared at the end because dir dies with the test.
    shell_dir = &dir;
    struct shell_case {
        program_description program;
        int status;
        std::string err;
    };
    // The number in the description is the status for a run that ends in an exception: running out
    // of memory gives 1 for kxtest and 2 for kxlisting. A status the function returns itself, such
    // as 3, passes through unchanged with nothing printed.
    const shell_case cases[] = {
        {{"kxtest", 1, returns_three}, 3, ""},
        {{"kxtest", 1, runs_out_of_memory}, 1, "kxtest: out of memory\n"},
        {{"kxlisting", 2, runs_out_of_memory}, 2, "kxlisting: out of memory\n"},
        {{"kxtest", 1, throws_an_error}, 1, "kxtest: broken\n"},
    };
    char name[] = "kxtest";
    char* argv[] = {name, nullptr};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        int status = run_program(c.program, 1, argv);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(dir.entries().empty());  // the temporary file went with the unwinding
    }
    shell_dir = nullptr;
}

TEST(ProgramShell, WaitsForEnterOnlyInAConsoleOfItsOwn) {
    struct wait_case {
        unsigned long processes;
        bool input_is_console;
        bool waits;
    };
    // Both conditions are needed: exactly one process on the console, and input that comes from
    // it. Every row but the first breaks at least one of them.
    const wait_case cases[] = {
        {1, true, true},    // a double click, a drop, a shortcut
        {2, true, false},   // from cmd or PowerShell
        {3, true, false},   // from a batch file run by cmd
        {0, false, false},  // no console at all
        {1, false, false},  // its own console, but input from a file or a pipe
    };
    for (const auto& c : cases) {
        EXPECT_EQ(waits_for_enter(c.processes, c.input_is_console), c.waits)
            << c.processes << " " << c.input_is_console;
    }
}

}  // namespace
