/*
 * Locates a zip archive's directory, reads its members and finds where a member's data begins,
 * working on byte ranges the caller supplies. find_zip_end gives the directory's range,
 * read_zip_directory parses exactly those bytes, and zip_member_data needs the room that
 * read_zip_directory computed, so the calls go in that order. Bad input is reported through the
 * problem field of the result.
 */
#include <algorithm>
#include <cstring>
#include <numeric>

#include "byte_order.hpp"
#include "zip_archive.hpp"

namespace {

// In the ZIP format a field filled with ones says that the real value stands in a ZIP64 record.
constexpr uint16_t saturated16 = 0xffff;
constexpr uint32_t saturated32 = 0xffffffff;

// Tells a truncated archive from some other file when no end record is found; the end signature
// comes first in an archive with no members.
bool begins_like_archive(std::span<const uint8_t> start) {
    return start.size() >= 4 && (get_le32(start.data()) == zip_local_signature ||
                                 get_le32(start.data()) == zip_end_signature);
}

zip_problem problem(zip_error error, uint64_t offset = 0, uint64_t value = 0) {
    return zip_problem{error, offset, value};
}

}  // namespace

zip_end find_zip_end(std::span<const uint8_t> start, std::span<const uint8_t> tail,
                     uint64_t file_size) {
    zip_end end;
    const uint64_t tail_offset = file_size - std::min<uint64_t>(tail.size(), file_size);
    // The last record whose comment fits in the file: a comment may hold the signature itself.
    bool seen_signature = false;
    size_t at = tail.size();
    // pos is one past the candidate, so the unsigned counter can test position 0 and still stop; a
    // tail shorter than one record skips the loop.
    for (size_t pos = tail.size() >= zip_end_record_size ? tail.size() - zip_end_record_size + 1
                                                         : 0;
         pos > 0; --pos) {
        const uint8_t* record = tail.data() + pos - 1;
        if (get_le32(record) != zip_end_signature) {
            continue;
        }
        seen_signature = true;
        // With a 100-byte tail and a 22-byte record at 70, 8 bytes follow, so a comment length of
        // 8 or less is accepted and 9 sends the search further back.
        if (get_le16(record + 20) <= tail.size() - (pos - 1) - zip_end_record_size) {
            at = pos - 1;
            break;
        }
    }
    if (at == tail.size()) {
        end.problem = problem(seen_signature || begins_like_archive(start) ? zip_error::cut
                                                                           : zip_error::not_zip);
        return end;
    }
    const uint8_t* record = tail.data() + at;
    const uint64_t record_offset = tail_offset + at;
    const uint16_t this_disk = get_le16(record + 4);
    const uint16_t directory_disk = get_le16(record + 6);
    const uint16_t members_here = get_le16(record + 8);
    const uint16_t members = get_le16(record + 10);
    const uint32_t directory_size = get_le32(record + 12);
    const uint32_t directory_offset = get_le32(record + 16);
    const bool locator = at >= zip64_end_locator_size &&
                         get_le32(record - zip64_end_locator_size) == zip64_end_locator_signature;
    if (locator || members == saturated16 || members_here == saturated16 ||
        directory_size == saturated32 || directory_offset == saturated32) {
        end.problem = problem(zip_error::zip64);
        return end;
    }
    // One disc only: a split archive's directory does not describe this file alone.
    if (this_disk != 0 || directory_disk != 0 || members_here != members) {
        end.problem = problem(zip_error::damaged_directory, record_offset);
        return end;
    }
    if (directory_size > max_zip_directory) {
        end.problem = problem(zip_error::directory_too_large, 0, directory_size);
        return end;
    }
    // The directory lies before its end record, and holds at least the fixed part of each entry.
    if (directory_size > record_offset || directory_offset > record_offset - directory_size ||
        uint64_t{members} * zip_central_header_size > directory_size) {
        end.problem = problem(zip_error::damaged_directory, record_offset);
        return end;
    }
    // From here directory_offset + directory_size is at most record_offset, so the caller can take
    // that range from the file, and members is bounded by the directory's size.
    end.directory_offset = directory_offset;
    end.directory_size = directory_size;
    end.members = members;
    return end;
}

