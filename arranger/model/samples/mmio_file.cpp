/*
 * Opens, closes, seeks, resizes, renames and deletes files for the data model and moves sample
 * data to and from them, turning failures into message boxes. The reporting transfers end in
 * CheckedRead or CheckedWrite, which compare the count with what was asked and either return it,
 * store the failure in the thread's held report, or pass it to ShortTransfer. One guard shared by
 * all threads keeps a second transfer message from opening over the first. A thread that must stay
 * silent installs a report, runs its transfers, and has the report shown later. OpenMmioFile and
 * CloseMmioFile together keep the count of open files.
 */
#include "arranger/model/samples/mmio_file.h"

#include "arranger/model/core/error_report.h"
#include "arranger/model/samples/sample_info.h"
#include "libs/paths/paths.h"
#include "resources/arranger/resource.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

using namespace platform;

namespace {

std::atomic<int32_t> gOpenFileCount{0};

// Set while a short-read or short-write message is shown.
std::atomic<bool> gReportGuard{false};

// Per thread, so a worker that holds its reports does not silence the others. The report belongs
// to the caller and must stay alive until null or another report is installed.
thread_local HeldTransferReport* tHeldReads = nullptr;
thread_local HeldTransferReport* tHeldWrites = nullptr;

// Writes behind the text already in the buffer; size is that of the whole buffer. Nothing is added
// for error 0 or when just the terminator still fits, and a reason that is too long is cut.
void AppendReason(char* text, std::size_t size, const char* name, int error) {
    const std::size_t used = std::strlen(text);
    if (used + 1 >= size || error == 0)
        return;
    std::snprintf(text + used, size - used, "\n%s: %s", name ? name : "", std::strerror(error));
}

void ShowCannotOpen(const char* name, bool withHelp) {
    char text[kResStringBufferSize + kMaxPath];
    std::snprintf(text, sizeof text, LoadResString(IDS_FILE_NOT_OPENED), name);
    if (withHelp)
        MessageBoxStrHelp(text, IDS_FILE_NOT_OPENED);
    else
        MessageBoxStr(text);
}

// A file that exists but does not open is treated as read-only. If the attribute can be cleared
// the same flags are tried again; if not, the file is opened for reading alone, so a caller that
// asked for writing can get a handle that only reads. For an exist test or a missing file the
// first null is final.
MmioFile* OpenOnce(const char* name, uint32_t flags) {
    MmioFile* file = MmioOpen(name, flags | kMmioDenyNone);
    if (file || (flags & kMmioExist) || !MmioFileExists(name))
        return file;
    if (MmioClearReadOnly(name))
        return MmioOpen(name, flags | kMmioDenyNone);
    return MmioOpen(name, kMmioRead | kMmioDenyNone);
}

// The name without its trailing degree sign, when it has one and fits.
bool WithoutDegreeSign(const char* name, char (&out)[kMaxPath]) {
    std::size_t len = std::strlen(name);
    // The shortened name takes len - 1 bytes plus the terminator, so len - 1 must stay below the
    // size of out. An empty name is refused before name[len - 1] is looked at.
    if (len == 0 || name[len - 1] != kDegreeSign || len - 1 >= sizeof out)
        return false;
    std::memcpy(out, name, len - 1);
    out[len - 1] = '\0';
    return true;
}

// Reports a short transfer of a wrapped read or write.
int32_t ShortTransfer(uint32_t stringId, const char* name, int32_t asked, int32_t done, bool show,
                      int error) {
    // Setting the guard and learning its old value is one step, so when two threads fail at once
    // one of them reports and the other gets -1. A silent read takes the guard too, for the short
    // time it needs.
    if (gReportGuard.exchange(true))
        return -1;
    char text[kResStringBufferSize + 2 * kMaxPath];
    std::snprintf(text, sizeof text, LoadResString(stringId), name ? name : "", long(asked),
                  long(done));
    if (stringId == IDS_WRITE_ERROR)
        AppendReason(text, sizeof text, name, error);
    if (show)
        MessageBoxStr(text);
    gReportGuard = false;
    return done;
}

// A negative result counts as 0 bytes done: if 4096 bytes were asked and the call gave -1, the
// report names 0 and 0 is returned. Without report a short write gives -1, unlike a short read,
// which still gives its count.
int32_t CheckedWrite(int32_t written, int32_t count, const char* name, int32_t report) {
    if (written == count)
        return count;
    if (gReportGuard || !report)
        return -1;
    if (tHeldWrites != nullptr) {
        // The first failure is kept and later ones leave it alone. The name is stored as a
        // pointer, so it must stay valid until the report is shown. The error is fetched here
        // because it belongs to this thread.
        if (!tHeldWrites->held)
            *tHeldWrites = {true, name, count, std::max(written, 0), MmioLastError()};
        return std::max(written, 0);
    }
    return ShortTransfer(IDS_WRITE_ERROR, name, count, std::max(written, 0), true, MmioLastError());
}

int32_t CheckedRead(int32_t read, int32_t count, const char* name, int32_t report) {
    if (read == count)
        return count;
    if (gReportGuard)
        return -1;
    // A read without report skips the held record and runs through ShortTransfer silently, which
    // hands back the count.
    if (tHeldReads != nullptr && report) {
        if (!tHeldReads->held)
            *tHeldReads = {true, name, count, std::max(read, 0)};
        return std::max(read, 0);
    }
    return ShortTransfer(IDS_READ_ERROR, name, count, std::max(read, 0), report != 0, 0);
}

// Flipping the top bit moves the middle of the range between 128 and 0: 0x80 becomes 0x00, and
// 0x00 becomes 0x80, which is -128 when signed. It undoes itself, so it serves reading and writing
// alike.
void FlipSignBytes(uint8_t* bytes, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        bytes[i] ^= 0x80;
}

} // namespace

