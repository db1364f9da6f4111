#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// The image is written to a temporary file beside its destination and renamed over it only when
// the whole run succeeded, so a failed or interrupted run leaves the destination as it was.
// A destination that is a symlink is followed: the file it points to receives the image.
class pending_output {
  public:
    // Creates the temporary file. No value when the destination exists and is not a regular
    // file, or when no file can be created in its folder.
    static std::optional<pending_output> create(const std::string& destination);

    pending_output(pending_output&& other) noexcept;
    pending_output& operator=(pending_output&&) = delete;
    pending_output(const pending_output&) = delete;
    ~pending_output();

    int fd() const { return fd_; }

    // Closes the temporary file and renames it into place. Returns 0, or errno on failure, in
    // which case the temporary file is gone and the destination untouched.
    int commit();

  private:
    pending_output(int fd, std::string temp_path, std::string final_path);
    void discard();

    int fd_ = -1;
    std::string temp_path_;
    std::string final_path_;
};

// The path a destination finally names once its symlinks are followed (the destination itself
// when it is not a link).
std::string follow_symlinks(std::string path);
