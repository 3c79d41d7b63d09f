/*
 * Decodes the audio of media files into new sample projects and turns the video of containers into
 * AVI files for the video objects. ImportDirectShowFile, which the media loader reaches through
 * LoaderImport, chooses the way by extension: a container goes through CVideoImportReader and
 * ConvertToAvi to the createVideoProject seam, while other files, and containers whose video does
 * not open, go to ImportStreamFile. That function hands ".qmp" files to DecodeMpegFile and
 * otherwise pulls blocks from CAudioStreamReader into the tracks through StreamWalkers, with
 * GrowObjectSamples fitting the length. A reader must be opened first, then given its buffer or
 * prepared for writing.
 */
#include "arranger/audio/import/stream_import.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/mpeg_codec.h"
#include "arranger/audio/playback/play_unit.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/record_bytes.h"
#include "arranger/model/core/services.h"
#include "arranger/model/edit/range_edits.h"
#include "arranger/model/files/media/import_folders.h"
#include "arranger/model/files/media/media_kind.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/files/media/track_data.h"
#include "arranger/model/files/paths/file_dialog.h"
#include "arranger/model/files/project/project_io.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/project/view/view_geometry.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_memory.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/media/avi_writer.h"
#include "platform/media/media_tags.h"
#include "platform/media/wma_writer.h"
#include "platform/mmio/mmio.h"
#include "platform/profile/folders.h"
#include "resources/arranger/resource.h"

namespace {

constexpr const char* kSource = "DS_MMStr";
constexpr uint32_t kImportText = 1899;
constexpr uint32_t kNoWmaDecoder = 2209;

// Starts with null entries, so each use tests its entry first and does without the service when it
// is absent.
VideoImportSeams gSeams;

// The comparison ignores case and looks at the text after the last dot, so "Song.WMA" matches
// ".wma". A null path or a name without a dot matches nothing.
bool HasExtension(const char* path, const char* extension) {
    const char* dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
    return dot != nullptr && strcasecmp(dot, extension) == 0;
}

// The HD folder; what would go into the program's folder on a CD goes to the
// user's data folder.
void HdFolder(char* out, size_t size) {
    std::snprintf(out, size, "%s", HDDirectory);
    // DataFolder delivers UTF-8, while the paths handled here are in code page 1252, hence the
    // conversion.
    if (IsCdRomPath(out))
        std::snprintf(out, size, "%s",
                      platform::Cp1252FromUtf8(platform::DataFolder("Brivio")).c_str());
}

// The key counts only while the program is in the foreground, so an Esc meant for another window
// does not end a conversion.
bool EscapeStops() {
    Services& s = CurrentServices();
    return s.IsAppInForeground() && s.IsKeyDown(kKeyEscape);
}

} // namespace

// The former set is returned by value, so a caller can put it back later by installing it again.
VideoImportSeams InstallVideoImportSeams(const VideoImportSeams& seams) {
    const VideoImportSeams previous = gSeams;
    gSeams = seams;
    return previous;
}

// The reference is to the live set: a later InstallVideoImportSeams shows through it.
const VideoImportSeams& CurrentVideoImportSeams() {
    return gSeams;
}

// The audio reader.

int CAudioStreamReader::Open(const char* path) {
    // Drops the former file and its buffer first, so CreateAudioSample has to be called again
    // after each successful Open.
    Close();
    if (path == nullptr || !reader_.open(path))
        return 1;
    const platform::AudioStreamFormat f = reader_.format();
    format_ = platform::MakePcmFormat(f.rate, f.channels, f.bits);
    hasClock_ = reader_.hasClock() ? 1 : 0;
    noDuration_ = reader_.hasDuration() ? 0 : 1;
    // A stream that cannot tell its length reports 0, which ImportStreamFile takes as the sign to
    // grow the project block by block.
    duration_ = noDuration_ ? 0 : reader_.duration100ns();
    return 0;
}

int CAudioStreamReader::GetFormat(StreamFormat* format) const {
    if (format == nullptr)
        return 1;
    format->sf_Format = format_;
    format->sf_HasClock = hasClock_;
    format->sf_Duration = duration_;
    return 0;
}

