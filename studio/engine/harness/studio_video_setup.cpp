// Writes a setup whose video pad 1 (slot 16) holds an AVI file, loaded as a
// drop on the pad loads it, with one visual effect on one key of the pad's
// key table and the others empty, for trying the pad's keys in the studio.
// The pad's keys switch effects, and it shows its file, not the sound's
// pictures, unless --visualisation keeps the new pad's visualisation.
//
//   studio_video_setup OUT.tvs FILE.avi [--effect N] [--key-slot I] [--visualisation]
//
// The effect (default 16, "Invertieren") goes on effect slot I (default 3:
// note 38, nine below the pad's base key 47). Prints the pad's base key and the
// effect key. Exit 0 when the setup was written.

#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/engine/setups/setup_bank.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace studio;

class ConsoleShell : public StudioShell {
public:
    bool PostMainWindow(uint32_t, uintptr_t, intptr_t) override { return true; }
    int MessageBoxId(int id, const std::string& text) override {
        std::fprintf(stderr, "message %d: %s\n", id, text.c_str());
        return 1;
    }
    int MessageBoxStr(const std::string& text) override {
        std::fprintf(stderr, "message: %s\n", text.c_str());
        return 1;
    }
    void InternalError(const std::string& text, const char* file, int line) override {
        std::fprintf(stderr, "internal error: %s (%s:%d)\n", text.c_str(), file, line);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: studio_video_setup OUT.tvs FILE.avi [--effect N] "
                             "[--key-slot I] [--visualisation]\n");
        return 2;
    }
    int effect = 16, keySlot = 3;
    bool visualisation = false;
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--effect" && i + 1 < argc)
            effect = std::atoi(argv[++i]);
        else if (a == "--key-slot" && i + 1 < argc)
            keySlot = std::atoi(argv[++i]);
        else if (a == "--visualisation")
            visualisation = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    // Effect slot 0 lies below the key table: its key switches nothing.
    if (effect < 1 || effect > 127 || keySlot < 1 || keySlot > 7) {
        std::fprintf(stderr, "the effect is 1 to 127 and the key slot 1 to 7\n");
        return 2;
    }
#ifdef STUDIO_SETUP_STRINGS
    if (!LoadStudioStrings(STUDIO_SETUP_STRINGS))
        std::fprintf(stderr, "no string table at %s\n", STUDIO_SETUP_STRINGS);
#endif
    ConsoleShell shell;
    SetStudioShell(&shell);
    int result = 1;
    {
        CSetupBank bank;
        bank.NewSetup(0);
        constexpr int kPad = 16;
        if (bank.LoadSlotVideo(kPad, argv[2], 1, true, 0)) {
            SetupSlot& s = *bank.GetSlot(kPad);
            s.active = 1;
            SlotPlayerPart& p = s.player;
            p.videoFlags &= ~(0x20u | kVideoVisualisation);
            if (visualisation)
                p.videoFlags |= kVideoVisualisation;
            else
                p.visualEffects = CEffectSet{};
            for (CEffectSet& set : p.effectSets)
                set = CEffectSet{};
            p.effectSets[keySlot] = CEffectSet{effect};
            if (bank.SaveSetup(argv[1])) {
                std::printf("base key %u, effect %d on key %u\n", s.rootNote, effect,
                            s.rootNote - 12 + uint32_t(keySlot));
                result = 0;
            }
        } else {
            std::fprintf(stderr, "%s does not open as a video\n", argv[2]);
        }
        bank.FreeAllSlots();
    }
    SetStudioShell(nullptr);
    return result;
}