void HoldReadReports(HeldTransferReport* into) {
    tHeldReads = into;
}

// The report is not reset here. The caller must clear held before using it again, or CheckedRead
// will not store the next failure.
void ShowHeldReadReport(const HeldTransferReport& report) {
    if (report.held && !gReportGuard)
        (void)ShortTransfer(IDS_READ_ERROR, report.name, report.asked, report.done, true, 0);
}

void HoldWriteReports(HeldTransferReport* into) {
    tHeldWrites = into;
}

void ShowHeldWriteReport(const HeldTransferReport& report) {
    if (report.held && !gReportGuard)
        (void)ShortTransfer(IDS_WRITE_ERROR, report.name, report.asked, report.done, true,
                            report.error);
}

// Call it before another file call fails on this thread, because the reason is looked up only now.
void AppendFailureReason(char* text, std::size_t size, const char* name) {
    AppendReason(text, size, name, MmioLastError());
}

MmioFile* OpenMmioFile(char* name, uint32_t flags, int32_t report) {
    if (name == nullptr)
        return nullptr;
    MmioFile* file = OpenOnce(name, flags);
    if (!file) {
        char shorter[kMaxPath];
        if (WithoutDegreeSign(name, shorter) && (file = OpenOnce(shorter, flags)) != nullptr)
            StripDegreeSign(name);
    }
    if (!file) {
        if (report)
            ShowCannotOpen(name, true);
        return nullptr;
    }
    // This must agree with CloseMmioFile, which skips the marker of an exist test, or the count
    // would drift.
    if (!(flags & kMmioExist))
        ++gOpenFileCount;
    return file;
}

void CloseMmioFile(MmioFile* file) {
    if (file == nullptr) {
        InternalError("No FileHandle in Close", "PRIM", __LINE__);
        return;
    }
    // An exist test hands out a marker that was never counted.
    if (file == MmioExistMarker())
        return;
    MmioClose(file);
    --gOpenFileCount;
}

int32_t SeekMmioFile(MmioFile* file, int32_t offset, int32_t mode) {
    int origin;
    switch (mode) {
    case 1:
        origin = kMmioSeekSet;
        break;
    case 2:
        origin = kMmioSeekCur;
        break;
    case 3:
        origin = kMmioSeekEnd;
        break;
    default:
        return offset;
    }
    int64_t position = MmioSeek(file, offset, origin);
    // A position that does not fit the 32-bit result gives -1 although the file has already been
    // moved there.
    return position < 0 || position > INT32_MAX ? -1 : static_cast<int32_t>(position);
}

