// The editor's drawing: message 11 through the plug-in's entry against the
// same bars stretched with Canvas directly, and a knob's alpha-blended paint
// against a plain copy of its size. Pixels are checked before timing.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/plugin/plugin.h"
#include "platform/ui/drawing/canvas.h"
#include "platform/ui/windows/application.h"
#include "platform/ui/windows/window.h"
#include "synth/controls/knobs.h"
#include "synth/host_record.h"

namespace {

using namespace platform;

// The folder that holds both the plug-in and, under Ravlin, the pictures read straight from disk.
const std::string kSynth = std::string(BRIVIO_BINARY_DIR) + "/bin/Synth";
// A step is a sixteenth at 120 beats a minute and 44,100 Hz: 44100 * 60 / 120 / 4 = 5512.5, cut to
// 5512.
constexpr int kWidth = 1200, kHeight = 48, kStep = 5512;
// Sixteen steps of three characters: two for the note, one for the octave, with "---" for a rest.
// Step 1 is "d#3".
const char kNotes[] = "c-2d#3f-4---g-2a#3c-4d-2e-3---f#4g#2a-3b-4c#2---";

// Members are destroyed in reverse order, so the library, declared first, outlives the window and
// the entry pointer that leads into it.
struct Host {
    PluginLibrary library;
    TSynthEntry entry = nullptr;
    Window main;
    TSynthHostRecord record{};
    Image leds[3];
    bool ready = false;