zip_directory read_zip_directory(std::span<const uint8_t> bytes, const zip_end& end) {
    zip_directory directory;
    // Drops the members read so far, so a failed read gives none, and turns pos from a place in
    // the directory into one in the file. It moves directory out, so its result must be returned
    // at once.
    auto damaged = [&](uint64_t pos) {
        directory.members.clear();
        directory.problem = problem(zip_error::damaged_directory, end.directory_offset + pos);
        return std::move(directory);
    };
    if (bytes.size() != end.directory_size) {
        return damaged(std::min<uint64_t>(bytes.size(), end.directory_size));
    }
    directory.members.reserve(static_cast<size_t>(end.members));
    size_t pos = 0;
    for (uint64_t i = 0; i < end.members; ++i) {
        // pos stays at or below bytes.size(), so the subtraction cannot wrap.
        if (zip_central_header_size > bytes.size() - pos) {
            return damaged(pos);
        }
        const uint8_t* entry = bytes.data() + pos;
        if (get_le32(entry) != zip_central_signature) {
            return damaged(pos);
        }
        const size_t name_size = get_le16(entry + 28);
        const size_t extra_size = get_le16(entry + 30);
        const size_t comment_size = get_le16(entry + 32);
        const size_t variable = name_size + extra_size + comment_size;
        if (variable > bytes.size() - pos - zip_central_header_size) {
            return damaged(pos);
        }
        zip_member member;
        member.flags = get_le16(entry + 8);
        member.method = get_le16(entry + 10);
        member.crc = get_le32(entry + 16);
        member.packed_size = get_le32(entry + 20);
        member.size = get_le32(entry + 24);
        member.header_offset = get_le32(entry + 42);
        if (member.packed_size == saturated32 || member.size == saturated32 ||
            member.header_offset == saturated32 || get_le16(entry + 34) == saturated16) {
            directory.members.clear();
            directory.problem = problem(zip_error::zip64);
            return directory;
        }
        member.name.assign(reinterpret_cast<const char*>(entry + zip_central_header_size),
                           name_size);
        // Its local header, name and data must lie before the directory.
        const uint64_t least = zip_local_header_size + name_size + member.packed_size;
        // Comparing the offset first keeps the subtraction from wrapping. With the directory at
        // 1000, a header at 900 and a 5-byte name, 65 packed bytes just fit (30 + 5 + 65 = 100)
        // and 66 do not.
        if (member.header_offset > end.directory_offset ||
            least > end.directory_offset - member.header_offset) {
            return damaged(pos);
        }
        directory.members.push_back(std::move(member));
        pos += zip_central_header_size + variable;
    }
    if (pos != bytes.size()) {
        return damaged(pos);
    }
    // Each member's bytes run at most to where the next begins: members that share bytes are
    // how a small archive unpacks to a huge size.
    std::vector<size_t> by_offset(directory.members.size());
    // Indices are sorted rather than members, so the result keeps the directory's order.
    std::iota(by_offset.begin(), by_offset.end(), size_t{0});
    std::sort(by_offset.begin(), by_offset.end(), [&](size_t a, size_t b) {
        return directory.members[a].header_offset < directory.members[b].header_offset;
    });
    for (size_t i = 0; i < by_offset.size(); ++i) {
        zip_member& member = directory.members[by_offset[i]];
        const uint64_t next = i + 1 < by_offset.size()
                                  ? directory.members[by_offset[i + 1]].header_offset
                                  : end.directory_offset;
        // Cannot wrap: the offsets ascend and none lies past the directory. Two members at the
        // same offset give the earlier one a room of 0, which fails the test below.
        member.room = next - member.header_offset;
        if (zip_local_header_size + member.name.size() + member.packed_size > member.room) {
            const uint64_t first = member.header_offset;
            directory.members.clear();
            // The last member already passed this test against the directory, so next is another
            // member's header; zip_reason tells a shared start by the two offsets being equal.
            directory.problem = problem(zip_error::overlap, next, first);
            return directory;
        }
    }
    return directory;
}

// Accepts both separators: a/b.txt gives b.txt, and a name ending in a separator gives an empty
// leaf. The view points into name's storage.
std::string_view zip_member_leaf(std::string_view name) {
    size_t cut = name.find_last_of("/\\");
    return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// header must start at the member's header_offset. The local extra field may differ in length from
// the directory's, so the data's place has to be worked out from here.
zip_data_place zip_member_data(std::span<const uint8_t> header, const zip_member& member) {
    zip_data_place place;
    const size_t name_size = member.name.size();
    if (header.size() < zip_local_header_size + name_size ||
        get_le32(header.data()) != zip_local_signature ||
        get_le16(header.data() + 26) != name_size ||
        std::memcmp(header.data() + zip_local_header_size, member.name.data(), name_size) != 0) {
        place.problem = problem(zip_error::damaged_local_header, member.header_offset);
        return place;
    }
    const uint64_t before_data = zip_local_header_size + name_size + get_le16(header.data() + 28);
    // With room 100, a 5-byte name and 20 extra bytes, 55 bytes come before the data and at most
    // 45 packed bytes fit.
    if (before_data > member.room || member.packed_size > member.room - before_data) {
        place.problem = problem(zip_error::damaged_local_header, member.header_offset);
        return place;
    }
    place.offset = member.header_offset + before_data;
    return place;
}