// The caller's handle is closed first and the length is then set by name, with a probe opened and
// closed before it to see whether the file can be written. *slot stays null on each path that ends
// before the reopen succeeds. A result of 0 can mean a failed open or a new length of 0, and *slot
// tells the two apart.
int32_t SetFileSize(MmioFile** slot, int32_t newLength, const char* name) {
    if (*slot)
        MmioClose(*slot);
    *slot = nullptr;

    MmioFile* probe = MmioOpen(name, kMmioReadWrite | kMmioDenyNone);
    if (!probe) {
        ShowCannotOpen(name, false);
        return 0;
    }
    MmioClose(probe);
    if (newLength < 0 || !MmioSetFileLength(name, newLength)) {
        char text[2 * kMaxPath];
        std::snprintf(text, sizeof text, "SetFileSize");
        AppendFailureReason(text, sizeof text, name);
        MessageBoxStr(text);
        return -1;
    }
    *slot = MmioOpen(name, kMmioReadWrite);
    if (!*slot) {
        MessageBoxStr("Reopen fails");
        return -1;
    }
    MmioSeek(*slot, 0, kMmioSeekSet);
    // The end position is the real length, and seeking to it also leaves the handle where the
    // caller expects it.
    int64_t real = MmioSeek(*slot, 0, kMmioSeekEnd);
    if (real != newLength) {
        char text[kResStringBufferSize + kMaxPath];
        std::snprintf(text, sizeof text, LoadResString(IDS_FILE_SIZE_NOT_CHANGED), name,
                      long(newLength), long(real));
        MessageBoxStr(text);
        return static_cast<int32_t>(real);
    }
    return newLength;
}

int32_t WriteMmioFile(MmioFile* file, const void* data, int32_t count, const char* name,
                      int32_t report) {
    return CheckedWrite(MmioWrite(file, data, count), count, name, report);
}

int32_t ReadMmioFile(MmioFile* file, void* buffer, int32_t count, const char* name,
                     int32_t report) {
    return CheckedRead(MmioRead(file, buffer, count), count, name, report);
}

// Neither shows nor holds a report: a short count or an error value is passed on as it came,
// except that it becomes -1 while the guard is set.
int32_t ReadMmioFileQuiet(MmioFile* file, void* buffer, int32_t count) {
    int32_t read = MmioRead(file, buffer, count);
    if (read != count && gReportGuard)
        return -1;
    return read;
}

int32_t DeleteMmioFile(char* name, int32_t report) {
    if (name == nullptr)
        return 0;
    bool deleted = MmioDelete(name);
    if (!deleted) {
        char shorter[kMaxPath];
        // The caller's buffer is cut only after the delete has worked, so the failure message
        // below still has the full name.
        if (WithoutDegreeSign(name, shorter) && MmioDelete(shorter)) {
            StripDegreeSign(name);
            deleted = true;
        }
    }
    if (deleted)
        return 1;
    if (report) {
        char text[kResStringBufferSize + kMaxPath];
        std::snprintf(text, sizeof text, LoadResString(IDS_FILE_NOT_DELETED), name);
        MessageBoxStr(text);
    }
    return 0;
}

int32_t RenameFileChecked(const char* oldName, const char* newName) {
    // Names are compared with their case: on these file systems a name that
    // differs only in case is another file, so it is renamed for real.
    if (std::strcmp(oldName, newName) == 0)
        return -1;
    char text[kResStringBufferSize + 3 * kMaxPath];
    // An existing target is refused here, so the outcome does not depend on how the platform's
    // rename treats it.
    if (MmioFileExists(newName)) {
        std::snprintf(text, sizeof text, LoadResString(IDS_RENAME_TARGET_EXISTS), oldName, newName,
                      newName);
        MessageBoxStr(text);
        return 0;
    }
    if (!MmioRename(oldName, newName)) {
        std::snprintf(text, sizeof text, LoadResString(IDS_RENAME_FAILED), oldName, newName);
        MessageBoxStr(text);
        return 0;
    }
    return -1;
}

