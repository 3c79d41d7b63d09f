/*
 * Writes under a temporary name beside the target and renames it over the target only when the
 * caller commits success and the close succeeds; any other end deletes the temporary file and
 * leaves the old target.
 */
#include "arranger/model/files/safe_file.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "platform/core/codepage.h"

SafeFile::~SafeFile() {
    if (file_ != nullptr)
        Commit(false);
}

bool SafeFile::Open(const char* target) {
    target_ = target;
    // Staying in the target's folder matters because rename cannot cross file systems; process
    // 4711 writes "a.vip" as "a.vip.~4711".
    temporary_ = target_ + ".~" + std::to_string(::getpid());
    file_ =
        platform::MmioOpen(temporary_.c_str(), platform::kMmioCreate | platform::kMmioReadWrite);
    if (file_ == nullptr) {
        char text[kResStringBufferSize + 300];
        std::snprintf(text, sizeof text, LoadResString(1800), target);
        MessageBoxStr(text);
        return false;
    }
    return true;
}

bool SafeFile::Commit(bool ok) {
    if (file_ == nullptr)
        return false;
    // The close stands first so that it runs even when ok is false; its own failure also prevents
    // the rename.
    ok = platform::MmioClose(file_) == 0 && ok;
    file_ = nullptr;
    // rename replaces the old file in one step, so a reader sees the old
    // file or the new one.
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(platform::Utf8FromCp1252(temporary_),
                                platform::Utf8FromCp1252(target_), ec);
        if (!ec)
            return true;
    }
    // Still true here only after a failed rename.
    if (ok) {
        char text[kResStringBufferSize + 600];
        std::snprintf(text, sizeof text, LoadResString(1798), temporary_.c_str(), target_.c_str());
        MessageBoxStr(text);
    }
    platform::MmioDelete(temporary_.c_str());
    return false;
}
