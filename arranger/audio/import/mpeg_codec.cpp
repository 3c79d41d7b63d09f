/*
 * Moves audio between project objects and compressed files. Import decodes the first frame to
 * learn channels and rate, creates a project from them, then lets it grow while frames are written
 * and cuts it to the decoded length at the end. Export starts in EncodeCompressedFile, which picks
 * WMA or MPEG from the codec flags; both writers pull interleaved 16-bit blocks through
 * ReadProjectFrames until the project ends. The shared ContinueFlag is tested before each block,
 * so clearing it ends any of these loops.
 */
#include "arranger/audio/import/mpeg_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/stream_import.h"
#include "arranger/model/core/error_report.h"
#include "arranger/model/core/program_settings.h"
#include "arranger/model/core/services.h"
#include "arranger/model/project/arrangement/media_drop.h"
#include "arranger/model/project/arrangement/projekt.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "arranger/model/project/arrangement/records.h"
#include "arranger/model/project/arrangement/sample.h"
#include "arranger/model/samples/mmio_file.h"
#include "arranger/model/samples/sample_info.h"
#include "arranger/model/samples/sample_pages.h"
#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/media/mp3_encoder.h"
#include "platform/media/mpeg_audio_decoder.h"
#include "platform/media/wma_writer.h"
#include "platform/mmio/mmio.h"

namespace {

constexpr const char* kSource = "MpegCodec";
constexpr uint32_t kImportText = 1899;
constexpr uint32_t kExportText = 323;
constexpr uint32_t kWmaExportText = 324;
constexpr uint32_t kNoWmaEncoder = 400;
// Frames the encoders read at a time.
constexpr int32_t kEncodeFrames = 4608;

} // namespace

// Builds the word from a stereo base by changing single bit groups. For 44100 stereo the result is
// 0x00D8, for 32000 mono 0x8CD8 and for 24000 mono 0x4C58.
uint32_t MpegParameterWord(int32_t rate, int32_t channels) {
    uint32_t word = 0x40D8;
    if (channels == 1)
        word += 0x0C00;
    if (rate < 32000)
        word &= ~0x0080u;
    // The base already has 0x4000 set, so both top bits are cleared before the rate sets its own;
    // otherwise 16000 and 32000 would end up with 0xC000.
    word &= ~0xC000u;
    if (rate == 24000 || rate == 48000)
        word |= 0x4000;
    else if (rate == 16000 || rate == 32000)
        word |= 0x8000;
    return word;
}

std::array<uint8_t, 6> MpegStreamRecord(int32_t channels) {
    return {1, 0, 0, 0, static_cast<uint8_t>(channels == 2 ? 0x86 : 0x40), 0};
}

// Reverses MpegStreamRecord: 0x86 has the top bit set and gives 2, 0x40 gives 1. The top bit is
// tested first and decides alone; with neither bit set the answer is 0.
int32_t MpegChannelCode(const std::array<uint8_t, 6>& record) {
    const uint8_t mode = record[4];
    if (mode & 0x80)
        return 2;
    if (mode & 0x40)
        return 1;
    return 0;
}

// Only exact matches pass; a rate such as 8000 or 96000 is refused, not rounded to a neighbour.
bool IsMpegEncoderRate(int32_t rate) {
    for (int32_t r : {16000, 22050, 24000, 32000, 44100, 48000})
        if (rate == r)
            return true;
    return false;
}

// Two tracks count as the left and right of a stereo pair whatever their own channel count;
// otherwise the first track decides. A project that is not null gives 1 or 2, which lets
// WriteWmaFile divide by the result.
int32_t ProjectChannels(const ProjektInfo* p) {
    if (p == nullptr)
        return 0;
    if (p->pi_TrackCount == 2)
        return 2;
    const SampleInfo* first = FirstTrack(p);
    return first != nullptr && first->si_Channels == 2 ? 2 : 1;
}

