/*
 * Chooses in open() how an output is written; fd() and commit() then follow that choice by which
 * member was filled.
 */
#include "output_target.hpp"

#include <cerrno>

int output_target::open(const std::string& path, const char* temp_prefix) {
    if (std::optional<int> fd = own_descriptor(path)) {
        own_fd_ = *fd;
        return 0;
    }
    path_status status = status_of(path);
    if (status.error != 0) {
        return status.error;
    }
    if (status.exists && status.kind == file_kind::directory) {
        return EISDIR;
    }
    if (status.exists && status.kind == file_kind::other) {
        opened_file opened = open_for_writing_in_place(path);
        opened_ = std::move(opened.fd);
        return opened.error;
    }
    return file_.open_beside(path, temp_prefix);
}

int output_target::fd() const {
    if (own_fd_ >= 0) {
        return own_fd_;
    }
    return opened_.valid() ? opened_.get() : file_.fd();
}

int output_target::commit() {
    // Only the regular-file route opens file_. One of the process's own descriptors is not closed
    // here, since opened_ was never given it.
    if (file_.is_open()) {
        return file_.commit();
    }
    return opened_.close();
}
