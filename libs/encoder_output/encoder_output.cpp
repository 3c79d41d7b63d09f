/*
 * Keeps a single output file for the whole program, opened, written and closed through three
 * calls; a second open is refused until the first file is closed.
 */
#include "libs/encoder_output/encoder_output.h"

#include "platform/core/codepage.h"

#include <cstdio>

namespace {
std::FILE* gEncoderOutput = nullptr;
}

int OpenEncoderOutput(const char* path) {
    if (gEncoderOutput || !path)
        return -1;
    gEncoderOutput = std::fopen(platform::Utf8FromCp1252(path).c_str(), "wb");
    return gEncoderOutput ? 0 : -1;
}

int WriteEncoderOutput(const void* data, int32_t* length) {
    if (!length)
        return -13;
    const int32_t wanted = *length;
    size_t wrote = 0;
    if (gEncoderOutput && data && wanted > 0)
        wrote = std::fwrite(data, 1, static_cast<size_t>(wanted), gEncoderOutput);
    *length = static_cast<int32_t>(wrote);
    // A request of zero or fewer bytes stores 0 and succeeds, even with no file open.
    return wanted <= 0 || wrote == static_cast<size_t>(wanted) ? 0 : -13;
}

int CloseEncoderOutput() {
    if (!gEncoderOutput)
        return -1;
    const int r = std::fclose(gEncoderOutput);
    // Forgotten even when the close fails, since the stream is unusable afterwards.
    gEncoderOutput = nullptr;
    return r == 0 ? 0 : -1;
}
