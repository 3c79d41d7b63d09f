/*
 * Turns a movie into material the arranger can use, along three separate paths. For a video object
 * the import reader converts the movie to an AVI, from which an installed hook makes the project.
 * For the sound, the audio stream is decoded, its bytes are swapped, and a complete AIFF file is
 * built in memory and written in one go. A preview replaces whichever one is running, and both
 * loading and previewing close the current preview before a new reader is opened.
 */
#include "arranger/audio/import/movie_import.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arranger/audio/engine_state.h"
#include "arranger/audio/import/stream_import.h"
#include "arranger/audio/playback/stream_preview.h"
#include "arranger/model/files/media/media_loader.h"
#include "arranger/model/project/arrangement/projekt_info.h"
#include "libs/paths/paths.h"
#include "platform/core/codepage.h"
#include "platform/media/audio_stream_reader.h"

namespace {

// InitQuickTime calls not yet matched by ExitQuickTime; a plain int, as only the GUI thread counts
// here.
int gQuickTimeUsers = 0;

// Both written into new files and compared by AiffMadeFrom; after a change, files written earlier
// would no longer be recognised.
constexpr char kAnnotationPrefix[] = "source: ";

// AIFF numbers are big-endian, so the high byte goes first.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// The sample rate as the 80-bit extended number of the COMM chunk.
void PutExtended(std::vector<uint8_t>& b, uint32_t rate) {
    // The value is mantissa * 2^(exponent - 16383 - 63), with the top mantissa bit set. For 44100
    // the loop shifts 48 times, giving exponent 16398 (0x400E) and a mantissa starting 0xAC44.
    // Zero has no bit to find and would loop forever, so it is handled apart.
    int exponent = 16383 + 63;
    uint64_t mantissa = rate;
    if (mantissa == 0) {
        exponent = 0;
    } else {
        while ((mantissa & (uint64_t(1) << 63)) == 0) {
            mantissa <<= 1;
            --exponent;
        }
    }
    Put16(b, uint32_t(exponent));
    Put32(b, uint32_t(mantissa >> 32));
    Put32(b, uint32_t(mantissa));
}

void PutChunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& data) {
    b.insert(b.end(), id, id + 4);
    // The size field counts the data without the pad byte that brings an odd chunk to an even
    // length; readers must add it themselves, as AiffMadeFrom does.
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        b.push_back(0);
}

// The annotation of an AIFF file this program wrote, naming the movie.
bool AiffMadeFrom(const char* candidate, const char* source) {
    FILE* f = std::fopen(platform::Utf8FromCp1252(candidate).c_str(), "rb");
    if (f == nullptr)
        return false;
    uint8_t head[12];
    bool found = false;
    if (std::fread(head, 1, 12, f) == 12 && std::memcmp(head, "FORM", 4) == 0 &&
        std::memcmp(head + 8, "AIFF", 4) == 0) {
        uint8_t chunk[8];
        while (!found && std::fread(chunk, 1, 8, f) == 8) {
            const uint32_t size = uint32_t(chunk[4]) << 24 | uint32_t(chunk[5]) << 16 |
                                  uint32_t(chunk[6]) << 8 | chunk[7];
            // The limit bounds the memory a damaged size field can ask for; a larger annotation is
            // skipped like any other chunk.
            if (std::memcmp(chunk, "ANNO", 4) == 0 && size < 4096) {
                std::string text(size, '\0');
                if (std::fread(text.data(), 1, size, f) != size)
                    break;
                // The whole text has to match, so the same movie under another path counts as a
                // different source.
                found = text == kAnnotationPrefix + std::string(source);
                std::fseek(f, size % 2, SEEK_CUR);
            } else if (std::fseek(f, long(size + size % 2), SEEK_CUR) != 0) {
                break;
            }
        }
    }
    std::fclose(f);
    return found;
}

} // namespace

ProjektInfo* LoadVideoFile(const char* path, ProjektInfo* arrangement, int32_t flag) {
    (void)flag;
    if (path == nullptr)
        return nullptr;
    // Ends a running preview first, before a second reader is opened.
    CloseVideoReader();
    char working[kMaxPath];
    std::snprintf(working, sizeof working, "%s", path);
    auto* reader = new CVideoImportReader;
    if (reader->Open(working) != 0 || reader->PrepareVideoWrite() != 0) {
        delete reader;
        return nullptr;
    }
    if (!ConvertToKeptAvi(reader, working, sizeof working))
        return nullptr;
    const VideoImportSeams& seams = CurrentVideoImportSeams();
    ProjektInfo* p = seams.createVideoProject != nullptr
                         ? seams.createVideoProject(working, arrangement, 0.0f, nullptr)
                         : nullptr;
    // The project is made from the converted file's name in working, while the movie path kept
    // here is the one the caller passed.
    if (p != nullptr)
        std::snprintf(p->pi_MoviePath, kPathChars, "%s", path);
    return p;
}