// Only the pointer is kept, not a copy: the buffer stays the caller's and must live as long as
// ReadBlock is called. A null format accepts whatever the reader delivers.
int CAudioStreamReader::CreateAudioSample(int32_t size, void* buffer,
                                          const platform::WaveFormat* format) {
    if (!reader_.isOpen() || buffer == nullptr || size <= 0)
        return 1;
    // The reader converts to its own format; another one cannot be had.
    if (format != nullptr &&
        (format->channels != format_.channels || format->bitsPerSample != format_.bitsPerSample ||
         format->samplesPerSec != format_.samplesPerSec))
        return 1;
    buffer_ = static_cast<uint8_t*>(buffer);
    bufferSize_ = size;
    return 0;
}

int CAudioStreamReader::ReadBlock(int32_t* bytes) {
    uint32_t valid = 0;
    // Without a buffer nothing is read and the result is 1 with 0 bytes.
    const bool read = buffer_ != nullptr &&
                      reader_.readBlock(buffer_, static_cast<uint32_t>(bufferSize_), &valid);
    // A short last block gets silence after its valid bytes, so no values of the block before it
    // are left in the tail.
    if (buffer_ != nullptr)
        std::memset(buffer_ + valid, 0, static_cast<size_t>(bufferSize_) - valid);
    if (bytes != nullptr)
        *bytes = static_cast<int32_t>(valid);
    return read ? 0 : 1;
}

int CAudioStreamReader::SetTimeFormat(int32_t format) {
    if (!reader_.isOpen() || (format != kTimeFormatFrame && format != kTimeFormatSample))
        return 1;
    // The unit is only remembered. SetPosition passes its number on unchanged, since a frame and a
    // sample are the same step here.
    timeFormat_ = format;
    return 0;
}

int CAudioStreamReader::SetPosition(int64_t position) {
    if (!reader_.isOpen())
        return 1;
    reader_.seekFrame(position);
    return 0;
}

void CAudioStreamReader::Close() {
    reader_.close();
    buffer_ = nullptr;
    bufferSize_ = 0;
    duration_ = 0;
    noDuration_ = 1;
    hasClock_ = 0;
}

// The video reader.

CVideoImportReader::~CVideoImportReader() = default;

int CVideoImportReader::Open(const char* path) {
    if (path == nullptr || !reader_.open(path))
        return 1;
    // The name is kept for ConvertToAvi, which compares it with the comment of AVI files already
    // in the HD folder.
    std::snprintf(source_, sizeof source_, "%s", path);
    width_ = reader_.width();
    height_ = reader_.height();
    // One 32-bit value per pixel; DrawFrame reads each picture into this same buffer, so a pointer
    // from Frame() shows the latest one.
    frame_.assign(static_cast<size_t>(width_) * height_, 0);
    rect_[0] = rect_[1] = 0;
    rect_[2] = width_;
    rect_[3] = height_;
    // An open preview is left as it is. With no isVideoPreviewOpen entry the preview counts as
    // closed here, but as open in DrawFrame, so that frames still reach drawFrame.
    if (gSeams.openVideoPreview != nullptr &&
        (gSeams.isVideoPreviewOpen == nullptr || !gSeams.isVideoPreviewOpen())) {
        gSeams.openVideoPreview(0);
        if (gSeams.setVideoSize != nullptr)
            gSeams.setVideoSize(0, 0, width_, height_);
    }
    current_ = 0;
    // The frame count is held to the 32-bit range of the positions; ConvertToAvi uses it as the
    // end of its progress bar.
    stop_ = static_cast<int32_t>(std::min<int64_t>(reader_.frameCount(), INT32_MAX));
    return 0;
}

// Has to succeed before ConvertToAvi, which refuses to write while writeReady_ is unset.
int CVideoImportReader::PrepareVideoWrite() {
    if (!reader_.isOpen())
        return 1;
    writeReady_ = true;
    return 0;
}