// Fills out with interleaved 16-bit values and returns the frames covered, fewer than asked for
// near the end. The caller must provide room for count * ProjectChannels(p) values. A null
// project, a start at or past the end, or a track whose pointer cannot be made gives 0.
int32_t ReadProjectFrames(ProjektInfo* p, int32_t frame, int32_t count, int16_t* out) {
    if (p == nullptr || frame >= p->pi_Size)
        return 0;
    count = std::min(count, p->pi_Size - frame);
    const int32_t channels = ProjectChannels(p);
    const bool interleave = p->pi_TrackCount == 2;
    int32_t k = 0;
    for (SampleInfo* t : Tracks(p)) {
        // A two-track project reads both tracks; in any other project only the first one is heard.
        if (k >= (interleave ? 2 : 1))
            break;
        const int32_t perFrame = interleave ? 1 : channels;
        const int32_t values = count * perFrame;
        const bool narrow = t->si_BytesPerValue == 1;
        // The pointer counts in values, not frames: frame 100 of an interleaved stereo track
        // starts at value 200, while each track of a pair starts at value 100.
        VPointer* w = narrow ? CreateBytePointer(t, frame * perFrame, VP_READ, kSource, __LINE__)
                             : CreateShortPointer(t, frame * perFrame, VP_READ, kSource, __LINE__);
        if (w == nullptr)
            return 0;
        for (int32_t i = 0; i < values;) {
            // The samples are reachable only one contiguous span at a time, so a block may take
            // several rounds; the smaller of span and remainder keeps the last one inside the
            // request.
            const int32_t span = std::min(SpanCount(w), values - i);
            if (span <= 0)
                break;
            const uint8_t* in = SpanData(w);
            for (int32_t j = 0; j < span; ++j) {
                int16_t v;
                // Scales signed 8-bit values to the 16-bit range: -128 becomes -32768 and 127
                // becomes 32512.
                if (narrow)
                    v = static_cast<int16_t>(static_cast<int8_t>(in[j]) * 256);
                else
                    std::memcpy(&v, in + 2 * j, 2);
                const int32_t at = i + j;
                // For a pair, track k fills every second place: value 3 of the second track lands
                // in out[7].
                out[interleave ? at * 2 + k : at] = v;
            }
            SpanOn(w, span);
            i += span;
        }
        FreeVPointer(w, kSource, __LINE__);
        ++k;
    }
    return count;
}

