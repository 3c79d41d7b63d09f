/*
 * Delivers the pictures of an AVI video stream as 24-bit bitmaps, header and rows in one buffer.
 * Open chooses between two paths by the stored format: plain pixels are converted here, the rest
 * goes through an FFmpeg decoder and a scaler; it also allocates the buffers both paths fill.
 * Frame maps the wanted index to the nearest sample with data at or before it, and DecodeTo brings
 * the decoder there, from a key frame or onward from its last position. Every call shares the one
 * bitmap, so a pointer from Frame shows the new picture after the next call.
 */
#include "platform/media/avi_sample_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rows are padded to 4 bytes: width 5 needs 120 bits, (120 + 31) / 32 = 4 words, so 16 bytes for
// 15 of pixels.
uint32_t Stride24(int width) {
    return ((24u * static_cast<uint32_t>(width) + 31u) / 32u) * 4u;
}

} // namespace

// Owns what one decoder needs. On the raw path the FFmpeg pointers stay null, which the free
// functions in the destructor accept.
struct AviSampleDecoder::State {
    std::shared_ptr<const AviStream> stream;
    int fd = -1;
    int width = 0, height = 0;
    bool topDown = false;
    // Uncompressed: the stored depth, its colour table and 16-bit layout.
    bool raw = false;
    uint16_t bitCount = 24;
    bool rgb565 = false;
    // Entries are 0x00RRGGBB; those the format does not supply stay black.
    uint32_t palette[256] = {};
    uint32_t sourceStride = 0;
    // Compressed: the decoder and its conversion to 24 bits.
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* received = nullptr; // a receive clears its frame even when it fails
    SwsContext* sws = nullptr;
    int swsWidth = 0, swsHeight = 0, swsFormat = -1;
    std::vector<uint8_t> sample; // the largest sample and the decoder's padding
    std::vector<uint8_t> dib;
    std::vector<uint8_t> upright; // a decoded picture, top row first
    // For compressed streams this is also where the decoder stands, so it must be -1 whenever the
    // decoder's state no longer follows from that sample.
    int64_t decoded = -1;         // the sample whose picture the bitmap holds
    // The index last asked for, which can differ from decoded: with data in sample 4 and none in 5
    // and 6, Frame(6) shows sample 4's picture and sets this to 6.
    int64_t shown = -1;

    ~State() {
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_frame_free(&received);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (fd >= 0)
            ::close(fd);
    }

    // The pixels follow the 40-byte header directly, since 24-bit pictures have no colour table.
    uint8_t* Pixels() { return dib.data() + 40; }

    // s must be a valid index. Open sized the buffer for the largest sample, so there is no size
    // test here; an empty sample succeeds without a read.
    bool Read(int64_t s, uint32_t* size) {
        const AviSample& a = stream->Samples()[std::size_t(s)];
        *size = a.size;
        if (a.size == 0)
            return true;
        return ::pread(fd, sample.data(), a.size, a.offset) == static_cast<ssize_t>(a.size);
    }

    void ConvertRaw(uint32_t size) {
        const uint32_t stride = Stride24(width);
        for (int row = 0; row < height; ++row) {
            // Our rows are bottom first; a top-down source is read upward.
            const int from = topDown ? height - 1 - row : row;
            const uint64_t at = uint64_t(from) * sourceStride;
            uint8_t* out = Pixels() + std::size_t(row) * stride;
            // A sample that ends early still gives a picture: rows not wholly present turn black.
            if (at + sourceStride > size) {
                std::memset(out, 0, stride);
                continue;
            }
            const uint8_t* in = sample.data() + at;
            for (int x = 0; x < width; ++x, out += 3) {
                uint32_t c; // 0x00RRGGBB
                switch (bitCount) {
                case 8:
                    c = palette[in[x]];
                    break;
                case 16: {
                    // Each field widened by repeating its top bits.
                    const uint32_t v = U16(in + 2 * x);
                    // The widening keeps both ends of the range: a 5-bit 31 becomes 255, 0 stays
                    // 0, and 16 becomes 16 << 3 | 16 >> 2 = 132. In the 5-6-5 layout green has six
                    // bits, so it shifts by 2 and 4 instead.
                    const uint32_t r = rgb565 ? (v >> 11) & 31 : (v >> 10) & 31;
                    const uint32_t g = rgb565 ? (v >> 5) & 63 : (v >> 5) & 31;
                    const uint32_t b = v & 31;
                    const uint32_t g8 = rgb565 ? (g << 2 | g >> 4) : (g << 3 | g >> 2);
                    c = (r << 3 | r >> 2) << 16 | g8 << 8 | (b << 3 | b >> 2);
                    break;
                }
                case 24:
                    c = uint32_t{in[3 * x]} | uint32_t{in[3 * x + 1]} << 8 |
                        uint32_t{in[3 * x + 2]} << 16;
                    break;
                default:
                    // The fourth byte of a 32-bit pixel is dropped, not blended.
                    c = U32(in + 4 * x) & 0xFFFFFF;
                    break;
                }
                out[0] = static_cast<uint8_t>(c);
                out[1] = static_cast<uint8_t>(c >> 8);
                out[2] = static_cast<uint8_t>(c >> 16);
            }
        }
    }

