// The video effects dialog over the studio's catalogue of visual effects,
// for trying the effect tree by hand and under Xvfb: it opens the dialog on
// an effect set, and when the dialog ends prints the end code and the
// numbers of the set it leaves ("set: 16 34").
//
//   studio_effects_dlg [NUMBER ...]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/windows/application.h"
#include "platform/ui/windows/resources.h"
#include "studio/engine/effects/effect_catalogue.h"
#include "studio/engine/program/studio_strings.h"
#include "studio/shell/video/effect_tree.h"

using namespace platform;
using namespace studio;

int main(int argc, char** argv) {
    UiApplication app(argc, argv);
    ResourceModule resources;
    if (!resources.load(StudioResourceScriptPath())) {
        std::fprintf(stderr, "studio_effects_dlg: the resource script does not load\n");
        return 1;
    }
    SetCurrentResources(&resources);
    CEffectSet set;
    for (int i = 1; i < argc; ++i)
        set.OrAssign(CEffectSet{std::atoi(argv[i])});
    CreateVisualEffects();
    int code = 0;
    {
        CVideoEffectsDlg dlg(&set, nullptr);
        code = dlg.doModal();
    }
    std::printf("end %d\nset:", code);
    for (int n = 0; n < 128; ++n)
        if (set.Has(n))
            std::printf(" %d", n);
    std::printf("\n");
    std::fflush(stdout);
    DestroyVisualEffects();
    SetCurrentResources(nullptr);
    return 0;
}