ProjektInfo* DecodeMpegFile(const char* path, int32_t* length, int32_t* channelsOut,
                            int32_t forceHd) {
    if (path == nullptr)
        return nullptr;
    NextObjectColour = ColorFromName(path);
    // An earlier import whose growth was refused leaves the flag at 0, which would end the loop
    // below before its first frame.
    MediaImport().ContinueFlag = 1;
    char name[kMaxPath];
    std::snprintf(name, sizeof name, "%s", path);
    // Opened only to measure the file for the progress estimate; the decoder opens it again by
    // name.
    platform::MmioFile* file = OpenMmioFile(name, platform::kMmioRead, 0);
    if (file == nullptr) {
        MessageBoxStr("\nUnable to open file:  Exitting.\n");
        return nullptr;
    }
    const int64_t fileSize = platform::MmioSeek(file, 0, platform::kMmioSeekEnd);
    CloseMmioFile(file);
    platform::MpegAudioDecoder decoder;
    if (!decoder.open(name))
        return nullptr;
    std::vector<int16_t> values(platform::kMpegMaxFrameValues);
    platform::MpegFrameInfo info;
    int r;
    // Skips results that are not frames until the first real one. A stream that ends before that
    // returns null with no project created yet.
    while ((r = decoder.decode(values.data(), &info)) != platform::kMpegFrame)
        if (r == platform::kMpegEnd)
            return nullptr;
    const int32_t channels = info.channels == 2 ? 2 : 1;
    const int32_t frameBytes = static_cast<int32_t>(std::max<uint32_t>(info.frameBytes, 1));
    // Assumes that all frames are as large as the first: 4170000 bytes at 417 a frame give 10000
    // steps. With varying frame sizes only the progress display is off.
    const int32_t estimate = static_cast<int32_t>(fileSize / frameBytes);
    // The project's starting size, at least 1 so that it is never created empty. The caller gets
    // this number in length, not the final size; p->pi_Size holds that after the import.
    const int32_t f = std::max(frameBytes / 2, 1);
    if (length != nullptr)
        *length = f;
    if (channelsOut != nullptr)
        *channelsOut = channels;
    // The rate is the stream's own, as the first frame tells it.
    ProjektInfo* p =
        CreateStreamProject(name, f, channels, static_cast<int32_t>(info.rate), forceHd);
    if (p == nullptr)
        return nullptr;
    StartProgress(0, estimate + 1, kImportText);
    // The project grows a second at a time and ends at the frames decoded.
    const int32_t growth = static_cast<int32_t>(info.rate);
    int32_t done = 0;
    int32_t frames = 0;
    bool grown = true;
    while (MediaImport().ContinueFlag) {
        // The first pass writes the frame already decoded above, so the next decode stands at the
        // end of the loop. Results that are neither frame nor end are passed over without moving
        // the write position.
        if (r == platform::kMpegFrame && info.samplesPerChannel > 0) {
            const int32_t n = static_cast<int32_t>(info.samplesPerChannel);
            // Growing by at least a second avoids a resize for every frame. At 44100 with 1152
            // samples a frame, the size first becomes 44100; after 38 frames (43776) the next no
            // longer fits and it becomes 87876.
            if (frames + n > p->pi_Size && !GrowObjectSamples(p, frames + std::max(n, growth))) {
                // Refused growth ends the import, but the frames written so far are kept and the
                // project is still finished and returned.
                MediaImport().ContinueFlag = 0;
                grown = false;
                break;
            }
            WriteStreamFrames(p, frames, values.data(), n, std::min<int32_t>(info.channels, 2));
            frames += n;
            SetProgress(++done);
        }
        r = decoder.decode(values.data(), &info);
        if (r == platform::kMpegEnd)
            break;
    }
    if (grown || frames > 0) {
        // The frames decoded stay as written; only a frame never written is
        // marked, as the file does not hold it.
        GrowObjectSamples(p, std::max(frames, 1));
        MarkProjektBlocksChanged(p, frames, p->pi_Size);
    }
    FinishStreamProject(p, name);
    EndProgress();
    return p;
}

int EncodeMpegFile(ProjektInfo* p, const char* path) {
    if (p == nullptr || path == nullptr)
        return 0;
    const int32_t channels = ProjectChannels(p);
    // Checked before the encoder opens its output, so a refused rate leaves no file behind.
    if (!IsMpegEncoderRate(p->pi_Rate)) {
        MessageBoxStr("Falsche SampleRate");
        return 0;
    }
    const std::array<uint8_t, 6> record = MpegStreamRecord(channels);
    const int32_t code = MpegChannelCode(record);
    platform::Mp3Encoder encoder;
    if (!encoder.open(path, static_cast<uint32_t>(p->pi_Rate), static_cast<uint16_t>(code),
                      kMpegKbps)) {
        MessageBoxStr("\nUnable to open output file");
        return 0;
    }
    // Sized for a full ReadProjectFrames block: 4608 values for mono, 9216 for stereo.
    std::vector<int16_t> block(static_cast<size_t>(kEncodeFrames) * channels);
    StartProgress(0, p->pi_Size * channels, kExportText);
    bool ok = true;
    int32_t frame = 0;
    while (frame < p->pi_Size && MediaImport().ContinueFlag) {
        const int32_t n = ReadProjectFrames(p, frame, kEncodeFrames, block.data());
        if (n <= 0)
            break;
        if (!encoder.encode(block.data(), static_cast<uint32_t>(n))) {
            MessageBoxStr("nMASE encoder reports an error occurred");
            ok = false;
            break;
        }
        // Advances by what was read, not by the block size: 10000 frames go out as 4608, 4608 and
        // 784.
        frame += n;
        SetProgress(frame * channels);
    }
    EndProgress();
    // An encoder error and a cleared ContinueFlag both give the output up, so no partial file is
    // reported as a success.
    if (!ok || !MediaImport().ContinueFlag) {
        encoder.abandon();
        return 0;
    }
    if (!encoder.finish()) {
        // The encoder deleted what it had written.
        MessageBoxStr("ERROR: in mase_close");
        return 0;
    }
    return 1;
}