// Steps one frame on whether or not the picture is shown: a hidden preview or a program in the
// background skips only the drawing. The result 1 stands for the end of the video as well as for a
// failed read.
int CVideoImportReader::DrawFrame() {
    if (!reader_.isOpen() || !reader_.readFrame(frame_.data()))
        return 1;
    lastRead_ = current_;
    ++current_;
    if (gSeams.drawFrame != nullptr && CurrentServices().IsAppInForeground() &&
        (gSeams.isVideoPreviewOpen == nullptr || gSeams.isVideoPreviewOpen()))
        gSeams.drawFrame(frame_.data(), width_, height_);
    return 0;
}

int CVideoImportReader::ReadFrameAt(int32_t position) {
    if (SeekFrame(position) != 0)
        return 1;
    return DrawFrame();
}

int CVideoImportReader::SeekFrame(int32_t position) {
    if (!reader_.isOpen() || !reader_.seek(position))
        return 1;
    // Set only after the seek worked, so a refused position leaves the count where it was.
    current_ = position;
    return 0;
}

namespace {

// A file without a readable comment counts as made from something else and is therefore never
// reused.
bool MadeFromSource(const char* candidate, const char* source) {
    std::string comment;
    return platform::ReadMediaComment(candidate, &comment) && comment == source;
}

} // namespace

// Tries the names in order: for the base "Clip" first Clip.AVI, then Clip_2.AVI, up to
// Clip_99999.AVI. Each try overwrites out, and reuse is set only when the result is true. With a
// null made, every existing file is passed over.
bool ConvertedFileName(const char* folder, const char* base, const char* extension,
                       bool (*made)(const char* candidate, const char* source), const char* source,
                       char* out, size_t size, bool* reuse) {
    for (int n = 1; n < 100000; ++n) {
        char name[kMaxPath];
        if (n == 1)
            std::snprintf(name, sizeof name, "%s%s", base, extension);
        else
            std::snprintf(name, sizeof name, "%s_%d%s", base, n, extension);
        if (!ConcatPath(out, size, folder, name))
            return false;
        if (!platform::MmioFileExists(out)) {
            *reuse = false;
            return true;
        }
        if (made != nullptr && made(out, source)) {
            *reuse = true;
            return true;
        }
    }
    return false;
}

bool ConvertToKeptAvi(CVideoImportReader* reader, char* working, size_t size) {
    const int converted = reader->ConvertToAvi(working, static_cast<int32_t>(size));
    // Has to be asked before the reader is deleted. A reused file leaves the flag false, so no
    // question comes up for it.
    const bool escaped = reader->Escaped();
    delete reader;
    SetAviExtension(working, size, 1);
    // The question is put only for a conversion that succeeded but was interrupted. ConvertToAvi
    // has finished the file by then, so it can be kept or deleted as a complete AVI.
    return converted == 0 && (!escaped || KeepInterruptedPart(working));
}

bool KeepInterruptedPart(const char* path) {
    if (AskOkCancelId(IDS_KEEP_PART_QUESTION, IDS_YES, IDS_BUTTON_NO) == 1)
        return true;
    // The path is in code page 1252, and the file call gets it in UTF-8.
    std::remove(platform::Utf8FromCp1252(path).c_str());
    return false;
}

