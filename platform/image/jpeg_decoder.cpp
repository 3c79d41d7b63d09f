#include "platform/image/jpeg_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <iterator>

// The library's headers need these first.
#include <jpeglib.h>

#include <jerror.h>

namespace platform {
namespace {

struct Decoder {
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    std::jmp_buf fatal;
    JpegSink* sink = nullptr;
    JpegInfo out; // here, not in the frame the library may jump out of
    uint8_t comment[kJpegCommentBytes];
    size_t commentSize = 0;
};

Decoder* Of(j_common_ptr cinfo) {
    return static_cast<Decoder*>(cinfo->client_data);
}

void Show(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Of(cinfo)->sink->Message(text);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
    Show(cinfo);
    std::longjmp(Of(cinfo)->fatal, 1);
}

void EmitMessage(j_common_ptr cinfo, int level) {
    jpeg_error_mgr* err = cinfo->err;
    if (level < 0) {
        if (err->num_warnings == 0 || err->trace_level > 2)
            Show(cinfo);
        ++err->num_warnings;
    } else if (err->trace_level >= level) {
        Show(cinfo);
    }
}

void OutputMessage(j_common_ptr cinfo) {
    Show(cinfo);
}

int NextByte(j_decompress_ptr cinfo) {
    jpeg_source_mgr* src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
        ERREXIT(cinfo, JERR_CANT_SUSPEND);
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
}

// Keeps the first bytes of a comment and passes over the rest.
boolean ReadComment(j_decompress_ptr cinfo) {
    int length = NextByte(cinfo) << 8;
    length += NextByte(cinfo);
    if (length < 2)
        ERREXIT(cinfo, JERR_BAD_LENGTH);
    Decoder* d = Of(reinterpret_cast<j_common_ptr>(cinfo));
    d->commentSize = 0;
    for (length -= 2; length > 0; --length) {
        const int c = NextByte(cinfo);
        if (d->commentSize < kJpegCommentBytes)
            d->comment[d->commentSize++] = uint8_t(c);
    }
    return TRUE;
}

// Only plain data lives in this frame: the library may jump out of it.
JpegResult Run(Decoder& d, const uint8_t* data, size_t size) {
    JpegInfo& out = d.out;
    JSAMPROW rows[16];
    if (setjmp(d.fatal) != 0) {
        jpeg_destroy_decompress(&d.info);
        return JpegResult::kFatal;
    }
    d.info.client_data = &d;
    jpeg_create_decompress(&d.info);
    jpeg_set_marker_processor(&d.info, JPEG_COM, ReadComment);
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    // The library's own colour conversion writes the picture's byte order,
    // and its integer DCT is the fast one its command-line decoder uses.
    d.info.dct_method = JDCT_ISLOW;
    const bool grey = d.info.jpeg_color_space == JCS_GRAYSCALE;
    d.info.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_calc_output_dimensions(&d.info);
    out.width = int(d.info.output_width);
    out.height = int(d.info.output_height);
    out.components = d.info.output_components;
    out.grey = grey;
    if (!d.sink->Accept(out)) {
        jpeg_destroy_decompress(&d.info);
        return JpegResult::kNoMemory;
    }
    jpeg_start_decompress(&d.info);
    out.densityUnit = d.info.density_unit;
    out.xDensity = d.info.X_density;
    out.yDensity = d.info.Y_density;
    if (!d.sink->Begin(out)) {
        jpeg_destroy_decompress(&d.info);
        return JpegResult::kNoMemory;
    }
    // As many lines per call as the library makes at once.
    while (d.info.output_scanline < d.info.output_height) {
        const int first = int(d.info.output_scanline);
        const int count = std::min(int(std::size(rows)), int(d.info.output_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = d.sink->Line(first + i);
        jpeg_read_scanlines(&d.info, rows, JDIMENSION(count));
    }
    jpeg_finish_decompress(&d.info);
    jpeg_destroy_decompress(&d.info);
    return JpegResult::kOk;
}

} // namespace

JpegResult DecodeJpeg(const uint8_t* data, size_t size, JpegSink& sink, int traceLevel) {
    Decoder d;
    d.sink = &sink;
    d.info.err = jpeg_std_error(&d.error);
    d.error.error_exit = ErrorExit;
    d.error.emit_message = EmitMessage;
    d.error.output_message = OutputMessage;
    d.error.trace_level = traceLevel;
    return Run(d, data, size);
}

} // namespace platform