    bool ConvertDecoded() {
        // A context is made only when the decoded format changes (the
        // cached form makes a new one each time for the full-range formats).
        if (!sws || frame->width != swsWidth || frame->height != swsHeight ||
            frame->format != swsFormat) {
            sws_freeContext(sws);
            // The target has the size from the stream format, so a decoder that reports another
            // size gets its picture scaled and the bitmap never has to grow.
            sws = sws_getContext(frame->width, frame->height,
                                 static_cast<AVPixelFormat>(frame->format), width, height,
                                 AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
            swsWidth = frame->width;
            swsHeight = frame->height;
            swsFormat = frame->format;
        }
        if (!sws)
            return false;
        // Converted top-down with a plain stride (a negative one takes the
        // converter off its exact paths), then turned over.
        const int stride = static_cast<int>(Stride24(width));
        uint8_t* dst[4] = {upright.data(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {stride, 0, 0, 0};
        if (sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <= 0)
            return false;
        for (int row = 0; row < height; ++row)
            std::memcpy(Pixels() + std::size_t(row) * std::size_t(stride),
                        upright.data() + std::size_t(height - 1 - row) * std::size_t(stride),
                        std::size_t(stride));
        return true;
    }

    // The latest picture the decoder has into frame.
    bool Receive() {
        bool got = false;
        while (avcodec_receive_frame(codec, received) == 0) {
            // The move expects an empty target, so the older picture is released first.
            av_frame_unref(frame);
            av_frame_move_ref(frame, received);
            got = true;
        }
        return got;
    }

    // Sends sample s; true when a picture came out of the decoder.
    bool Send(int64_t s, uint32_t size) {
        // The packet points into the sample buffer without owning it, so freeing the packet leaves
        // the vector alone.
        packet->data = sample.data();
        packet->size = static_cast<int>(size);
        packet->flags = stream->Samples()[std::size_t(s)].key ? AV_PKT_FLAG_KEY : 0;
        // A refused packet does not end the run: DecodeTo goes on with the next sample, and only
        // the outcome at the last one counts.
        if (avcodec_send_packet(codec, packet) < 0)
            return false;
        return Receive();
    }

    // Brings the picture of sample m into the bitmap. Frame passes only samples that have data,
    // and the compressed path needs that to judge its last step.
    bool DecodeTo(int64_t m) {
        uint32_t size = 0;
        if (raw) {
            if (!Read(m, &size))
                return false;
            // Uncompressed pictures depend on no others, so no key frame is looked for.
            ConvertRaw(size);
            decoded = m;
            return true;
        }
        int64_t start = stream->KeyFrameAtOrBefore(m);
        // Going on is possible only forward and with no newer key frame between. With key frames 0
        // and 50 and decoded at 10, sample 12 needs just 11 and 12; sample 60 restarts at 50, and
        // sample 5 restarts at 0.
        if (decoded >= 0 && decoded < m && start <= decoded)
            start = decoded + 1;
        else
            avcodec_flush_buffers(codec);
        bool got = false;
        for (int64_t s = start; s <= m; ++s) {
            if (!Read(s, &size))
                return false;
            if (size == 0)
                continue;
            // Overwritten on each turn, so after the loop it speaks for m alone.
            got = Send(s, size);
        }
        if (!got) {
            // A decoder that holds pictures back gives them at the drain,
            // after which it starts afresh.
            avcodec_send_packet(codec, nullptr);
            got = Receive();
            avcodec_flush_buffers(codec);
            if (!got)
                return false;
            const bool ok = ConvertDecoded();
            // The picture is valid, but the flushed decoder has lost its reference pictures; -1
            // sends the next decode back to a key frame.
            decoded = -1;
            return ok;
        }
        decoded = ConvertDecoded() ? m : -1;
        return decoded == m;
    }
};

AviSampleDecoder::AviSampleDecoder() : s_(std::make_unique<State>()) {}
AviSampleDecoder::~AviSampleDecoder() = default;

std::unique_ptr<AviSampleDecoder> AviSampleDecoder::Open(std::shared_ptr<const AviStream> stream) {
    if (!stream || stream->Info().type != kAviStreamVideo)
        return nullptr;
    const std::vector<uint8_t>& fmt = stream->Format();
    if (fmt.size() < 40)
        return nullptr;
    // From here on the object owns whatever gets created, so each early return frees it.
    std::unique_ptr<AviSampleDecoder> d(new AviSampleDecoder);
    State& s = *d->s_;
    s.stream = std::move(stream);
    // The size field tells where the colour table starts. Clamping it to the format's length keeps
    // the table loop in bounds; a size past the end just yields no entries.
    const uint32_t headerSize = std::min<uint32_t>(U32(fmt.data()), uint32_t(fmt.size()));
    const int32_t biWidth = static_cast<int32_t>(U32(fmt.data() + 4));
    const int32_t biHeight = static_cast<int32_t>(U32(fmt.data() + 8));
    const uint16_t bits = U16(fmt.data() + 14);
    const uint32_t compression = U32(fmt.data() + 16);
    s.width = biWidth;
    s.height = std::abs(biHeight);
    s.topDown = biHeight < 0;
    if (s.width <= 0 || s.height <= 0 || s.width > kAviMaxSide || s.height > kAviMaxSide)
        return nullptr;
    // Compression 0 is plain RGB and 3 is RGB with colour masks. Other codes and depths are left
    // to FFmpeg.
    s.raw = (compression == 0 || compression == 3) &&
            (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (s.raw) {
        s.bitCount = bits;
        s.sourceStride = ((uint32_t(bits) * uint32_t(s.width) + 31u) / 32u) * 4u;
        if (bits == 8) {
            // A short table fills only its own entries: a 40-byte header in a 104-byte format
            // gives 16 colours.
            for (uint32_t i = 0; i < 256 && headerSize + 4 * i + 4 <= fmt.size(); ++i)
                s.palette[i] = U32(fmt.data() + headerSize + 4 * i) & 0xFFFFFF;
        }
        // The red mask comes right after the 40-byte header. 0xF800 is the top five bits, so the
        // layout is 5-6-5; otherwise 16-bit pixels are read as 5-5-5.
        if (bits == 16 && compression == 3 && fmt.size() >= 44)
            s.rgb565 = U32(fmt.data() + 40) == 0xF800;
    } else {
        // The level is global to the process, so other users of FFmpeg in it fall silent too.
        av_log_set_level(AV_LOG_QUIET);
        const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
        // The format's compression code is looked up first; the stream header's handler is tried
        // only when that code is unknown.
        AVCodecID id = av_codec_get_id(tags, compression);
        if (id == AV_CODEC_ID_NONE)
            id = av_codec_get_id(tags, s.stream->Info().handler);
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec)
            return nullptr;
        s.codec = avcodec_alloc_context3(codec);
        s.packet = av_packet_alloc();
        s.frame = av_frame_alloc();
        s.received = av_frame_alloc();
        if (!s.codec || !s.packet || !s.frame || !s.received)
            return nullptr;
        s.codec->width = s.width;
        s.codec->height = s.height;
        s.codec->codec_tag = compression;
        s.codec->bits_per_coded_sample = bits;
        // Frame threading would hold back further pictures; with one thread a picture can come out
        // as soon as its sample is sent.
        s.codec->thread_count = 1;
        if (fmt.size() > 40) {
            const std::size_t extra = fmt.size() - 40;
            // The codec context frees this block itself, so it must come from FFmpeg's allocator.
            // The zeroed padding is there because its bit readers may read past the end.
            s.codec->extradata =
                static_cast<uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!s.codec->extradata)
                return nullptr;
            std::memcpy(s.codec->extradata, fmt.data() + 40, extra);
            s.codec->extradata_size = static_cast<int>(extra);
        }
        if (avcodec_open2(s.codec, codec, nullptr) < 0)
            return nullptr;
    }
    uint32_t largest = 0;
    for (const AviSample& a : s.stream->Samples())
        largest = std::max(largest, a.size);
    s.sample.assign(std::size_t(largest) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // At the largest sides this is 49152 * 16384 = 805306368, which fits 32 bits.
    const uint32_t image = Stride24(s.width) * uint32_t(s.height);
    s.dib.assign(40 + std::size_t(image), 0);
    if (!s.raw) // the conversion's wide stores may run past the last row
        s.upright.assign(std::size_t(image) + 64, 0);
    // A bitmap info header whose height is positive even for a top-down source, because both paths
    // store the bottom row first. Fields not written stay zero.
    Put32(s.dib.data(), 40);
    Put32(s.dib.data() + 4, uint32_t(s.width));
    Put32(s.dib.data() + 8, uint32_t(s.height));
    s.dib[12] = 1;
    s.dib[14] = 24;
    Put32(s.dib.data() + 20, image);
    // One descriptor stays open for the decoder's life, where AviStream::ReadSample opens the file
    // for each sample.
    s.fd = ::open(s.stream->Path().c_str(), O_RDONLY | O_CLOEXEC);
    if (s.fd < 0)
        return nullptr;
    return d;
}

int AviSampleDecoder::Width() const {
    return s_->width;
}
int AviSampleDecoder::Height() const {
    return s_->height;
}

const uint8_t* AviSampleDecoder::Frame(int64_t n) {
    State& s = *s_;
    const int64_t count = int64_t(s.stream->Samples().size());
    if (n < 0 || n >= count)
        return nullptr;
    if (n == s.shown)
        return s.dib.data();
    // An empty sample repeats the picture before it, so step back to the last one with data. There
    // is no picture when nothing at or before n has any.
    int64_t m = n;
    while (m >= 0 && s.stream->Samples()[std::size_t(m)].size == 0)
        --m;
    if (m < 0)
        return nullptr;
    if (m != s.decoded) {
        if (!s.DecodeTo(m)) {
            // The bitmap may be partly overwritten and the decoder may stand anywhere, so both
            // marks are cleared and the next call decodes afresh.
            s.decoded = s.shown = -1;
            return nullptr;
        }
    }
    s.shown = n;
    return s.dib.data();
}

} // namespace platform