int CVideoImportReader::ConvertToAvi(char* path, int32_t pathSize) {
    escaped_ = false;
    if (path == nullptr || pathSize <= 0)
        return 1;
    char name[kMaxPath];
    // The base name is taken before path is changed, since path serves both as the input name and
    // as the result.
    GetFileNamePart(path, name);
    if (char* dot = std::strrchr(name, '.'))
        *dot = 0;
    if (!writeReady_) {
        SetAviExtension(path, static_cast<size_t>(pathSize), 1);
        return 1;
    }
    char folder[kMaxPath];
    HdFolder(folder, sizeof folder);
    char target[kMaxPath];
    bool reuse = false;
    // The length test leaves room for the closing zero: a target of 259 characters fits a pathSize
    // of 260, one of 260 does not.
    if (!ConvertedFileName(folder, name, ".AVI", MadeFromSource, source_, target, sizeof target,
                           &reuse) ||
        static_cast<int32_t>(std::strlen(target)) >= pathSize) {
        SetAviExtension(path, static_cast<size_t>(pathSize), 1);
        return 1;
    }
    // The frames of this source are already in that file, so only its name is handed back and
    // nothing is written.
    if (reuse) {
        std::snprintf(path, static_cast<size_t>(pathSize), "%s", target);
        return 0;
    }
    // A null compressor, from an absent entry or from the choice itself, means uncompressed
    // frames.
    const platform::VideoCompressor* compressor =
        gSeams.chooseCompressor != nullptr ? gSeams.chooseCompressor() : nullptr;
    platform::AviWriter writer;
    if (!writer.open(target, width_, height_, reader_.rateNumerator(), reader_.rateDenominator(),
                     compressor, nullptr, source_)) {
        SetAviExtension(path, static_cast<size_t>(pathSize), 1);
        return 1;
    }
    // From here on path names the new file, even if writing fails later; before this point a
    // failure only changes the extension.
    std::snprintf(path, static_cast<size_t>(pathSize), "%s", target);
    StartProgress(0, stop_, kImportText);
    int32_t count = 0;
    bool written = true;
    // Conversion begins at the reader's current frame, which is 0 after Open, and a DrawFrame
    // result of 1 is its normal end.
    while (DrawFrame() == 0) {
        if (!writer.writeFrame(frame_.data())) {
            written = false;
            break;
        }
        SetProgress(++count);
        // Tested after the frame is written, so an interrupted file holds at least one frame.
        if (EscapeStops()) {
            escaped_ = true;
            break;
        }
    }
    EndProgress();
    if (!written) {
        writer.abandon();
        return 1;
    }
    // Reached after Esc too, so that the part written so far becomes a closed file before the user
    // is asked about it.
    if (!writer.finish())
        return 1;
    return 0;
}

// Probes.

bool IsVideoContainer(const char* path) {
    return HasExtension(path, ".mpg") || HasExtension(path, ".asf") || HasExtension(path, ".avi");
}

bool IsQmpFile(const char* path) {
    return HasExtension(path, ".qmp");
}

// Goes by the extension alone and does not open the file. For ".wma" a call can show a message
// box, so it should not be repeated for the same file without need.
bool IsDirectShowAudioFile(const char* path) {
    if (HasExtension(path, ".qmp") || HasExtension(path, ".mp3"))
        return true;
    if (HasExtension(path, ".wma")) {
        if (platform::WmaWriter::DecoderAvailable())
            return true;
        MessageBoxId(kNoWmaDecoder, kBoxOk);
        return false;
    }
    return HasExtension(path, ".mpg") || HasExtension(path, ".wav") || HasExtension(path, ".avi") ||
           HasExtension(path, ".asf");
}

// Projects.

int GrowObjectSamples(ProjektInfo* p, int32_t n) {
    // Sets the length to n frames in either direction; ImportStreamFile also uses it to cut off
    // what the stream did not fill.
    if (p == nullptr || n < 0)
        return 0;
    SampleInfo* first = FirstTrack(p);
    const int32_t m = p->pi_Size;
    if (first != nullptr) {
        // Bytes of one frame over all tracks, in floating point so that the product cannot
        // overflow. Two mono tracks of 16 bits give 4 bytes, which puts the limit at 535000000
        // frames.
        const double c =
            static_cast<double>(first->si_Channels) * first->si_BytesPerValue * p->pi_TrackCount;
        if (static_cast<double>(n - m) * c + static_cast<double>(m) * c > kMaxObjectBytes)
            return 0;
    }
    if (p->pi_Kind == KIND_PHYSICAL) {
        for (SampleInfo* t : Tracks(p)) {
            if (!SetSampleSize(t, n * t->si_Channels)) {
                // Tracks already resized are put back to the old length m, so that a refusal
                // leaves them all equally long. pi_Size is untouched until every track has
                // succeeded.
                SetProjectLength(p, m);
                return 0;
            }
        }
    }
    p->pi_Size = n;
    p->pi_NewFile = 1;
    return 1;
}