ProjektInfo* LoadQuickTimeFile(const char* path, ProjektInfo* arrangement, int32_t flag) {
    (void)arrangement;
    (void)flag;
    ConvertMovieToAiff(path);
    return nullptr;
}

int ConvertMovieToAiff(const char* path, char* out, size_t outSize) {
    if (path == nullptr)
        return 1;
    platform::AudioStreamReader reader;
    if (!reader.open(path))
        return 1;
    const platform::AudioStreamFormat f = reader.format();
    char folder[kMaxPath];
    char base[kMaxPath];
    GetFolderPart(path, folder);
    // Strips trailing slashes, so "/movies/" becomes "/movies"; k > 1 keeps the root folder "/"
    // from becoming empty.
    for (size_t k = std::strlen(folder); k > 1 && folder[k - 1] == '/'; --k)
        folder[k - 1] = 0;
    GetFileNamePart(path, base);
    // Only the last extension goes: "a.b.mov" gives "a.b".
    if (char* dot = std::strrchr(base, '.'))
        *dot = 0;
    char target[kMaxPath];
    bool reuse = false;
    // AiffMadeFrom lets the name search tell this movie's earlier sound file from one made from
    // another movie.
    if (!ConvertedFileName(folder, base, ".aiff", AiffMadeFrom, path, target, sizeof target,
                           &reuse))
        return 1;
    std::vector<uint8_t> sound;
    std::vector<uint8_t> block(f.blockAlign() * 4096u);
    uint32_t valid = 0;
    while (reader.readBlock(block.data(), uint32_t(block.size()), &valid) && valid > 0)
        for (uint32_t i = 0; i + 1 < valid; i += 2) {
            sound.push_back(block[i + 1]);
            sound.push_back(block[i]);
        }
    const uint32_t frames = uint32_t(sound.size() / f.blockAlign());
    std::vector<uint8_t> comm;
    Put16(comm, f.channels);
    Put32(comm, frames);
    Put16(comm, 16);
    PutExtended(comm, f.rate);
    const std::string note = kAnnotationPrefix + std::string(path);
    std::vector<uint8_t> anno(note.begin(), note.end());
    // SSND data starts with two 32-bit fields, offset and block size, both 0 here; the samples
    // follow them.
    std::vector<uint8_t> ssnd(8, 0);
    ssnd.insert(ssnd.end(), sound.begin(), sound.end());
    std::vector<uint8_t> body{'A', 'I', 'F', 'F'};
    PutChunk(body, "COMM", comm);
    PutChunk(body, "ANNO", anno);
    PutChunk(body, "SSND", ssnd);
    std::vector<uint8_t> file{'F', 'O', 'R', 'M'};
    // The FORM size covers the type word "AIFF" and all chunks, but not the eight bytes of "FORM"
    // and the size itself.
    Put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    const std::string utf8 = platform::Utf8FromCp1252(target);
    // Writing under another name and renaming at the end keeps a half-written file from appearing
    // under the target name.
    const std::string temporary = utf8 + ".part";
    FILE* w = std::fopen(temporary.c_str(), "wb");
    if (w == nullptr)
        return 1;
    const bool written = std::fwrite(file.data(), 1, file.size(), w) == file.size();
    // fclose comes first so that the file is closed in every case, and its result counts because
    // buffered data may fail to reach the disk only then.
    if (std::fclose(w) != 0 || !written || std::rename(temporary.c_str(), utf8.c_str()) != 0) {
        std::remove(temporary.c_str());
        return 1;
    }
    if (out != nullptr && outSize > 0)
        std::snprintf(out, outSize, "%s", target);
    return 0;
}

void PreviewVideoFile(const char* path) {
    if (path == nullptr)
        return;
    if (Playback().CurrentStreamPreview != nullptr) {
        // The name is copied before closing, since the preview that holds it ends there. An equal
        // name means a second call for the same movie, which only stops it.
        char name[260];
        Playback().CurrentStreamPreview->GetFileName(name, sizeof name);
        CloseVideoReader();
        if (std::strcmp(name, path) == 0)
            return;
    }
    auto* reader = new CVideoImportReader;
    if (reader->Open(path) != 0) {
        delete reader;
        return;
    }
    auto* preview = new CStreamPreview(nullptr, reader, nullptr, path);
    SetCurrentStreamPreview(preview);
    preview->Start();
}

void CloseVideoReader() {
    CloseStreamPreview();
}

int InitQuickTime() {
    ++gQuickTimeUsers;
    return 1;
}

int ExitQuickTime() {
    // An unmatched call leaves the count at 0 instead of making it negative.
    if (gQuickTimeUsers > 0)
        --gQuickTimeUsers;
    return gQuickTimeUsers;
}

void InstallMovieLoader() {
    MovieFileLoader = LoadVideoFile;
}
