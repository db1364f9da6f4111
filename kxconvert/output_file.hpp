#pragma once

#include <cstdio>
#include <string>

// Where the converted text goes. A regular file (or a new one) is written to a temporary file in
// its folder and renamed over it on success, so a failed run leaves it as it was. Anything else
// that can be opened (a FIFO, a terminal, /dev/stdout) is written directly, since nothing can be
// renamed over it. A directory is an error.
class output_file {
  public:
    output_file() = default;
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // Returns 0, or errno when the output cannot be opened or created.
    int open(const std::string& path);
    FILE* stream() const { return stream_; }
    // Flushes, closes and (for a temporary file) renames into place. Returns 0 or errno.
    int finish();

  private:
    void abandon();

    FILE* stream_ = nullptr;
    std::string temp_path_;  // empty when writing directly
    std::string final_path_;
};