ProjektInfo* CreateStreamProject(const char* path, int32_t frames, int32_t channels, int32_t rate,
                                 int32_t forceHd) {
    const int32_t tracks = channels == 2 ? 2 : 1;
    char folder[kMaxPath];
    char name[kMaxPath];
    NewProjektParams r{};
    // A project has at least one frame, even for an empty estimate.
    r.np_Length = std::max(frames, 1);
    r.np_Bits = 16;
    r.np_TrackCount = tracks;
    r.np_Kind = KIND_PHYSICAL;
    r.np_WindowFlag = 1;
    r.np_Rate = rate;
    r.np_MaxPlayChannels = tracks;
    // Computed as a double: 600000000 stereo frames make 2400000000 bytes, more than 32 signed
    // bits hold.
    const double bytes = 2.0 * frames * tracks;
    if (forceHd || bytes > MaxWaveLen) {
        HdFolder(folder, sizeof folder);
        // An HD project is named after CurrentFileName, not after path, so that global must be set
        // before the import starts.
        std::snprintf(name, sizeof name, "%s", CurrentFileName);
        SetHdpExtension(name, sizeof name, 1);
        // A project of that name in the HD folder is not overwritten: the
        // user names another one, or nothing is imported.
        char target[kMaxPath];
        if (ConcatPath(target, folder, name) && platform::MmioFileExists(target) &&
            !DoFileDialog(2181, folder, name, 1842))
            return nullptr;
        r.np_Flags = MEM_DISK;
    } else {
        GetFolderPart(path, folder);
        // Trailing slashes are cut, but a lone "/" stays, since k stops at 1.
        for (size_t k = std::strlen(folder); k > 1 && folder[k - 1] == '/'; --k)
            folder[k - 1] = 0;
        GetFileNamePart(path, name);
        r.np_Flags = MEM_RAM;
    }
    // The record points at the local buffers, which therefore have to last until CreateProjekt has
    // returned.
    r.np_Folder = folder;
    r.np_Name = name;
    ProjektInfo* p = CreateProjekt(&r);
    if (p == nullptr)
        return nullptr;
    // No colours of its own: its objects take the colour of the file.
    StoreI32(p->pi_PrivateBlock, 8, -1);
    std::snprintf(p->pi_SourcePath, kPathChars, "%s", path);
    std::snprintf(p->pi_HeaderText1, kPathChars, "%s", path);
    std::snprintf(p->pi_OriginalName, kPathChars, "%s", p->pi_Name);
    return p;
}

namespace {

// Writing walkers on a project's first two tracks, kept from one block of
// the transfer to the next so that each page is left only once it is full.
class StreamWalkers {
public:
    // Tracks beyond the second get no walker. If one walker cannot be had, Write stores nothing at
    // all, so the two tracks cannot drift apart.
    StreamWalkers(ProjektInfo* p, int32_t position) {
        int32_t k = 0;
        for (SampleInfo* t : Tracks(p)) {
            if (k >= 2)
                break;
            walkers_[k] = CreateShortPointer(t, position, VP_WRITE, kSource, __LINE__);
            if (walkers_[k++] == nullptr)
                failed_ = true;
        }
    }
    // Lets go of the pages. This must happen before the tracks change their size, which is why
    // ImportStreamFile resets its walkers ahead of every GrowObjectSamples call.
    ~StreamWalkers() {
        for (VPointer*& w : walkers_)
            if (w != nullptr)
                FreeVPointer(w, kSource, __LINE__);
    }
    // The object owns its walkers; a copy would free them a second time.
    StreamWalkers(const StreamWalkers&) = delete;
    StreamWalkers& operator=(const StreamWalkers&) = delete;

