/*
 * Encodes PCM to an MP3 file at a constant bit rate with LAME. open sets up the encoder and
 * creates the file, encode feeds it in chunks, and finish flushes it, writes the tag frame and
 * closes. path_ marks a file not yet finished: abandon, which also runs on a failed open, on
 * reopening and in the destructor, deletes the file it names, while a good finish and closeKeeping
 * clear it so that the file stays.
 */
#include "platform/media/mp3_encoder.h"

#include "platform/core/codepage.h"

#include <lame/lame.h>

#include <cstdlib>
#include <vector>

namespace platform {

namespace {

lame_global_flags* Lame(void* p) {
    return static_cast<lame_global_flags*>(p);
}

// Frames given to the encoder per call, and the worst output size of a call
// as the library documents it (1.25 x samples + 7200).
constexpr uint32_t kChunkFrames = 8192;
// 8,192 x 5 / 4 + 7,200 = 17,440 bytes.
constexpr int kOutBytes = kChunkFrames * 5 / 4 + 7200;

} // namespace

uint32_t MpegStreamKbps(uint32_t rate, uint32_t kbps) {
    return rate < 32000 && kbps > kMpegHalfRateMaxKbps ? kMpegHalfRateMaxKbps : kbps;
}

Mp3Encoder::~Mp3Encoder() {
    abandon();
}

bool Mp3Encoder::open(const std::string& path, uint32_t rate, uint16_t channels, uint32_t kbps,
                      std::string* error, const Mp3Options& options) {
    abandon();
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        abandon();
        return false;
    };
    if (channels != 1 && channels != 2)
        return fail("one or two channels");
    lame_global_flags* l = lame_init();
    lame_ = l;
    if (!l)
        return fail("no encoder");
    lame_set_in_samplerate(l, static_cast<int>(rate));
    lame_set_out_samplerate(l, static_cast<int>(rate));
    lame_set_num_channels(l, channels);
    // One channel is mono whatever the options say. Two channels in mono mode still come in
    // interleaved, and LAME mixes them down.
    const MPEG_mode mode = channels == 1                              ? MONO
                           : options.mode == Mp3Options::Mode::Stereo ? STEREO
                           : options.mode == Mp3Options::Mode::Mono   ? MONO
                                                                      : JOINT_STEREO;
    lame_set_mode(l, mode);
    lame_set_brate(l, static_cast<int>(MpegStreamKbps(rate, kbps)));
    lame_set_error_protection(l, options.errorProtection ? 1 : 0);
    lame_set_copyright(l, options.copyright ? 1 : 0);
    lame_set_original(l, options.original ? 1 : 0);
    lame_set_VBR(l, vbr_off);
    lame_set_bWriteVbrTag(l, 1);
    if (lame_init_params(l) < 0)
        return fail("format refused by the encoder");
    file_ = std::fopen(Utf8FromCp1252(path).c_str(), "wb");
    if (!file_)
        return fail("cannot create the file");
    // Set once the file is created: an earlier failure must not make abandon delete a file that
    // was there before.
    path_ = path;
    channels_ = channels;
    samplesPerChunk_ = static_cast<uint32_t>(lame_get_framesize(l)) * channels;
    outBytes_ = kOutBytes;
    out_ = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(outBytes_)));
    if (!out_)
        return fail("out of memory");
    return true;
}

// No bytes is a success, as the encoder can take input and hold it back until a frame is full.
bool Mp3Encoder::write(const unsigned char* data, int bytes) {
    return bytes <= 0 ||
           std::fwrite(data, 1, static_cast<size_t>(bytes), file_) == static_cast<size_t>(bytes);
}

bool Mp3Encoder::encode(const int16_t* values, uint32_t frames) {
    if (!lame_ || !file_)
        return false;
    lame_global_flags* l = Lame(lame_);
    // 20,000 frames go in as 8,192, 8,192 and 3,616, so that out_ is large enough for each call.
    while (frames > 0) {
        const uint32_t n = frames < kChunkFrames ? frames : kChunkFrames;
        int made;
        if (channels_ == 2)
            made = lame_encode_buffer_interleaved(l, const_cast<short*>(values),
                                                  static_cast<int>(n), out_, outBytes_);
        else
            made = lame_encode_buffer(l, values, nullptr, static_cast<int>(n), out_, outBytes_);
        if (made < 0 || !write(out_, made))
            return false;
        values += static_cast<size_t>(n) * channels_;
        frames -= n;
    }
    return true;
}

bool Mp3Encoder::finish() {
    if (!lame_ || !file_)
        return false;
    lame_global_flags* l = Lame(lame_);
    const int made = lame_encode_flush(l, out_, outBytes_);
    bool ok = made >= 0 && write(out_, made);
    if (ok) {
        // The tag frame takes the place the encoder kept free at the start.
        std::vector<unsigned char> tag(2880);
        // A result of 0 or one larger than the buffer means no tag was copied; it is then skipped
        // and the file still counts as finished.
        const size_t bytes = lame_get_lametag_frame(l, tag.data(), tag.size());
        if (bytes > 0 && bytes <= tag.size())
            ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
                 std::fwrite(tag.data(), 1, bytes, file_) == bytes;
    }
    // fclose stands first in the condition so that the file is closed even after an error, and its
    // result counts because it writes out buffered bytes. path_ is still set, so the abandon below
    // deletes a failed file.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) {
        abandon();
        return false;
    }
    lame_close(l);
    lame_ = nullptr;
    std::free(out_);
    out_ = nullptr;
    path_.clear();
    return true;
}

void Mp3Encoder::closeKeeping() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // Cleared first, or abandon would delete the file. The encoder is not flushed, so sound it
    // still holds is not written.
    path_.clear();
    abandon();
}

// Members already released are null or empty, so this can run at any stage of open and more than
// once.
void Mp3Encoder::abandon() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!path_.empty()) {
        std::remove(Utf8FromCp1252(path_).c_str());
        path_.clear();
    }
    if (lame_) {
        lame_close(Lame(lame_));
        lame_ = nullptr;
    }
    std::free(out_);
    out_ = nullptr;
}

} // namespace platform
