/*
 * Runs one encoder and a container with its single stream, sending the bytes to a file or to a
 * sink. The order is create, then the caller's encoder settings, then start, send for each frame,
 * and finish. headerWritten_ guards send and finish, while a non-empty path_ marks a file that
 * abandon has to delete.
 */
#include "platform/media/encoded_output.h"

#include <cstdio>

namespace platform {

EncodedOutput::~EncodedOutput() {
    abandon();
}

bool EncodedOutput::create(const std::string& utf8Path, const char* muxer, const char* encoder,
                           std::string* error) {
    abandon();
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        release();
        return false;
    };
    // This setting applies to the whole process, not just this object.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* c = avcodec_find_encoder_by_name(encoder);
    if (!c)
        return fail("no such encoder");
    if (avformat_alloc_output_context2(&format_, nullptr, muxer, utf8Path.c_str()) < 0 || !format_)
        return fail("no such container");
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(c);
    packet_ = av_packet_alloc();
    if (!stream_ || !codec_ || !packet_)
        return fail("out of memory");
    // Such containers keep the codec's setup data in their header; the encoder must know this
    // before start opens it.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER)
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Set last, so a failure above leaves no path for abandon to delete.
    path_ = utf8Path;
    return true;
}

bool EncodedOutput::start(std::string* error, unsigned codecTag) {
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        abandon();
        return false;
    };
    if (!codec_)
        return fail("not created");
    if (avcodec_open2(codec_, codec_->codec, nullptr) < 0)
        return fail("format refused by the encoder");
    // Copied after the encoder is opened, because opening fills in its setup data. The tag
    // follows, or this copy would overwrite it.
    if (avcodec_parameters_from_context(stream_->codecpar, codec_) < 0)
        return fail("format refused by the encoder");
    if (codecTag != 0)
        stream_->codecpar->codec_tag = codecTag;
    stream_->time_base = codec_->time_base;
    if (sink_) {
        constexpr int kIoBytes = 4096;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBytes));
        format_->pb = buffer ? avio_alloc_context(buffer, kIoBytes, 1, this, nullptr,
                                                  &EncodedOutput::SinkWrite, nullptr)
                             : nullptr;
        // Without a context the buffer still belongs to this function; av_free accepts null.
        if (!format_->pb) {
            av_free(buffer);
            return fail("out of memory");
        }
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    } else if (avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE) < 0) {
        return fail("cannot create the file");
    }
    if (avformat_write_header(format_, nullptr) < 0)
        return fail("cannot write the file");
    headerWritten_ = true;
    return true;
}

bool EncodedOutput::send(AVFrame* frame) {
    if (!headerWritten_ || sinkFailed_ || avcodec_send_frame(codec_, frame) < 0)
        return false;
    // One frame may yield no packet or several, so packets are taken until the encoder wants more
    // input or, after a null frame, reports its end.
    while (true) {
        const int r = avcodec_receive_packet(codec_, packet_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        // Writing the header may have changed the stream's time base.
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        if (av_interleaved_write_frame(format_, packet_) < 0)
            return false;
    }
}

bool EncodedOutput::finish() {
    if (!headerWritten_)
        return false;
    bool ok = send(nullptr);
    // The trailer is written even if draining failed.
    ok = av_write_trailer(format_) == 0 && ok;
    // Flushing can call the sink once more, so sinkFailed_ is read after it.
    if (sink_ && format_->pb)
        avio_flush(format_->pb);
    ok = !sinkFailed_ && ok;
    closeIo();
    headerWritten_ = false;
    if (!ok) {
        abandon();
        return false;
    }
    // Forgetting the path keeps the finished file from being deleted by a later abandon, including
    // the destructor's.
    path_.clear();
    release();
    return true;
}

int EncodedOutput::SinkWrite(void* opaque, uint8_t* data, int bytes) {
    auto* self = static_cast<EncodedOutput*>(opaque);
    if (!self->sink_(data, bytes)) {
        // The flag makes later sends and finish fail, even if the library call that caused this
        // write reported no error.
        self->sinkFailed_ = true;
        return AVERROR(EIO);
    }
    return bytes;
}

void EncodedOutput::closeIo() {
    if (!format_ || !format_->pb)
        return;
    if (sink_) {
        // Freeing a custom context does not free its buffer, and the library may have replaced the
        // one given to it, so the current pointer is used.
        av_freep(&format_->pb->buffer);
        avio_context_free(&format_->pb);
    } else {
        avio_closep(&format_->pb);
    }
}

// Unlike finish, this does not drain the encoder, so frames still held in it are left out.
// Clearing the path before abandon keeps the file.
void EncodedOutput::closeKeeping() {
    if (headerWritten_)
        av_write_trailer(format_);
    if (sink_ && format_ && format_->pb)
        avio_flush(format_->pb);
    path_.clear();
    abandon();
}

void EncodedOutput::abandon() {
    closeIo();
    headerWritten_ = false;
    if (!path_.empty() && !sink_) {
        std::remove(path_.c_str());
        path_.clear();
    }
    release();
}

void EncodedOutput::release() {
    avcodec_free_context(&codec_);
    av_packet_free(&packet_);
    if (format_) {
        avformat_free_context(format_);
        format_ = nullptr;
    }
    // The stream belongs to the container freed above, so the pointer is just cleared.
    stream_ = nullptr;
}

} // namespace platform