// Needs a disk sample with an extension and an open file. A RAM sample is reported but gives 1,
// and a mode other than 1 or 2 gives 1 without moving data.
int32_t MovePosition(SampleInfo* sample, void* buffer, int32_t bytes, int32_t bytePosition,
                     int32_t mode) {
    if (sample == nullptr) {
        InternalError("No SampleInfo in ReadPosition", "PRIM", __LINE__);
        return 0;
    }
    if (!(sample->si_Flags & MEM_DISK)) {
        InternalError("SI is MEM_RAM  MovePosition", "PRIM", __LINE__);
        return 1;
    }
    SIExtension* ext = sample->si_Extension;
    if (ext == nullptr) {
        InternalError("No SI-Extension in MovePosition", "PRIM", __LINE__);
        return 0;
    }
    if (ext->sx_File == nullptr) {
        InternalError("No FilePointer in MovePosition", "PRIM", __LINE__);
        return 0;
    }
    // Positions count from the start of the sample data: position 1000 with a data offset of 44 is
    // byte 1044 of the file. The sum is made in 64 bits so that large positions do not overflow.
    int64_t at = static_cast<int64_t>(bytePosition) + ext->sx_DataOffset;
    if (at < 0) {
        MessageBoxStr("SeekError in MovePosition");
        return 0;
    }
    // A WAVE file holds 8-bit values unsigned, memory holds them signed.
    const bool flipSign = (sample->si_Flags & SI_WAVE) && sample->si_BytesPerValue == 1;
    if (mode == 1) {
        // Whatever arrived is converted even after a short read, so the filled part of the buffer
        // holds signed values. The test for read > 0 keeps an error value from being used as a
        // length.
        int32_t read = MmioReadAt(ext->sx_File, at, buffer, bytes);
        if (flipSign && read > 0)
            FlipSignBytes(static_cast<uint8_t*>(buffer), read);
        return CheckedRead(read, bytes, ext->sx_FileName, 1) == bytes ? 1 : 0;
    }
    if (mode == 2) {
        // A file that stays read-only fails the write below, which reports it.
        (void)platform::MmioMakeWritable(ext->sx_File, ext->sx_FileName);
        int32_t written = 0;
        if (flipSign) {
            // Converted through a small buffer: the mixer's thread comes here
            // too and must not allocate.
            uint8_t chunk[4096];
            const auto* from = static_cast<const uint8_t*>(buffer);
            // The flip works on the copy, so the caller's data stays unchanged. 10000 bytes go out
            // as 4096, 4096 and 1808, each at the position reached so far.
            while (written < bytes) {
                const int32_t n = std::min<int32_t>(bytes - written, sizeof chunk);
                std::memcpy(chunk, from + written, static_cast<size_t>(n));
                FlipSignBytes(chunk, n);
                const int32_t done = MmioWriteAt(ext->sx_File, at + written, chunk, n);
                // A chunk written in part still adds its bytes before the loop ends, so the report
                // names the true total.
                if (done > 0)
                    written += done;
                if (done != n)
                    break;
            }
            // A total failure is turned into a negative number, while a request for 0 bytes stays
            // 0 and counts as success.
            if (written == 0 && bytes > 0)
                written = -1;
        } else {
            written = MmioWriteAt(ext->sx_File, at, buffer, bytes);
        }
        return CheckedWrite(written, bytes, ext->sx_FileName, 1) == bytes ? 1 : 0;
    }
    return 1;
}

int32_t ReadPosition(SampleInfo* sample, void* buffer, int32_t bytes, int32_t bytePosition) {
    return MovePosition(sample, buffer, bytes, bytePosition, 1);
}

// The const is dropped just to share MovePosition's signature; mode 2 takes data from the buffer
// and flips a copy of it.
int32_t WritePosition(SampleInfo* sample, const void* buffer, int32_t bytes, int32_t bytePosition) {
    return MovePosition(sample, const_cast<void*>(buffer), bytes, bytePosition, 2);
}

int32_t GetOpenMmioFileCount() {
    return gOpenFileCount;
}

int ReportMmioError(int code, const char* name) {
    char full[kResStringBufferSize + 2 * kMaxPath];
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    std::snprintf(full, sizeof full, "%s", platform::MmioErrorText(code));
    if (name != nullptr && (code == 259 || code == 261 || code == 262))
        AppendFailureReason(full, sizeof full, name);
    MessageBoxStr(full);
    return 0;
}
