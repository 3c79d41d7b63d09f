// The studio's visual effects on picture files, for comparing them with a
// model of their formulas: each 24-bit BMP frame, tagged with the slot that
// shows it, runs through one render pass of the given effect numbers with a
// slot settings record, and is written as a BMP. The strobes' clock moves
// 40 ms a frame by hand; a frame a strobe holds repeats the slot's last
// picture, as the video engine shows it.
//
//   studio_fx [--mode WORD] [--bank N] [--tempo BPM] [--step-ms MS]
//             EFFECTS OUT_FOLDER FRAME.bmp[@SLOT] ...
// EFFECTS: effect numbers separated by commas ("16,43").

#include "platform/timer/clock.h"
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/effects/playback_effects.h"
#include "studio/engine/program/studio_strings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace studio;

namespace {

// The row stride is worked out from w wherever it is needed, so pixels must stay exactly stride
// times h bytes long, with h positive.
struct Picture {
    int32_t w = 0, h = 0;
    std::vector<uint8_t> pixels; // bottom-up rows padded to 4 bytes
};

// Builds the value byte by byte, low byte first, so it works at unaligned header offsets such as
// 18 and 22 whatever the machine's byte order.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Fills out only after every check has passed, so a refused file leaves it as it was. A file that
// cannot be opened reads as empty and is reported as "not a BMP file".
bool ReadBmp(const std::string& path, Picture& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 54 bytes are the 14-byte file header plus the 40-byte info header; the fixed offsets read
    // below all lie inside them.
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    const int32_t w = int32_t(Get32(&f[18])), h = int32_t(Get32(&f[22]));
    const uint32_t offset = Get32(&f[10]);
    // A negative height is legal and marks a top-down file, so only zero is refused.
    if (w <= 0 || h == 0 || f[28] != 24 || Get32(&f[30]) != 0) {
        error = "not an uncompressed 24-bit picture";
        return false;
    }
    const int32_t rows = h < 0 ? -h : h;
    // Rounds a row up to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, masked to 16.
    const uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
    // Worked out in 64 bits because stride times rows can pass 32 bits; the row copies below rely
    // on this check.
    if (uint64_t(offset) + uint64_t(stride) * rows > f.size()) {
        error = "the file is shorter than its picture";
        return false;
    }
    out.w = w;
    out.h = rows;
    out.pixels.assign(size_t(stride) * rows, 0);
    // With a height of -3, output row 0 comes from file row 2, row 1 from 1 and row 2 from 0.
    // Padding bytes are copied along.
    for (int32_t y = 0; y < rows; ++y) {
        // Top-down files are turned into the bottom-up frames effects see.
        const int32_t from = h < 0 ? rows - 1 - y : y;
        std::memcpy(&out.pixels[size_t(y) * stride], &f[offset + size_t(from) * stride], stride);
    }
    return true;
}

// The height goes out positive, so the file is bottom-up like the pixels, which are appended
// unchanged. Header fields not set here stay zero, which also means no compression.
bool WriteBmp(const std::string& path, const Picture& p) {
    std::vector<uint8_t> f(54);
    f[0] = 'B';
    f[1] = 'M';
    Put32(&f[2], uint32_t(54 + p.pixels.size()));
    Put32(&f[10], 54);
    Put32(&f[14], 40);
    Put32(&f[18], uint32_t(p.w));
    Put32(&f[22], uint32_t(p.h));
    f[26] = 1;
    f[28] = 24;
    Put32(&f[34], uint32_t(p.pixels.size()));
    f.insert(f.end(), p.pixels.begin(), p.pixels.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return bool(out);
}

int Usage() {
    std::fprintf(stderr, "usage: studio_fx [--mode WORD] [--bank N] [--tempo BPM] [--step-ms MS] "
                         "EFFECTS OUT_FOLDER FRAME.bmp[@SLOT] ...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    uint32_t mode = 0, bank = 0;
    double tempo = 120.0;
    int64_t stepMs = 40;
    int i = 1;
    // Options come in pairs of name and value; the first argument without "--" ends the loop and
    // leaves i on EFFECTS.
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--mode")
            mode = uint32_t(std::strtoul(argv[i + 1], nullptr, 0));
        else if (opt == "--bank")
            bank = uint32_t(std::strtoul(argv[i + 1], nullptr, 0));
        else if (opt == "--tempo")
            tempo = std::strtod(argv[i + 1], nullptr);
        else if (opt == "--step-ms")
            stepMs = std::strtoll(argv[i + 1], nullptr, 0);
        else
            return Usage();
    }
    if (argc - i < 3)
        return Usage();
    CEffectSet active;
    {
        std::stringstream list(argv[i]);
        std::string item;
        // Each item must be a number to its last character, so "16x" and the gap in "16,,43" are
        // refused. An empty EFFECTS argument yields no items and leaves the set empty.
        while (std::getline(list, item, ',')) {
            char* end = nullptr;
            const long n = std::strtol(item.c_str(), &end, 10);
            if (item.empty() || *end || n < 0 || n > 127) {
                std::fprintf(stderr, "studio_fx: \"%s\" is no effect number (0 to 127)\n",
                             item.c_str());
                return 2;
            }
            active.OrAssign(CEffectSet{int(n)});
        }
    }
    const std::string outFolder = argv[i + 1];

    // Time moves only through the advance at the end of each frame, so a run gives the same strobe
    // timing however long it takes.
    platform::ManualClock clock(1000);
    SetStrobeClock(&clock);
    CreateVisualEffects();
    auto setup = std::make_unique<SetupData>();
    setup->bankNumber = bank;
    setup->tempo = tempo;
    SetEffectSetup(setup.get());

    // Both maps are keyed by slot and live for the whole run, so frames of different slots can be
    // mixed on the command line without disturbing each other's settings or held picture.
    std::map<uint32_t, SlotPlayerPart> parts;
    std::map<uint32_t, Picture> shown;
    int written = 0;
    for (int k = i + 2; k < argc; ++k) {
        std::string path = argv[k];
        uint32_t slot = 0;
        // The last '@' splits off the slot, so a file name that itself contains one needs an
        // explicit @SLOT. Without any, the slot is 0.
        if (const size_t at = path.rfind('@'); at != std::string::npos) {
            slot = uint32_t(std::strtoul(path.c_str() + at + 1, nullptr, 10));
            path.resize(at);
        }
        Picture frame;
        std::string error;
        if (!ReadBmp(path, frame, error)) {
            std::fprintf(stderr, "studio_fx: %s: %s\n", path.c_str(), error.c_str());
            DestroyVisualEffects();
            return 1;
        }
        SlotPlayerPart& part = parts[slot];
        part.slotIndex = slot;
        part.visualEffects = active;
        part.effectWords[0] = mode;
        // The record is reused for the slot's next frame, so an earlier hold has to be cleared
        // first.
        part.holdFrame = 0;
        // Slot 16 of bank 1 gives key 216, apart from slot 16 of bank 0.
        const int32_t key = int32_t(slot) + 200 * int32_t(bank);
        // A pulse of 0 holds the frame. When several strobes are active, each overwrites the flag
        // and the highest number decides; effect 58 then holds regardless.
        for (int n = 39; n <= 42; ++n)
            if (active.Has(n) && StrobeForEffect(n))
                part.holdFrame = StrobeForEffect(n)->Pulse(key, 1, tempo) == 0 ? 1 : 0;
        if (active.Has(58))
            part.holdFrame = 1;
        // A held frame keeps the slot's processed picture, as the engine's
        // buffer does.
        auto last = shown.find(slot);
        // The first frame of a slot, or one of a new size, has nothing fitting to repeat and keeps
        // its own pixels, though holdFrame stays 1.
        if (part.holdFrame && last != shown.end() && last->second.w == frame.w &&
            last->second.h == frame.h)
            frame = last->second;
        RenderVisualEffects(active, frame.pixels.data(), uint32_t(frame.pixels.size()), frame.w,
                            frame.h, slot, nullptr, 0, &part);
        // Stored after the pass, so a later hold repeats the processed picture and not the file's.
        shown[slot] = frame;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.bmp", written++);
        if (!WriteBmp(outFolder + name, frame)) {
            std::fprintf(stderr, "studio_fx: %s%s cannot be written\n", outFolder.c_str(), name);
            DestroyVisualEffects();
            return 1;
        }
        std::printf("%s slot %u held %u\n", name + 1, slot, part.holdFrame);
        // Moves once per frame, whichever slot it belongs to: by default the passes see 1000,
        // 1040, 1080.
        clock.advance(stepMs);
    }
    // The effects are destroyed while the setup and the clock they were given still exist; then
    // both pointers are cleared.
    DestroyVisualEffects();
    SetEffectSetup(nullptr);
    SetStrobeClock(nullptr);
    return 0;
}