int WriteWmaFile(ProjektInfo* p, const char* path) {
    if (p == nullptr || path == nullptr)
        return 0;
    if (!platform::WmaWriter::EncoderAvailable()) {
        MessageBoxId(kNoWmaEncoder, kBoxOk);
        return 0;
    }
    const int32_t channels = ProjectChannels(p);
    // The stored setting is used as a table index, so it is forced into the rows that exist.
    const int32_t row = std::clamp<int32_t>(MSAParamSet, 0, kWmaFormatRows - 1);
    const WmaFormatRow& wanted = kWmaFormatTable[row];
    platform::WmaFormat format;
    // A row is requested only if it needs neither a higher rate nor more channels than the project
    // has; a 44100 row is not used for a 22050 project. Otherwise format keeps its defaults, and
    // outputFormat below tells what the writer took.
    if (wanted.rate <= p->pi_Rate && wanted.channels <= channels)
        format = {wanted.bitRate, wanted.rate, wanted.channels};
    platform::WmaWriter writer;
    if (!writer.open(path, static_cast<uint32_t>(p->pi_Rate), static_cast<uint16_t>(channels),
                     format))
        return 0;
    const platform::WmaFormat took = writer.outputFormat();
    MediaImport().WmaOutputFormat[0] = took.bitRate;
    MediaImport().WmaOutputFormat[1] = took.rate;
    MediaImport().WmaOutputFormat[2] = took.channels;
    MediaImport().WmaValuesWritten = 0;
    // 2000 bytes a chunk: 500 stereo frames or 1000 mono values.
    const int32_t chunkFrames = 1000 / channels;
    std::vector<int16_t> chunk(1000);
    const int32_t values = p->pi_Size * channels;
    StartProgress(0, values / 2000 * 2, kWmaExportText);
    bool ok = true;
    int32_t frame = 0;
    while (frame < p->pi_Size && MediaImport().ContinueFlag) {
        const int32_t n = ReadProjectFrames(p, frame, chunkFrames, chunk.data());
        if (n <= 0 || !writer.write(chunk.data(), static_cast<uint32_t>(n * channels * 2))) {
            // Only a failed write counts as an error; running out of frames leaves ok as it was.
            ok = n > 0 ? false : ok;
            break;
        }
        MediaImport().WmaValuesWritten += static_cast<int64_t>(n) * channels;
        frame += n;
        SetProgress(frame * channels / 1000);
    }
    EndProgress();
    // After a failed write finish is not even tried; a failure of either one abandons the file.
    if (!ok || !writer.finish()) {
        writer.abandon();
        return 0;
    }
    return 1;
}

int EncodeCompressedFile(ProjektInfo* p, char* path) {
    if (p == nullptr || path == nullptr)
        return 0;
    char name[kMaxPath];
    // The extension is changed on a copy, and path is rewritten only after a successful export, so
    // a failed one leaves the caller's name alone. The copy back may fill kMaxPath characters,
    // which path must have room for.
    std::snprintf(name, sizeof name, "%s", path);
    int result = 0;
    // WMA wins when both flag bits are set; with neither set nothing is written and the result is
    // 0.
    if (CodecFlags & 2) {
        SetWmaExtension(name, sizeof name, 1);
        result = WriteWmaFile(p, name);
    } else if (CodecFlags & 1) {
        SetQmpExtension(name, sizeof name, 1);
        result = EncodeMpegFile(p, name);
    } else {
        return 0;
    }
    if (result)
        std::snprintf(path, kMaxPath, "%s", name);
    return result;
}
