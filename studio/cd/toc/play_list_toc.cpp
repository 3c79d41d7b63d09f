/*
 * Writes the two TOC files of a play list, one for the recorder and one to be shown by a viewer.
 * Both begin with the same header and share WriteOnTheFlyIndexes, which checks the songs, asks the
 * user where needed and adds an INDEX line per song. Positions run in samples from
 * kOnTheFlyStartSamples, so a song's index is that start plus the lengths of the songs before it.
 * Lines gather in a CTocText, and its Close decides whether the file was stored, even when the
 * index lines stopped early.
 */
#include "studio/cd/toc/play_list_toc.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/core/start_program.h"
#include "platform/profile/folders.h"
#include "resources/studio/resource.h"
#include "studio/cd/toc/toc.h"
#include "studio/cd/toc/toc_text.h"
#include "studio/engine/media/media_io.h"
#include "studio/engine/media/play_list.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {
namespace {

bool Line(CTocText& writer, const std::string& text) {
    return writer.Write(text + "\r\n");
}

bool Header(CTocText& writer, const std::string& title) {
    return Line(writer, kTocHeaderLine) && Line(writer, kTocVendorLine) &&
           Line(writer, "TITLE " + QuoteTocText(title));
}

// Yes or No, No the default.
bool AskYes(const std::string& text) {
    return MessageBoxStyled(text, LoadResString(IDS_APP_TITLE),
                            platform::MB_YESNO | platform::MB_DEFBUTTON2) == platform::IDYES;
}

std::string WmaQuestion(const std::string& title) {
    std::string text = LoadResString(IDS_BURN_WMA_QUESTION);
    // The title is put in by hand, not through a format call, so percent signs in it stay plain
    // text. A question without the placeholder is returned as it is.
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, title);
    return text;
}

bool IsWmaPath(const char* path) {
    const size_t n = strnlen(path, kEntryTextChars + 1);
    // The length test keeps path + n - 4 from pointing before the start of a short path.
    return n >= 4 && strncasecmp(path + n - 4, ".wma", 4) == 0;
}

// Opens and closes the song's stream, so that a missing file, a CD that is
// not in its drive or a song without audio is told before the recorder
// waits for it. Setups are read by their deck.
bool CheckSong(CMediaIO* io, FileEntry* entry) {
    if (io == nullptr || IsSetupFilePath(entry->path.c_str()))
        return true;
    StreamRecord record;
    int32_t result = io->OpenStream(entry, &record, nullptr);
    if (result == kStreamOk) {
        // A stream that opens but has no length is closed first and then reported as one that
        // cannot be opened.
        const uint32_t length = io->GetStreamLength(record.stream);
        io->CloseStream(record.stream);
        if (length != 0)
            return true;
        result = kStreamCannotOpen;
    }
    io->ReportOpenError(result, entry);
    return false;
}

} // namespace

int FormatTocTime(uint32_t rate, uint64_t samples, char* buffer, size_t size) {
    if (rate == 0 || size == 0)
        return 0;
    // Half a sample is added against rounding just below a whole second; as samples are whole
    // numbers, it cannot carry the time into the next one. Sample 130000 at 44100 gives 2947 ms,
    // so 2 seconds, and 130000 * 75 / 44100 = 221 frames, of which 221 % 75 = 71 remain:
    // "00:02:71".
    const auto ms = static_cast<uint64_t>((static_cast<double>(samples) + 0.5) * 1000.0 / rate);
    const uint64_t seconds = ms / 1000;
    const uint64_t frames = samples * 75 / rate % 75;
    const int n = std::snprintf(
        buffer, size, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
        static_cast<unsigned long long>(seconds % 60), static_cast<unsigned long long>(frames));
    // snprintf returns the length the full text would have, so it is limited to what fits: size 5
    // stores "00:0" and returns 4.
    return n < 0 ? 0 : std::min(n, static_cast<int>(size - 1));
}