    Host() {
        // Must come before the application is created, which is when Qt picks its platform. The 0
        // keeps a value already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        EnsureUiApplication();
        if (!library.load(kSynth + "/Ravlin.syn")) {
            return;
        }
        entry = library.function<TSynthEntry>(kSynthEntryName);
        main.create("bench", WS_POPUP, Rect::fromSize(0, 0, 100, 100), nullptr);
        record.sh_Size = kSynthHostRecordSize;
        record.sh_MainWindow = &main;
        // Uncompressed mono at 44,100 Hz and 16 bits: 2 bytes a frame, hence 88,200 bytes a
        // second.
        record.sh_Format = {1, 1, 44100, 88200, 2, 16};
        entry(kSynthMsgOpen, &record);
        // The pattern through a saved state with known notes.
        std::vector<uint8_t> state;
        record.sh_File = &state;
        record.sh_FileWrite = [](void* f, const void* d, int32_t n) {
            auto* s = static_cast<std::vector<uint8_t>*>(f);
            s->insert(s->end(), static_cast<const uint8_t*>(d), static_cast<const uint8_t*>(d) + n);
            return n;
        };
        entry(kSynthMsgSaveState, &record);
        // The plug-in's own saved state serves as the template, and only bytes 76 to 123 change.
        // The 48 leaves out the terminating zero of kNotes.
        std::memcpy(state.data() + 76, kNotes, 48);
        struct Reader {
            std::vector<uint8_t>* s;
            size_t at;
        } reader{&state, 0};
        record.sh_File = &reader;
        record.sh_FileRead = [](void* f, void* out, int32_t n) {
            auto* r = static_cast<Reader*>(f);
            // Clamped to what is left, so a read past the end returns a short count, and 0 once
            // all is consumed.
            const size_t k = std::min(r->s->size() - r->at, static_cast<size_t>(n));
            std::memcpy(out, r->s->data() + r->at, k);
            r->at += k;
            return static_cast<int32_t>(k);
        };
        record.sh_StateSize = static_cast<int32_t>(state.size());
        entry(kSynthMsgLoadState, &record);
        // The reader and the state are locals of this constructor, so the record must not keep
        // pointing at them.
        record.sh_File = nullptr;
        const char* names[3] = {"led1.bmp", "led2.bmp", "led3.bmp"};
        for (int i = 0; i < 3; ++i) {
            leds[i] = OpaqueCopy(LoadImageFile(kSynth + "/Ravlin/" + names[i]));
        }
        record.sh_Tempo = 120;
        record.sh_Area.va_Left = 0;
        record.sh_Area.va_Top = 0;
        record.sh_Area.va_Width = kWidth;
        record.sh_Area.va_Height = kHeight;
        record.sh_Area.va_Start = 0;
        // Sixteen steps over 1200 pixels make 75 pixels a step, the width DrawDirect works out for
        // itself.
        record.sh_Area.va_End = 16 * kStep;
        ready = entry != nullptr && !leds[0].isNull();
    }
};

// Built on the first call and shared by the benchmarks, so loading is not timed.
Host& TheHost() {
    static Host host;
    return host;
}

// The record keeps the canvas pointer after the call, so it is set anew for every draw.
void DrawThroughEntry(Host& h, Canvas& dc) {
    h.record.sh_DC = &dc;
    h.entry(kSynthMsgDrawPreview, &h.record);
}

void DrawDirect(Host& h, Canvas& dc) {
    const char* names = "c-c#d-d#e-f-f#g-g#a-a#b-";
    const double w = kWidth / 16.0, rh = (kHeight - 6) / 12.0;
    for (int k = 0; k < 16; ++k) {
        const char* n = kNotes + 3 * k;
        int index = 0;
        // Entry i takes characters 2i-2 and 2i-1, so "d#" gives 4. A rest matches nothing and
        // leaves 0.
        for (int i = 1; i <= 12; ++i) {
            if (n[0] == names[2 * i - 2] && n[1] == names[2 * i - 1]) {
                index = i;
            }
        }
        // The octave test also keeps the index into leds within 0 to 2.
        if (index == 0 || n[2] < '2' || n[2] > '4') {
            continue;
        }
        // Higher notes sit higher, 3.5 pixels apart. "d#3" at step 1 lands at x 75, y (12 - 4) *
        // 3.5 = 28, with leds[1]. Halves round to even by default, so "c-" at 38.5 goes to 38 and
        // its 9 rows end inside the 48.
        dc.stretchBlt(static_cast<int>(std::nearbyint(k * w)),
                      static_cast<int>(std::nearbyint((12 - index) * rh)),
                      static_cast<int>(std::nearbyint(w)), 9, h.leds[n[2] - '2'], 0, 0, 19, 9);
    }
}

void BM_PreviewThroughEntry(benchmark::State& state) {
    Host& h = TheHost();
    if (!h.ready) {
        state.SkipWithError("the plug-in or its pictures are missing");
        return;
    }
    Image ours = MakeImage(kWidth, kHeight), direct = MakeImage(kWidth, kHeight);
    Canvas dc(&ours), ref(&direct);
    DrawThroughEntry(h, dc);
    DrawDirect(h, ref);
    // This compares whole images, including pixels neither side paints, so both must start alike.
    // Equal pixels mean the two timings stand for the same picture.
    if (ours != direct) {
        state.SkipWithError("the preview's pixels differ from the direct stretch");
        return;
    }
    for (auto _ : state) {
        DrawThroughEntry(h, dc);
        benchmark::DoNotOptimize(ours.bits());
    }
}
BENCHMARK(BM_PreviewThroughEntry);

void BM_PreviewDirectCanvas(benchmark::State& state) {
    Host& h = TheHost();
    // The direct draw never calls the plug-in, but the leds are loaded only after the plug-in has
    // been.
    if (!h.ready) {
        state.SkipWithError("the plug-in or its pictures are missing");
        return;
    }
    Image image = MakeImage(kWidth, kHeight);
    Canvas dc(&image);
    for (auto _ : state) {
        DrawDirect(h, dc);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_PreviewDirectCanvas);

// A 6 x 6 square inside a one-pixel border that stays as MakeImage left it.
Image KnobMark() {
    Image mark = MakeImage(8, 8);
    for (int y = 1; y < 7; ++y) {
        for (int x = 1; x < 7; ++x) {
            mark.setPixel(x, y, PixelFromColorRef(Rgb(230, 236, 240)));
        }
    }
    return mark;
}

void BM_KnobAlphaPaint64(benchmark::State& state) {
    // Called for its side effect: the application must exist before a window is created. That
    // happens even when the plug-in fails to load, so ready is not tested.
    TheHost();
    ravlin::TSimpleKnob knob;
    Window parent;
    parent.create("knob", WS_POPUP, Rect::fromSize(0, 0, 64, 64), nullptr);
    knob.Create(&parent, Rect::fromSize(0, 0, 64, 64));
    Image back = MakeImage(64, 64);
    back.fill(PixelFromColorRef(Rgb(90, 100, 110)));
    knob.SetBackground(back);
    knob.SetMark(KnobMark());
    knob.Loading = true;
    knob.SetPosition(37);
    // Rendering once here also keeps any first-time work out of the timed loop.
    const Image& first = knob.Render();
    if (PixelAt(first, 0, 0) != Rgb(90, 100, 110)) {
        state.SkipWithError("the knob's background is not drawn");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(knob.Render().bits());
    }
}
BENCHMARK(BM_KnobAlphaPaint64);

// The baseline for the knob: the same size and background colour, copied with no mark or blending.
void BM_PlainCopy64(benchmark::State& state) {
    Image back = MakeImage(64, 64), buffer = MakeImage(64, 64);
    back.fill(PixelFromColorRef(Rgb(90, 100, 110)));
    Canvas dc(&buffer);
    for (auto _ : state) {
        dc.bitBlt(0, 0, 64, 64, back, 0, 0);
        benchmark::DoNotOptimize(buffer.bits());
    }
}
BENCHMARK(BM_PlainCopy64);

} // namespace
