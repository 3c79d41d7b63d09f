#pragma once

// Writing a file so that a failed write never destroys the good file it
// replaces: the data goes into a temporary file in the same folder, which is
// renamed over the target only when everything was written, flushed to the
// disk and closed. A target that is a symbolic link has its link target
// replaced, and the new file takes the permissions of the old one.

#include <string>

#include "platform/mmio/mmio.h"

class SafeFile {
public:
    SafeFile() = default;
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;
    // Drops the temporary file when Commit was not called.
    ~SafeFile();

    // Creates the temporary file for target, after removing temporary files
    // that killed saves of the same target left; false after string 1800.
    [[nodiscard]] bool Open(const char* target);
    platform::MmioFile* File() const { return file_; }
    // Closes the temporary file and, when ok, renames it over the target;
    // otherwise deletes it. True when the target holds the new data.
    [[nodiscard]] bool Commit(bool ok);

    // The temporary file's name for a target and a process id.
    static std::string TemporaryName(const std::string& target, long pid);

private:
    platform::MmioFile* file_ = nullptr;
    std::string target_;
    std::string temporary_;
};
