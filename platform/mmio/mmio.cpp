#include "platform/mmio/mmio.h"

#include "platform/core/codepage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

class MmioFile {
public:
    int fd = -1;
    int64_t position = 0;
    bool writable = false;
    std::mutex lock;
};

namespace {

thread_local int gLastError = 0;
std::atomic<int64_t> gWriteBudget{-1};
std::atomic<int> gInjectedError{0};

bool Failed() {
    gLastError = errno;
    return false;
}

// The bytes that may still be written before the injected failure, or count
// when no failure is injected.
int32_t WriteAllowance(int32_t count) {
    int64_t budget = gWriteBudget.load();
    while (budget >= 0) {
        const int64_t take = budget < count ? budget : count;
        if (gWriteBudget.compare_exchange_weak(budget, budget - take))
            return static_cast<int32_t>(take);
    }
    return count;
}

bool HoldsWindowsPathForm(const char* name) {
    if (std::strchr(name, '\\') != nullptr)
        return true;
    for (const char* c = name; *c; ++c)
        if (c[1] == ':' && ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')) &&
            (c == name || c[-1] == '/'))
            return true;
    return false;
}

std::atomic<int> gRenamesBeforeStop{-1};
std::atomic<bool> gStopped{false};

// A stopped file layer refuses every change, as a process that was killed
// makes none.
bool Stopped() {
    if (gStopped.load()) {
        gLastError = EIO;
        return true;
    }
    return false;
}

// Counts one rename towards an injected stop; true when this rename is the
// one that does not happen.
bool StopsAtThisRename() {
    if (Stopped())
        return true;
    int left = gRenamesBeforeStop.load();
    while (left >= 0) {
        if (gRenamesBeforeStop.compare_exchange_weak(left, left - 1)) {
            if (left == 0) {
                gStopped = true;
                gLastError = EIO;
                return true;
            }
            return false;
        }
    }
    return false;
}

// The reason of a failed call that reported through an error code.
bool FailedWith(const std::error_code& ec) {
    gLastError = ec.value();
    return false;
}

std::string SystemName(const char* name) {
    return Utf8FromCp1252(name);
}

MmioFile gExistMarker;

bool IsRealHandle(MmioFile* file) {
    return file != nullptr && file != &gExistMarker;
}

int32_t ReadLocked(MmioFile* f, int64_t position, void* buffer, int32_t count) {
    // A short transfer reports its own cause, never one left by an earlier call.
    gLastError = 0;
    if (count < 0)
        return -1;
    auto* out = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(f->fd, out + done, count - done, position + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Failed();
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<int32_t>(n);
    }
    f->position = position + done;
    return done;
}

int32_t WriteLocked(MmioFile* f, int64_t position, const void* data, int32_t count) {
    gLastError = 0;
    if (count < 0 || !f->writable || Stopped())
        return -1;
    auto* in = static_cast<const char*>(data);
    const int32_t allowed = WriteAllowance(count);
    int32_t done = 0;
    while (done < allowed) {
        ssize_t n = ::pwrite(f->fd, in + done, allowed - done, position + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Failed();
            break;
        }
        if (n == 0)
            break;
        done += static_cast<int32_t>(n);
    }
    if (allowed < count)
        gLastError = gInjectedError.load();
    f->position = position + done;
    return done == 0 && count > 0 ? -1 : done;
}

int64_t FileLength(MmioFile* f) {
    struct stat st {};
    return ::fstat(f->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

uint32_t Le32(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Reads the chunk header at the position; false when none fits before limit
// or the end of the file.
bool ReadHeader(MmioFile* f, int64_t at, int64_t limit, MmioChunk* out) {
    uint8_t head[12];
    if (at + 8 > limit || ReadLocked(f, at, head, 8) != 8)
        return false;
    out->id = Le32(head);
    out->size = Le32(head + 4);
    out->dataOffset = static_cast<uint32_t>(at + 8);
    out->formType = 0;
    out->flags = 0;
    if (out->id == kFourCCRiff || out->id == kFourCCList) {
        if (at + 12 > limit || ReadLocked(f, at + 8, head + 8, 4) != 4)
            return false;
        out->formType = Le32(head + 8);
    }
    return true;
}

int64_t ChunkEnd(const MmioChunk& c) {
    return static_cast<int64_t>(c.dataOffset) + c.size + (c.size & 1);
}

} // namespace

MmioFile* MmioExistMarker() {
    return &gExistMarker;
}

MmioFile* MmioOpen(const char* name, uint32_t flags, int* error) {
    if (error)
        *error = kMmioOk;
    if (name == nullptr || *name == '\0') {
        if (error)
            *error = kMmioErrFileNotFound;
        return nullptr;
    }
    if (flags & kMmioExist)
        return MmioFileExists(name) ? &gExistMarker : nullptr;

    // A stored Windows path that did not pass the drive table ("C:\\HDP\\a")
    // is never made into a file of that name.
    if ((flags & kMmioCreate) && HoldsWindowsPathForm(name)) {
        if (error)
            *error = kMmioErrCannotOpen;
        errno = EINVAL;
        Failed();
        return nullptr;
    }
    uint32_t access = flags & 0x3;
    if ((access != kMmioRead || (flags & kMmioCreate)) && Stopped()) {
        if (error)
            *error = kMmioErrCannotOpen;
        return nullptr;
    }
    int mode = access == kMmioWrite ? O_WRONLY : access == kMmioReadWrite ? O_RDWR : O_RDONLY;
    if (flags & kMmioCreate) {
        // A created file is always writable; creating it for reading alone
        // gives an empty file open for reading and writing.
        if (mode == O_RDONLY)
            mode = O_RDWR;
        mode |= O_CREAT | O_TRUNC;
    }
    std::string path = SystemName(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (error)
            *error = kMmioErrCannotOpen;
        return nullptr;
    }
    int fd = ::open(path.c_str(), mode | O_CLOEXEC, 0666);
    if (fd < 0) {
        Failed();
        if (error)
            *error = errno == ENOENT ? kMmioErrFileNotFound : kMmioErrCannotOpen;
        return nullptr;
    }
    auto* f = new MmioFile;
    f->fd = fd;
    f->writable = (mode & O_ACCMODE) != O_RDONLY;
    return f;
}

int MmioClose(MmioFile* file) {
    if (!IsRealHandle(file))
        return file ? kMmioOk : kMmioErrCannotClose;
    int rc = ::close(file->fd);
    if (rc != 0)
        Failed();
    delete file;
    return rc == 0 ? kMmioOk : kMmioErrCannotClose;
}

int32_t MmioRead(MmioFile* file, void* buffer, int32_t count) {
    if (!IsRealHandle(file))
        return -1;
    std::lock_guard g(file->lock);
    return ReadLocked(file, file->position, buffer, count);
}

int32_t MmioWrite(MmioFile* file, const void* data, int32_t count) {
    if (!IsRealHandle(file))
        return -1;
    std::lock_guard g(file->lock);
    return WriteLocked(file, file->position, data, count);
}

int32_t MmioReadAt(MmioFile* file, int64_t position, void* buffer, int32_t count) {
    if (!IsRealHandle(file) || position < 0)
        return -1;
    std::lock_guard g(file->lock);
    return ReadLocked(file, position, buffer, count);
}

int32_t MmioWriteAt(MmioFile* file, int64_t position, const void* data, int32_t count) {
    if (!IsRealHandle(file) || position < 0)
        return -1;
    std::lock_guard g(file->lock);
    return WriteLocked(file, position, data, count);
}

int64_t MmioSeek(MmioFile* file, int64_t offset, int origin) {
    if (!IsRealHandle(file))
        return -1;
    std::lock_guard g(file->lock);
    int64_t base;
    switch (origin) {
    case kMmioSeekSet:
        base = 0;
        break;
    case kMmioSeekCur:
        base = file->position;
        break;
    case kMmioSeekEnd:
        base = FileLength(file);
        if (base < 0)
            return -1;
        break;
    default:
        return -1;
    }
    if (base + offset < 0)
        return -1;
    file->position = base + offset;
    return file->position;
}

int MmioDescend(MmioFile* file, MmioChunk* chunk, const MmioChunk* parent, uint32_t flags) {
    if (!IsRealHandle(file) || chunk == nullptr)
        return kMmioErrChunkNotFound;
    std::lock_guard g(file->lock);
    int64_t limit = FileLength(file);
    if (parent) {
        int64_t parentEnd = static_cast<int64_t>(parent->dataOffset) + parent->size;
        if (parentEnd < limit)
            limit = parentEnd;
    }
    FourCC wantId = chunk->id;
    FourCC wantType = chunk->formType;
    int64_t at = file->position;
    MmioChunk found;
    while (ReadHeader(file, at, limit, &found)) {
        bool match = true;
        if (flags & kMmioFindChunk)
            match = found.id == wantId;
        else if (flags & kMmioFindRiff)
            match = found.id == kFourCCRiff && found.formType == wantType;
        else if (flags & kMmioFindList)
            match = found.id == kFourCCList && found.formType == wantType;
        if (match) {
            *chunk = found;
            bool typed = found.id == kFourCCRiff || found.id == kFourCCList;
            file->position = found.dataOffset + (typed ? 4 : 0);
            return kMmioOk;
        }
        at = ChunkEnd(found);
    }
    // A failed search leaves the position where it stopped looking.
    file->position = at > limit ? limit : at;
    return kMmioErrChunkNotFound;
}

int MmioCreateChunk(MmioFile* file, MmioChunk* chunk, uint32_t flags) {
    if (!IsRealHandle(file) || chunk == nullptr)
        return kMmioErrCannotWrite;
    std::lock_guard g(file->lock);
    int64_t at = file->position;
    if (at + 8 > UINT32_MAX)
        return kMmioErrCannotSeek;
    if (flags & kMmioCreateRiff)
        chunk->id = kFourCCRiff;
    else if (flags & kMmioCreateList)
        chunk->id = kFourCCList;
    bool typed = (flags & (kMmioCreateRiff | kMmioCreateList)) != 0;
    uint8_t head[12];
    PutLe32(head, chunk->id);
    PutLe32(head + 4, chunk->size);
    PutLe32(head + 8, chunk->formType);
    int32_t len = typed ? 12 : 8;
    if (WriteLocked(file, at, head, len) != len)
        return kMmioErrCannotWrite;
    chunk->dataOffset = static_cast<uint32_t>(at + 8);
    chunk->flags = kMmioChunkDirty;
    return kMmioOk;
}

int MmioAscend(MmioFile* file, MmioChunk* chunk, uint32_t flags) {
    if (!IsRealHandle(file) || chunk == nullptr)
        return kMmioErrCannotSeek;
    std::lock_guard g(file->lock);
    if (chunk->flags & kMmioChunkDirty) {
        int64_t size = file->position - chunk->dataOffset;
        if (size < 0 || size > UINT32_MAX)
            return kMmioErrCannotSeek;
        uint8_t field[4];
        PutLe32(field, static_cast<uint32_t>(size));
        int64_t end = file->position;
        if (WriteLocked(file, chunk->dataOffset - 4, field, 4) != 4)
            return kMmioErrCannotWrite;
        if (size & 1) {
            uint8_t pad = 0;
            if (WriteLocked(file, end, &pad, 1) != 1)
                return kMmioErrCannotWrite;
        }
        chunk->size = static_cast<uint32_t>(size);
        chunk->flags &= ~kMmioChunkDirty;
    }
    file->position = ChunkEnd(*chunk);
    return kMmioOk;
}

bool MmioFileExists(const char* name) {
    struct stat st {};
    return name && ::stat(SystemName(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool MmioDelete(const char* name) {
    if (!name || Stopped())
        return false;
    std::string path = SystemName(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool MmioRename(const char* from, const char* to) {
    if (!from || !to || MmioFileExists(to) || StopsAtThisRename())
        return false;
    std::error_code ec;
    std::filesystem::path src(SystemName(from)), dst(SystemName(to));
    std::filesystem::rename(src, dst, ec);
    if (!ec)
        return true;
    // Across file systems a rename is a copy and a delete.
    if (ec != std::errc::cross_device_link)
        return FailedWith(ec);
    if (!std::filesystem::copy_file(src, dst, ec))
        return false;
    std::filesystem::remove(src, ec);
    return true;
}

bool MmioReplace(const char* from, const char* to) {
    if (!from || !to)
        return false;
    if (!MmioFileExists(from)) {
        gLastError = ENOENT;
        return false;
    }
    if (StopsAtThisRename())
        return false;
    std::error_code ec;
    std::filesystem::path src(SystemName(from)), dst(SystemName(to));
    std::filesystem::rename(src, dst, ec);
    if (!ec)
        return true;
    if (ec != std::errc::cross_device_link)
        return FailedWith(ec);
    // Across file systems: a copy beside the target, then one rename over it,
    // so the target is the old file or the new one at every moment.
    std::filesystem::path part = dst;
    part += ".part";
    if (!std::filesystem::copy_file(src, part, std::filesystem::copy_options::overwrite_existing,
                                    ec)) {
        std::filesystem::remove(part, ec);
        return false;
    }
    std::filesystem::rename(part, dst, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return false;
    }
    std::filesystem::remove(src, ec);
    return true;
}

bool MmioClearReadOnly(const char* name) {
    std::string path = SystemName(name);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool MmioSetFileLength(const char* name, int64_t length) {
    if (!name || length < 0)
        return false;
    return ::truncate(SystemName(name).c_str(), length) == 0 || Failed();
}

std::string MmioFindAnyCase(const char* name) {
    if (name == nullptr || *name == '\0')
        return {};
    if (MmioFileExists(name))
        return name;
    const std::string path = SystemName(name);
    const size_t slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : path.substr(0, slash + (slash == 0));
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string other = entry.path().filename().string();
        if (other.size() == leaf.size() && ::strcasecmp(other.c_str(), leaf.c_str()) == 0 &&
            !entry.is_directory(ec)) {
            const std::string found =
                slash == std::string::npos ? other : path.substr(0, slash + 1) + other;
            return Cp1252FromUtf8(found);
        }
    }
    return {};
}

bool MmioIsWritable(MmioFile* file) {
    if (!IsRealHandle(file))
        return false;
    std::lock_guard g(file->lock);
    return file->writable;
}

bool MmioMakeWritable(MmioFile* file, const char* name) {
    if (!IsRealHandle(file) || name == nullptr)
        return false;
    std::lock_guard g(file->lock);
    if (file->writable)
        return true;
    const int fd = ::open(SystemName(name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Failed();
    // The same descriptor number now reads and writes the file, so a reader
    // on another thread never sees the handle change.
    const bool ok = ::dup2(fd, file->fd) >= 0 || Failed();
    ::close(fd);
    file->writable = ok;
    return ok;
}

bool MmioCanWrite(const char* name) {
    if (name == nullptr)
        return false;
    const int fd = ::open(SystemName(name).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Failed();
    ::close(fd);
    return true;
}

bool MmioFlush(MmioFile* file) {
    if (!IsRealHandle(file))
        return false;
    std::lock_guard g(file->lock);
    return ::fsync(file->fd) == 0 || Failed();
}

bool MmioFlushFolder(const char* folder) {
    const std::string path = SystemName(folder && *folder ? folder : ".");
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Failed();
    const bool ok = ::fsync(fd) == 0 || Failed();
    ::close(fd);
    return ok;
}

int MmioLastError() {
    return gLastError;
}

void MmioStopAtRename(int renames) {
    gStopped = false;
    gRenamesBeforeStop = renames < 0 ? -1 : renames;
}

bool MmioStopped() {
    return gStopped.load();
}

void MmioFailWritesAfter(int64_t bytes, int error) {
    gInjectedError = error;
    gWriteBudget = bytes < 0 ? -1 : bytes;
}

const char* MmioErrorText(int code) {
    switch (code) {
    case kMmioErrFileNotFound:
        return "MIOERROR:\tFILENOTFOUND";
    case kMmioErrOutOfMemory:
        return "MIOERROR:\tOUTOFMEMORY";
    case kMmioErrCannotOpen:
        return "MIOERROR:\tCANNOTOPEN";
    case kMmioErrCannotClose:
        return "MIOERROR:\tCANNOTCLOSE";
    case kMmioErrCannotRead:
        return "MIOERROR:\tCANNOTREAD";
    case kMmioErrCannotWrite:
        return "MIOERROR: CANNOTWRITE";
    case kMmioErrCannotSeek:
        return "MIOERROR:\tCANNOTSEEK";
    case kMmioErrCannotExpand:
        return "MIOERROR:\tCANNOTEXPAND";
    case kMmioErrChunkNotFound:
        return "MIOERROR:\tCHUNKNOTFOUND";
    case kMmioErrUnbuffered:
        return "MIOERROR:\tUNBUFFERED";
    default:
        return "MIOERROR:\tUNKNOWN";
    }
}

} // namespace platform