    // Stores frames of interleaved values (one or two channels) on.
    void Write(const int16_t* values, int32_t frames, int32_t channels) {
        if (failed_)
            return;
        for (int32_t k = 0; k < 2 && walkers_[k] != nullptr; ++k) {
            VPointer* w = walkers_[k];
            // Stereo values L0 R0 L1 R1 are split by start and step: the first track takes indices
            // 0 and 2, the second 1 and 3. With one channel every track takes all values.
            const int16_t* in = values + (channels == 2 ? k : 0);
            for (int32_t i = 0; i < frames;) {
                // A walker gives access to one contiguous span at a time, so a block may take
                // several turns. The input pointer runs on from span to span.
                const int32_t span = std::min(SpanCount(w), frames - i);
                if (span <= 0)
                    break;
                uint8_t* out = SpanData(w);
                for (int32_t j = 0; j < span; ++j, in += channels)
                    std::memcpy(out + 2 * j, in, 2);
                WriteSpanOn(w, span);
                i += span;
            }
        }
    }

private:
    VPointer* walkers_[2] = {nullptr, nullptr};
    bool failed_ = false;
};

} // namespace

// Opens and frees walkers within the one call, so single blocks can be stored at any position
// without keeping state between calls.
void WriteStreamFrames(ProjektInfo* p, int32_t position, const int16_t* values, int32_t frames,
                       int32_t channels) {
    if (p == nullptr || frames <= 0)
        return;
    StreamWalkers(p, position).Write(values, frames, channels);
}

// Needs the final length and all walkers released, because the overviews are computed from the
// stored values over 0 to pi_Size.
void FinishStreamProject(ProjektInfo* p, const char* path) {
    p->pi_ViewCount = 1;
    p->pi_ActiveView = 0;
    p->pi_CursorStripRaised = 0;
    MarkActiveView(p);
    ResetViewRanges(p);
    UpdateProjektOverviews(p, 0, p->pi_Size);
    p->pi_Saved = 1;
    (void)path;
}

ProjektInfo* ImportStreamFile(const char* path, int32_t* length, int32_t* channelsOut,
                              int32_t forceHd) {
    if (path == nullptr)
        return nullptr;
    if (IsQmpFile(path))
        return DecodeMpegFile(path, length, channelsOut, forceHd);
    // A WMA file without a decoder is named once, and nothing is imported.
    if (HasExtension(path, ".wma") && !IsDirectShowAudioFile(path))
        return nullptr;
    NextObjectColour = ColorFromName(path);
    // A new transfer may go on, whatever refused growth ended the last one.
    MediaImport().ContinueFlag = 1;
    CAudioStreamReader reader;
    if (reader.Open(path) != 0)
        return nullptr;
    std::vector<uint8_t> block(kStreamBlockBytes);
    StreamFormat sf{};
    reader.GetFormat(&sf);
    if (reader.CreateAudioSample(kStreamBlockBytes, block.data(), &sf.sf_Format) != 0)
        return nullptr;
    const int32_t channels = sf.sf_Format.channels == 2 ? 2 : 1;
    const int32_t rate = static_cast<int32_t>(sf.sf_Format.samplesPerSec);
    // A block of 5000 bytes holds 2500 mono or 1250 stereo frames of 16 bits.
    const int32_t blockFrames = kStreamBlockBytes / 2 / channels;
    const bool known = sf.sf_Duration > 0;
    // The duration is in 100 ns units: 25000000 at 44100 Hz gives 110250 frames. The product is
    // formed in 64 bits because it far exceeds 32. Without a duration the project starts at one
    // block.
    const int64_t estimate =
        known ? static_cast<int64_t>(rate) * sf.sf_Duration / 10000000 : blockFrames;
    const int32_t g = static_cast<int32_t>(std::clamp<int64_t>(estimate, 1, INT32_MAX));
    if (length != nullptr)
        *length = g;
    if (channelsOut != nullptr)
        *channelsOut = channels;
    ProjektInfo* p = CreateStreamProject(path, g, channels, rate, forceHd);
    if (p == nullptr)
        return nullptr;
    // The new project's file holds nothing yet: its pages are filled, not read.
    MarkProjektBlocksChanged(p, 0, p->pi_Size);
    // The total and the later steps use the same formula, two units for every full 5000 frames, so
    // the bar stays in scale.
    StartProgress(0, g / kStreamBlockBytes * 2, kImportText);
    int32_t counted = 0;
    // A stream without a duration grows by a block before each read; one
    // that gives more than its duration promised grows the same way past it.
    bool grows = !known;
    // The walkers are let go while the project changes its length.
    auto walkers = std::make_unique<StreamWalkers>(p, 0);
    // Ends at a cleared flag, at a refused growth or at the end of the stream. In each case the
    // project is finished below and returned with what was stored.
    while (MediaImport().ContinueFlag) {
        if (grows) {
            walkers.reset();
            if (!GrowObjectSamples(p, p->pi_Size + blockFrames)) {
                MediaImport().ContinueFlag = 0;
                break;
            }
            MarkProjektBlocksChanged(p, p->pi_Size - blockFrames, p->pi_Size);
        }
        int32_t valid = 0;
        if (reader.ReadBlock(&valid) != 0) {
            // The end of the stream sets the true length: 110250 frames promised but 110000
            // delivered leave 110000. A stream that gave nothing keeps one frame.
            walkers.reset();
            // Only frames never written are marked: a block already written
            // back to the file would otherwise be mapped without its data.
            if (counted != p->pi_Size && GrowObjectSamples(p, std::max(counted, 1)))
                MarkProjektBlocksChanged(p, counted, p->pi_Size);
            break;
        }
        SetProgress(counted / kStreamBlockBytes * 2);
        const int32_t frames = valid / (2 * channels);
        // With 110000 frames stored out of 110250, a stereo block of 1250 needs 111250; the
        // project then grows to 111500, a full block past its old length. From the next pass on it
        // grows before each read.
        if (counted + frames > p->pi_Size) {
            walkers.reset();
            if (!GrowObjectSamples(p, std::max(counted + frames, p->pi_Size + blockFrames))) {
                MediaImport().ContinueFlag = 0;
                break;
            }
            grows = true;
        }
        // Growth has released the walkers; new ones start at counted, the first frame not yet
        // written.
        if (walkers == nullptr)
            walkers = std::make_unique<StreamWalkers>(p, counted);
        walkers->Write(reinterpret_cast<const int16_t*>(block.data()), frames, channels);
        counted += frames;
    }
    walkers.reset();
    FinishStreamProject(p, path);
    EndProgress();
    return p;
}

