#pragma once

// The data model's file access over the multimedia file layer: files are
// opened with sharing allowed, a read-only attribute is cleared before giving
// up, names ending in the degree sign are also tried without it, short reads
// and writes are reported once with the expected and the real count, and the
// open files are counted for the memory overview.

#include <cstddef>
#include <cstdint>

#include "platform/mmio/mmio.h"

struct SampleInfo;

// Opens name with the flags of the file layer (platform::kMmioRead ...); returns the handle or
// null. On failure with report set, string 1800 is shown. When only the name without its trailing
// degree sign opens, that byte is cut off the caller's buffer.
platform::MmioFile* OpenMmioFile(char* name, uint32_t flags, int32_t report);

void CloseMmioFile(platform::MmioFile* file);

// Mode 1 from the start, 2 from the current position, 3 from the end; the new
// position or -1. Any other mode returns offset without seeking.
int32_t SeekMmioFile(platform::MmioFile* file, int32_t offset, int32_t mode);

// Cuts or extends the named file to newLength and leaves a fresh read-write
// handle, positioned at the end, in *slot. Returns newLength, the real length
// after a report when it differs, 0 when the file cannot be opened, -1 when
// the length cannot be set or the file not reopened.
int32_t SetFileSize(platform::MmioFile** slot, int32_t newLength, const char* name);

// The count transferred, or -1. A short transfer is reported once (strings
// 1801 and 1802 with the name); while that report is shown, further short
// transfers return -1 at once. A short read without report returns the count.
[[nodiscard]] int32_t WriteMmioFile(platform::MmioFile* file, const void* data, int32_t count,
                                    const char* name, int32_t report);
int32_t ReadMmioFile(platform::MmioFile* file, void* buffer, int32_t count, const char* name,
                     int32_t report);
int32_t ReadMmioFileQuiet(platform::MmioFile* file, void* buffer, int32_t count);

// Appends "\n<name>: <the system's reason>" of the last failed file call of
// this thread to text, so that a report says which file failed and why.
void AppendFailureReason(char* text, std::size_t size, const char* name);

// 1 when the file is deleted (also under the name without its trailing degree
// sign, which is then cut off the caller's buffer), else 0; string 1840 is
// shown on failure when report is set.
int32_t DeleteMmioFile(char* name, int32_t report);

// -1 when the file has the new name afterwards, 0 after a report when not.
[[nodiscard]] int32_t RenameFileChecked(const char* oldName, const char* newName);

// Byte-exact transfer of a disk sample's data at a byte position of its data
// (mode 1 read, 2 write). The seek and the transfer are one step on the
// sample's file, so the output timer thread and the page code can share it.
// 1 on success, 0 on failure.
int32_t MovePosition(SampleInfo* sample, void* buffer, int32_t bytes, int32_t bytePosition,
                     int32_t mode);
int32_t ReadPosition(SampleInfo* sample, void* buffer, int32_t bytes, int32_t bytePosition);

// A short read's or write's report held back on a thread that must not
// show it (a mixing worker, the bounce's writer): the thread that started
// the work shows it after, in the words the transfer would have shown.
struct HeldTransferReport {
    bool held = false;
    const char* name = nullptr;
    int32_t asked = 0;
    int32_t done = 0;
    // The system's reason of a failed write (a read's report names none).
    int error = 0;
};
// From now on this thread's short reads go into `into` (the first one only)
// instead of a message box; null shows them again.
void HoldReadReports(HeldTransferReport* into);
// Shows a held report, as the read would have.
void ShowHeldReadReport(const HeldTransferReport& report);
[[nodiscard]] int32_t WritePosition(SampleInfo* sample, const void* buffer, int32_t bytes,
                                    int32_t bytePosition);
// The same for this thread's short writes.
void HoldWriteReports(HeldTransferReport* into);
void ShowHeldWriteReport(const HeldTransferReport& report);

// Shows the text of a multimedia file error code, for the codes of a failed
// open also the system's reason for name; returns 0.
int ReportMmioError(int code, const char* name = nullptr);

// Files opened by OpenMmioFile and not yet closed, for the memory overview.
int32_t GetOpenMmioFileCount();
