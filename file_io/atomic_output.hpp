#pragma once

#include <string>

// An output file that appears only when complete. It is written as a temporary file in the
// destination's folder and put in place by commit(); until then the destination is untouched.
// The temporary file is removed when the owner goes uncommitted, when a commit fails, and when
// the process is ended by SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT or SIGXFSZ (a signal that
// was ignored when the program started stays ignored).
class atomic_output {
  public:
    atomic_output() = default;
    ~atomic_output();
    atomic_output(const atomic_output&) = delete;
    atomic_output& operator=(const atomic_output&) = delete;

    // A temporary file that commit() renames over `destination`. A destination that is a
    // symbolic link is followed (the link stays a link and its target receives the file); an
    // existing destination keeps its mode (and its owner where allowed), a new one gets
    // 0666 less the umask. EISDIR or EINVAL when the destination exists and is not a regular
    // file; EACCES when it is one this process may not write (read-only). `prefix` names the
    // temporary file (".kxappend" gives ".kxappend.XXXXXX").
    int open_beside(const std::string& destination, const char* prefix);

    // Gives an open file another destination, checked and given its mode as open_beside does;
    // the temporary file stays where it is, so the destination belongs in the same folder. 0, or
    // errno, and the destination is then unchanged.
    int change_destination(const std::string& destination);

    // A temporary file in `folder`, to be given its name by commit_as_new.
    int open_in(const std::string& folder, const char* prefix);

    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& destination() const { return final_path_; }

    // Closes the file and renames it over the destination. 0, or errno, in which case the
    // temporary file is gone and the destination as it was.
    int commit();

    // Closes the file (once) and gives it the name `path`, never replacing anything there:
    // EEXIST when the name is taken, and the file stays uncommitted for another name. Any
    // other failure removes it.
    int commit_as_new(const std::string& path);

    // Removes the temporary file now.
    void discard();

  private:
    int open_temp(const std::string& folder, const char* prefix);
    int close_once();
    void release_slot();

    int fd_ = -1;
    bool closed_ = false;
    int slot_ = -1;  // in the list of live temporary files
    std::string temp_path_;
    std::string final_path_;
};

// Removes every live temporary file now: what the fatal-signal (or, on Windows, console-event)
// handler does before the process ends. Safe to call from that handler.
void remove_live_temporary_files();

// For tests: commit_as_new goes the way it must where the file system has neither a rename
// that never replaces nor hard links (FAT, the browser's): the name claimed by an exclusive
// create, then the file renamed over the claim.
void commit_as_new_without_links(bool on);
