#include "atomic_output.hpp"

#include <cerrno>
#include <utility>

#include "file_io.hpp"
#include "file_io_platform.hpp"

// The whole life of a temporary file, written once over the platform's primitives. Every path
// that leaves it uncommitted goes through discard(), so the file is gone on every failure.

namespace {

// The live temporary files, which the cleanup removes before the process ends. Each entry
// points at the owner's own copy of the path, so the cleanup only reads memory and never
// allocates; entries change only while the cleanup is held back.
// A split run holds one for each cartridge's image until all are complete.
constexpr int temp_slot_count = 72;
const char* volatile temp_slots[temp_slot_count];

// Called with the cleanup held back.
int take_slot(const char* path) {
    for (int i = 0; i < temp_slot_count; ++i) {
        if (temp_slots[i] == nullptr) {
            temp_slots[i] = path;
            install_cleanup_handler();
            return i;
        }
    }
    return -1;
}

// Whether `destination` may be replaced: 0, or why not.
int check_destination(const std::string& destination, bool& exists) {
    path_status status = status_of(destination);
    exists = status.exists;
    if (status.exists && status.kind != file_kind::regular) {
        return status.kind == file_kind::directory ? EISDIR : EINVAL;
    }
    if (status.error != 0) {
        return status.error;
    }
    // The rename needs only the folder's permission; a file its owner made read-only is
    // still not replaced.
    return status.exists ? check_writable(destination) : 0;
}

}  // namespace

void remove_live_temporary_files() {
    with_cleanup_held([] {
        for (const char* volatile& slot : temp_slots) {
            if (const char* path = slot; path != nullptr) {
                remove_file(path);
            }
        }
    });
}

atomic_output::~atomic_output() {
    discard();
}

int atomic_output::open_temp(const std::string& folder, const char* prefix) {
    int error = 0;
    with_cleanup_held([&] {
        temporary_file made = create_temporary(folder, prefix);
        if (made.error != 0) {
            error = made.error;
            return;
        }
        temp_path_ = std::move(made.path);
        slot_ = take_slot(temp_path_.c_str());
        if (slot_ < 0) {
            close_descriptor(made.fd);
            remove_file(temp_path_.c_str());
            temp_path_.clear();
            error = EMFILE;
            return;
        }
        fd_ = made.fd;
        closed_ = false;
    });
    return error;
}

void atomic_output::release_slot() {
    temp_slots[slot_] = nullptr;
    slot_ = -1;
}

int atomic_output::open_beside(const std::string& destination, const char* prefix) {
    discard();
    final_path_ = follow_symlinks(destination);
    bool exists = false;
    if (int error = check_destination(final_path_, exists); error != 0) {
        return error;
    }
    if (int error = open_temp(folder_of(final_path_), prefix); error != 0) {
        return error;
    }
    int error = exists ? copy_mode(fd_, final_path_) : set_new_file_mode(fd_);
    if (error != 0) {
        discard();
    }
    return error;
}

int atomic_output::change_destination(const std::string& destination) {
    if (temp_path_.empty() || closed_) {
        return EBADF;
    }
    std::string final_path = follow_symlinks(destination);
    bool exists = false;
    if (int error = check_destination(final_path, exists); error != 0) {
        return error;
    }
    if (int error = exists ? copy_mode(fd_, final_path) : set_new_file_mode(fd_); error != 0) {
        return error;
    }
    final_path_ = std::move(final_path);
    return 0;
}

int atomic_output::open_in(const std::string& folder, const char* prefix) {
    discard();
    final_path_.clear();
    if (int error = open_temp(folder, prefix); error != 0) {
        return error;
    }
    int error = set_new_file_mode(fd_);
    if (error != 0) {
        discard();
    }
    return error;
}

int atomic_output::close_once() {
    if (closed_) {
        return 0;
    }
    closed_ = true;
    return close_descriptor(std::exchange(fd_, -1));
}

void atomic_output::discard() {
    if (temp_path_.empty()) {
        return;
    }
    close_once();
    with_cleanup_held([&] {
        remove_file(temp_path_.c_str());
        release_slot();
    });
    temp_path_.clear();
}

int atomic_output::commit() {
    if (temp_path_.empty()) {
        return EBADF;
    }
    int error = close_once();
    if (error == 0) {
        with_cleanup_held([&] {
            error = replace_file(temp_path_, final_path_);
            if (error == 0) {
                release_slot();
            }
        });
    }
    if (error != 0) {
        discard();
        return error;
    }
    temp_path_.clear();
    return 0;
}

int atomic_output::commit_as_new(const std::string& path) {
    if (temp_path_.empty()) {
        return EBADF;
    }
    if (int error = close_once(); error != 0) {
        discard();
        return error;
    }
    int error = 0;
    with_cleanup_held([&] {
        error = move_without_replacing(temp_path_, path);
        if (error == 0) {
            release_slot();
        }
    });
    if (error == 0) {
        temp_path_.clear();
        final_path_ = path;
    } else if (error != EEXIST) {
        discard();
    }
    return error;
}
