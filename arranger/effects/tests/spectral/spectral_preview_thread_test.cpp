/*
 * Lets one thread render preview blocks without pause while the test thread draws strokes, inverts
 * and resets the curve those blocks are filtered with. No sample values are checked; the test
 * exists to make edits and rendering overlap, so that a crash or a race detector can show
 * unguarded sharing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "arranger/effects/spectral/spectral_effect.h"
#include "arranger/effects/spectral/spectral_params.h"
#include "arranger/effects/spectral/spectrum_display.h"
#include "arranger/effects/tests/effects_fixture.h"
#include "arranger/model/core/engine_lock.h"

namespace {

class SpectralPreviewThread : public EffectsTest {};

// Strokes and curve operations on the GUI thread while the renderer fills
// preview blocks through the filter bank.
TEST_F(SpectralPreviewThread, CurveEditsDuringAPreviewShareNothingUnlocked) {
    SetSpectralDefaults(false);
    SetSpectralFirstUse(true);
    gSpectralParams.Resolution = 1024;
    SpectralRunType = 1;
    ASSERT_EQ(PrepareSpectralBuffers(), 1);
    NewProjektParams r = Physical("obj", MEM_RAM, 30000);
    ProjektInfo* o = CreateProjekt(&r);
    FillTrack(TrackAt(o, 0),
              [](int32_t i) { return static_cast<int16_t>((i * 37) % 2000 - 1000); });
    ASSERT_EQ(StartSpectralPreview(o, 0, 4096), 1);
    std::atomic<bool> stop{false};
    // From here to the join nothing may leave the test early, so no ASSERT belongs in between:
    // destroying a std::thread that is still joinable ends the program.
    std::thread renderer([&] {
        std::vector<int16_t> block(4096);
        while (!stop.load())
            RenderSpectralPreview(o, block.data(), 4096);
    });
    SpectrumView view;
    view.SetArea({10, 10, 410, 210});
    {
        // As the editor's mode buttons do: the preview reads it under the lock.
        EngineEditLock lock;
        gSpectralParams.Edit_Mode = 2;
    }
    // No lock is taken around these calls, so any guarding of the curve has to happen inside them.
    for (int k = 0; k < 30; ++k) {
        view.ButtonDown(20);
        for (int x = 20; x < 400; x += 20)
            view.Move(x, 50 + k);
        view.ButtonUp(400, 60);
        InvertFilterCurve(1);
        ResetCurveFlat(1);
    }
    stop.store(true);
    // The renderer uses the preview, the buffers and the object, so it must have ended before
    // these are taken down.
    renderer.join();
    StopSpectralPreview();
    FreeSpectralBuffers();
    SetSpectralFirstUse(true);
    DeleteProjekt(o);
}

} // namespace
