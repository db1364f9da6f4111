#pragma once

#include <string>

#include "atomic_output.hpp"
#include "file_io.hpp"

// Where a program writes a stream of output it cannot position in:
// - a path naming one of the process's own descriptors (/dev/stdout, /dev/fd/N) is written
//   through that descriptor, exactly as a plain write to it would be: never reopened,
//   truncated or renamed over;
// - another file that is not a regular file (a FIFO, a terminal) is opened and written directly;
// - a regular file, or a new one, is an atomic_output: replaced only by commit().
class output_target {
  public:
    // 0, or errno (EISDIR for a folder).
    int open(const std::string& path, const char* temp_prefix);
    int fd() const;
    // Puts a regular file in place; for the other kinds, closes what was opened. 0 or errno.
    int commit();

  private:
    atomic_output file_;
    unique_fd opened_;  // a FIFO or terminal opened by name
    int own_fd_ = -1;   // one of the process's own descriptors
};
