/*
 * Turns a session descriptor into a block of bytes and back, and picks the recorder to use.
 * Encoder and decoder share one set of fixed offsets, so a field moved in one must move in the
 * other. ResolveCdrChoice() settles the choice as text, and CreateCdRecorderSystem() maps such
 * text to a libburn, image or null recorder.
 */
#include "platform/cd/cd_recorder.h"

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Little-endian on any host, with Get32() as its inverse. The caller must ensure that at + 3 is
// inside the vector.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Get32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

} // namespace

std::vector<uint8_t> EncodeSessionDescriptor(const SessionDescriptor& d) {
    // The zero fill also covers the gaps between fields, such as byte 3, so equal descriptors give
    // equal blocks.
    std::vector<uint8_t> out(kSessionDescriptorBytes, 0);
    out[0] = d.dao;
    out[1] = d.reserved;
    out[2] = d.closing;
    std::memcpy(&out[4], d.catalog, sizeof d.catalog);
    Put32(out, 20, d.leadIn);
    Put32(out, 24, d.leadOut);
    Put32(out, 28, d.needed);
    Put32(out, 32, d.available);
    out[40] = d.firstTrack;
    out[41] = d.trackCount;
    // All slots are written whatever trackCount says, which keeps the block's length constant.
    for (int t = 0; t < kCdrMaxTracks; ++t) {
        const TrackDescriptor& td = d.tracks[t];
        const size_t at = 44 + static_cast<size_t>(t) * kTrackDescriptorBytes;
        Put32(out, at, td.length);
        Put32(out, at + 4, td.extraPause);
        Put32(out, at + 8, td.pause);
        Put32(out, at + 12, td.lastField);
        Put32(out, at + 16, td.flags);
        for (int s = 0; s < kCdrMaxSubIndexes; ++s)
            Put32(out, at + 20 + 4 * static_cast<size_t>(s), td.subIndexes[s]);
        std::memcpy(&out[at + 412], td.isrc, sizeof td.isrc);
        out[at + 428] = td.adjusted;
        out[at + 429] = td.number;
    }
    return out;
}

bool DecodeSessionDescriptor(const std::vector<uint8_t>& in, SessionDescriptor* d) {
    // A block of another length is refused before any access, and *d stays untouched.
    if (in.size() != kSessionDescriptorBytes)
        return false;
    SessionDescriptor r;
    r.dao = in[0];
    r.reserved = in[1];
    r.closing = in[2];
    std::memcpy(r.catalog, &in[4], sizeof r.catalog);
    // The bytes need not hold a terminator, so one is forced; the same goes for each isrc below.
    r.catalog[sizeof r.catalog - 1] = 0;
    r.leadIn = Get32(in, 20);
    r.leadOut = Get32(in, 24);
    r.needed = Get32(in, 28);
    r.available = Get32(in, 32);
    r.firstTrack = in[40];
    r.trackCount = in[41];
    for (int t = 0; t < kCdrMaxTracks; ++t) {
        TrackDescriptor& td = r.tracks[t];
        const size_t at = 44 + static_cast<size_t>(t) * kTrackDescriptorBytes;
        td.length = Get32(in, at);
        td.extraPause = Get32(in, at + 4);
        td.pause = Get32(in, at + 8);
        td.lastField = Get32(in, at + 12);
        td.flags = Get32(in, at + 16);
        for (int s = 0; s < kCdrMaxSubIndexes; ++s)
            td.subIndexes[s] = Get32(in, at + 20 + 4 * static_cast<size_t>(s));
        std::memcpy(td.isrc, &in[at + 412], sizeof td.isrc);
        td.isrc[sizeof td.isrc - 1] = 0;
        td.adjusted = in[at + 428];
        td.number = in[at + 429];
    }
    *d = r;
    return true;
}

std::string ResolveCdrChoice(const std::string& profileValue, const char* envName) {
    const char* env = envName != nullptr ? std::getenv(envName) : nullptr;
    // A variable that is set but empty counts as not set, and the profile's value is used.
    std::string choice = env != nullptr && *env != 0 ? std::string(env) : profileValue;
    return choice.empty() ? "auto" : choice;
}

} // namespace platform

namespace platform {

std::unique_ptr<CdRecorderSystem> CreateCdRecorderSystem(const std::string& choice,
                                                         std::string& notice) {
    notice.clear();
    std::string lower;
    for (char c : choice)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "auto")
        return CreateLibburnRecorder();
    // Compared in lower case but cut from the original, so "IMAGE:/tmp/A" keeps the path "/tmp/A".
    // A bare "image:" has no path and falls through to the notice.
    if (lower.rfind("image:", 0) == 0 && choice.size() > 6)
        return CreateImageRecorder(choice.substr(6));
    if (lower != "none")
        notice = "CdRecorder : choix inconnu '" + choice + "', aucun graveur n'est utilisé.";
    // Reached for "none" without a notice and for unknown text with one.
    return CreateNullRecorder();
}

} // namespace platform