ProjektInfo* ImportDirectShowFile(const char* path, int32_t* length, int32_t* channels,
                                  ProjektInfo* arrangement, float arrangementTempo, void* context) {
    (void)context;
    char working[kMaxPath];
    // A copy, because the conversion replaces the name with that of the AVI file. A null path
    // becomes an empty name, which is no container and so never reaches the video branch.
    std::snprintf(working, sizeof working, "%s", path != nullptr ? path : "");
    CloseStreamPreview();
    if (!IsVideoContainer(working))
        return ImportStreamFile(working, length, channels, 0);
    auto* reader = new CVideoImportReader;
    if (reader->Open(working) != 0) {
        // The video reader is deleted before the same file is opened again for its sound alone.
        delete reader;
        if (!IsDirectShowAudioFile(working))
            return nullptr;
        return ImportStreamFile(working, length, channels, 0);
    }
    if (reader->PrepareVideoWrite() != 0) {
        delete reader;
        return nullptr;
    }
    // Deletes the reader whatever the result, so it must not be used after this call.
    if (!ConvertToKeptAvi(reader, working, sizeof working))
        return nullptr;
    ProjektInfo* p =
        gSeams.createVideoProject != nullptr
            ? gSeams.createVideoProject(working, arrangement, arrangementTempo, nullptr)
            : nullptr;
    // The project was made from the converted AVI, but pi_MoviePath records the file the user
    // chose. path cannot be null here, since a null path has already left through the audio
    // branch.
    if (p != nullptr)
        std::snprintf(p->pi_MoviePath, kPathChars, "%s", path);
    return p;
}

namespace {

// Fits ImportDirectShowFile to the loader's signature; the length and channel count it reports are
// dropped.
ProjektInfo* LoaderImport(const char* path, ProjektInfo* arrangement, float tempo, void* context) {
    int32_t length = 0;
    int32_t channels = 0;
    return ImportDirectShowFile(path, &length, &channels, arrangement, tempo, context);
}

} // namespace

// Until this has run, the media loader's StreamFileImporter does not lead here.
void InstallStreamImporter() {
    StreamFileImporter = LoaderImport;
}
