#include "arranger/model/files/project/safe_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "arranger/model/core/error_report.h"
#include "arranger/model/core/services.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_memory.h"
#include "platform/core/codepage.h"

namespace fs = std::filesystem;

namespace {

// The file a link names, followed through every link; the path itself when
// it is no link or the link cannot be followed.
std::string FollowLinks(const std::string& target) {
    std::error_code ec;
    fs::path path = platform::Utf8FromCp1252(target);
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
        fs::path next = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return platform::Cp1252FromUtf8(path.lexically_normal().string());
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + (slash == 0));
}

bool ProcessRuns(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Deletes NAME.~PID files beside the target whose process no longer runs.
void RemoveStaleTemporaries(const std::string& target) {
    const fs::path path = platform::Utf8FromCp1252(target);
    const std::string prefix = path.filename().string() + ".~";
    std::error_code ec;
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (end == nullptr || *end != 0 || pid <= 0 || pid == ::getpid() || ProcessRuns(pid))
            continue;
        std::error_code ignored;
        fs::remove(entry.path(), ignored);
    }
}

void ReportFailure(uint32_t stringId, const char* first, const char* second) {
    char text[kResStringBufferSize + 4 * 260];
    std::snprintf(text, sizeof text, LoadResString(stringId), first, second);
    AppendFailureReason(text, sizeof text, first);
    MessageBoxStr(text);
}

} // namespace

std::string SafeFile::TemporaryName(const std::string& target, long pid) {
    return target + ".~" + std::to_string(pid);
}

SafeFile::~SafeFile() {
    if (file_ != nullptr)
        (void)Commit(false); // only drops the temporary
}

bool SafeFile::Open(const char* target) {
    target_ = FollowLinks(target);
    RemoveStaleTemporaries(target_);
    temporary_ = TemporaryName(target_, ::getpid());
    file_ =
        platform::MmioOpen(temporary_.c_str(), platform::kMmioCreate | platform::kMmioReadWrite);
    if (file_ == nullptr) {
        ReportFailure(1800, target, "");
        return false;
    }
    // The new file gets the old one's permissions before it holds any data.
    struct stat old {};
    if (::stat(platform::Utf8FromCp1252(target_).c_str(), &old) == 0)
        ::chmod(platform::Utf8FromCp1252(temporary_).c_str(), old.st_mode & 07777);
    return true;
}

bool SafeFile::Commit(bool ok) {
    if (file_ == nullptr)
        return false;
    // The data are on the disk before the rename, so that a power failure
    // leaves the old file or the whole new one.
    const bool flushed = !ok || platform::MmioFlush(file_);
    ok = platform::MmioClose(file_) == 0 && ok;
    file_ = nullptr;
    const std::string folder = FolderOf(target_);
    if (ok && !flushed) {
        ReportMmioError(platform::kMmioErrCannotWrite, target_.c_str());
        ok = false;
    }
    if (ok) {
        // rename replaces the old file in one step, so a reader sees the old
        // file or the new one.
        if (std::rename(platform::Utf8FromCp1252(temporary_).c_str(),
                        platform::Utf8FromCp1252(target_).c_str()) == 0) {
            // The folder's entries, the new name among them, go to the disk
            // once; before that a power failure leaves the old file.
            (void)platform::MmioFlushFolder(folder.c_str());
            return true;
        }
        const int error = errno;
        char text[kResStringBufferSize + 4 * 260];
        std::snprintf(text, sizeof text, LoadResString(1798), temporary_.c_str(), target_.c_str());
        const size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, "\n%s: %s", target_.c_str(),
                      std::strerror(error));
        MessageBoxStr(text);
    }
    platform::MmioDelete(temporary_.c_str());
    return false;
}