bool SetTcxExtension(std::string& path, bool replace) {
    char buffer[kMaxPath];
    // The extension is changed in a fixed buffer, so the path and its end mark must fit. On
    // failure the caller's path is unchanged.
    if (path.size() >= sizeof buffer)
        return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    if (!ChangeFileExtension(buffer, ".TCX", replace ? 1 : 0))
        return false;
    path = buffer;
    return true;
}

// The checks on a song come before its line, so the text never names a song that failed them.
// Returning false leaves the lines of earlier songs in the writer, and the callers still close it.
bool WriteOnTheFlyIndexes(CTocText& writer, CPlayList& list) {
    uint64_t position = kOnTheFlyStartSamples;
    if (list.GetTotalTime() > kCdPlayTimeMs && !AskYes(LoadResString(IDS_BURN_TOO_LONG)))
        return false;
    CMediaIO* io = GetMediaIO();
    for (int i = 0; i < list.GetCount(); ++i) {
        FileEntry* entry = list.GetEntry(i, true);
        std::string title;
        list.GetEntryText(&title, i, false);
        // A song of no play time would take no track while its audio is
        // still written.
        if (list.GetEntryBytes(i) / kSampleBytes == 0) {
            char text[600];
            std::snprintf(text, sizeof text, LoadResString(IDS_BURN_NO_PLAY_TIME), title.c_str());
            MessageBoxStyled(text, LoadResString(IDS_APP_TITLE),
                             platform::MB_OK | platform::MB_ICONEXCLAMATION);
            return false;
        }
        if (!CheckSong(io, entry))
            return false;
        if (IsWmaPath(entry->path.c_str()) && !AskYes(WmaQuestion(title)))
            return false;
        char time[32];
        FormatTocTime(44100, position, time, sizeof time);
        if (!Line(writer, std::string("INDEX AT ") + time + " " + QuoteTocText(title)))
            return false;
        // Added after the line is written, so it sets the next song's start: a first song of
        // 441000 samples puts the second at 88200 + 441000 = 529200, which is "00:12:00".
        position += list.GetEntryBytes(i) / kSampleBytes;
    }
    return true;
}

bool WriteOnTheFlyToc(const std::string& path, CPlayList& list) {
    const uint64_t total = list.GetTotalBytes();
    std::string file = path;
    if (!SetTcxExtension(file, true))
        return false;
    // The list's path is in code page 1252, while the writer is given UTF-8.
    CTocText writer(platform::Utf8FromCp1252(file), CTocText::Mode::Store);
    const bool written = Header(writer, path) &&
                         Line(writer, "FILE " + QuoteTocText(kOnTheFlySourceName) + " AT " +
                                          std::to_string(kOnTheFlyStartSamples) + " FROM 0 TO " +
                                          std::to_string(total / kSampleBytes)) &&
                         WriteOnTheFlyIndexes(writer, list);
    // Close stands first so that it runs even when written is false; the other way round it would
    // be skipped.
    return writer.Close() && written;
}

std::string TocViewerPath() {
    return platform::ProgramFolder() + "/Ziz Ivaziri";
}

bool PrintPlayListToc(const std::string& path, CPlayList& list, const std::string& viewer) {
    const uint64_t total = list.GetTotalBytes();
    std::string file = path;
    if (!SetTcxExtension(file, true))
        return false;
    std::string title;
    list.GetListTitle(&title);
    char length[9];
    // Sectors of 588 samples, plus one so that a started sector is counted. For 441000 samples
    // this is 529200 / 588 + 1 = 901 sectors, or "00:12:01".
    FormatMsf(static_cast<uint32_t>((total / kSampleBytes + kOnTheFlyStartSamples) / 588 + 1),
              length);
    const std::string fileName = platform::Utf8FromCp1252(file);
    {
        // The block ends the writer before the viewer is started on the file. The result of the
        // index lines is dropped, so a declined question still shows the lines up to it.
        CTocText writer(fileName, CTocText::Mode::Store);
        if (Header(writer, title) && Line(writer, std::string("LENGTH ") + length))
            (void)WriteOnTheFlyIndexes(writer, list);
        if (!writer.Close())
            return false;
    }
    // The file stays for the user when no viewer can show it.
    (void)platform::StartProgram(viewer, {fileName});
    return true;
}

} // namespace studio
