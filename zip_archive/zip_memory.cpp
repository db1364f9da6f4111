/*
 * Runs the directory and member steps on an archive held wholly in memory, cutting the span that
 * each step needs. A member given to unpack_zip_member_in must come from read_zip_archive on the
 * same archive, since its header_offset and room are taken as lying inside it.
 */
#include <algorithm>

#include "zip_archive.hpp"

zip_directory read_zip_archive(std::span<const uint8_t> archive) {
    const size_t tail = std::min(archive.size(), zip_end_search_size);
    zip_end end = find_zip_end(archive.first(std::min<size_t>(archive.size(), 4)),
                               archive.last(tail), archive.size());
    if (end.problem) {
        return zip_directory{{}, end.problem};
    }
    // find_zip_end has shown that this range ends at or before the end record, so it lies inside
    // the archive.
    return read_zip_directory(archive.subspan(static_cast<size_t>(end.directory_offset),
                                              static_cast<size_t>(end.directory_size)),
                              end);
}

zip_unpacked unpack_zip_member_in(std::span<const uint8_t> archive, const zip_member& member,
                                  byte_buffer room) {
    zip_unpacked result;
    // Asked first so that an encrypted or unsupported member gets that reason before its local
    // header is examined.
    if ((result.problem = zip_member_problem(member))) {
        return result;
    }
    // read_zip_directory placed the member's room inside the archive.
    std::span<const uint8_t> own = archive.subspan(static_cast<size_t>(member.header_offset),
                                                   static_cast<size_t>(member.room));
    zip_data_place place = zip_member_data(own, member);
    if (place.problem) {
        result.problem = place.problem;
        return result;
    }
    return unpack_zip_member(
        archive.subspan(static_cast<size_t>(place.offset), static_cast<size_t>(member.packed_size)),
        member, std::move(room));
}
