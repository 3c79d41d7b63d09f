/*
 * Builds the set of effects from literal tables and tears it down again. Construction is what
 * enters an effect in the catalogue: most pointers returned by Make are dropped, and the objects
 * are found again through FirstEffect and FirstService. The order of the statements in
 * CreateVisualEffects is therefore the processing order, and moving a row changes the picture when
 * effects are combined. The strobes are also kept in an array, and the warp maps live apart from
 * the effects that point to them.
 */
#include "studio/engine/effects/effect_catalogue.h"

#include "platform/image/warp_maps.h"
#include "studio/engine/effects/filter_effects.h"
#include "studio/engine/effects/frame_services.h"
#include "studio/engine/effects/pixel_effects.h"
#include "studio/engine/effects/playback_effects.h"
#include "studio/engine/program/studio_strings.h"

#include <memory>
#include <new>

namespace studio {

CStrobeEffect* gStrobeEffects[4] = {};

namespace {

// Read once, at the end of CreateVisualEffects, so it has to be set before that call. While null,
// no preset sequence is made.
PresetSequenceFactory gSequenceFactory = nullptr;

// The maps of the warp effects, one object per effect, kept for the life of
// the program; their maps are rebuilt when a size or strength changes.
struct WarpMaps {
    // Members are initialised in the order of declaration, so the tables must stay above the sand
    // maps that are constructed from them.
    WarpNoiseTable tables[3];
    CNoiseWarp sand[3] = {CNoiseWarp(tables[0], WarpVariant::Studio),
                          CNoiseWarp(tables[1], WarpVariant::Studio),
                          CNoiseWarp(tables[2], WarpVariant::Studio)};
    CTwirlWarp twirl{WarpVariant::Studio};
    CBulgeWarp bulge{WarpVariant::Studio};
    CLensWarp lens{WarpVariant::Studio};
};

// Built on the first call and not destroyed before program exit, so the plain pointers held by the
// warp effects stay valid until the effects are deleted. A second creation uses the same maps
// again.
WarpMaps& Maps() {
    static WarpMaps maps;
    return maps;
}

std::string Text(int id) {
    return LoadResString(id);
}

// The listed numbers are the ones left out of the result: the set holds the others.
CEffectSet Except(std::initializer_list<int> kept) {
    const CEffectSet keep(kept);
    return keep.Complement();
}

// A failed allocation of the object itself gives null instead of an exception; the constructor's
// own allocations, such as strings, can still throw.
template <typename T, typename... A> T* Make(A&&... args) {
    return new (std::nothrow) T(std::forward<A>(args)...);
}

} // namespace

int CreateVisualEffects() {
    gSlotSettingsService = Make<CSlotSettingsService>();
    gIplFrameService = Make<CIplFrameService>();
    gVisualFlagsService = Make<CVisualFlagsService>();

    // Exclusion sets shared by several effects. A group set also holds its members' own numbers
    // (34 is in xk), whereas the mirror rows below leave their own number out.
    const CEffectSet x0{23}, xk{23, 34, 35, 36, 37};
    const CEffectSet xp{7, 8, 9, 23, 39, 40, 41, 42}, xd{23, 45, 46, 47};
    // Effect 23 excludes everything but these eight numbers, its own among them.
    const CEffectSet xr = Except({10, 11, 12, 13, 14, 23, 26, 28});
    const std::string geo = Text(59176), contour = Text(59178), mirror = Text(59184),
                      colour = Text(59191), play = Text(59200), echo = Text(59221),
                      general = Text(59226);

    Make<CDilateEffect>(CEffectSet{32}, Text(59175), geo, x0);
    Make<CErodeEffect>(CEffectSet{33}, Text(59177), geo, x0);
    const struct {
        int number, name, filter;
        bool contourSet;
    } filters[] = {{34, 59179, 4, true},
                   {35, 59180, 5, true},
                   {36, 59181, 3, true},
                   {37, 59182, 2, true},
                   {38, 59183, 6, false}};
    for (const auto& f : filters)
        Make<CFixedFilterEffect>(f.filter, CEffectSet{f.number}, Text(f.name), contour,
                                 f.contourSet ? xk : x0);
    const struct {
        int number, name;
        CEffectSet exclusion;
    } pixels[] = {{1, 59185, CEffectSet{2, 3, 23}},
                  {2, 59186, CEffectSet{1, 3, 23}},
                  {3, 59187, CEffectSet{1, 2, 23}},
                  {4, 59188, CEffectSet{5, 6, 23}},
                  {5, 59189, CEffectSet{4, 6, 23}},
                  {6, 59190, CEffectSet{4, 5, 23}},
                  {15, 59192, x0},
                  {16, 59193, x0},
                  {17, 59194, x0},
                  {18, 59195, x0},
                  {19, 59196, x0},
                  {20, 59197, x0},
                  {21, 59198, x0},
                  {22, 59199, x0}};
    // Numbers 1 to 6 go into the mirror group, 15 to 22 into the colour group.
    for (const auto& p : pixels)
        Make<CPixelEffect>(CEffectSet{p.number}, Text(p.name), p.number <= 6 ? mirror : colour,
                           p.exclusion);
    // The divisor falls as the number rises: i = 0 makes number 39 with divisor 4, a pulse every 8
    // units, and i = 3 makes number 42 with divisor 1, a pulse every unit.
    for (int i = 0; i < 4; ++i)
        gStrobeEffects[i] =
            Make<CStrobeEffect>(4 - i, CEffectSet{39 + i}, Text(59201 + i), play, xp);
    // Divisor 0 never pulses. This strobe is not put into gStrobeEffects, so StrobeForEffect(58)
    // returns null.
    Make<CStrobeEffect>(0, CEffectSet{58}, Text(59205), play, xp);
    for (int i = 0; i < 3; ++i)
        Make<CFlagEffect>(CEffectSet{7 + i}, Text(59206 + i), play, xp);
    WarpMaps& maps = Maps();
    const int sandStrength[3] = {2, 7, 15};
    for (int i = 0; i < 3; ++i)
        Make<CWarpEffect>(&maps.sand[i], sandStrength[i], CEffectSet{45 + i}, Text(59209 + i), geo,
                          xd);
    Make<CWarpEffect>(&maps.twirl, 14000, CEffectSet{49}, Text(59212), geo, x0);
    Make<CWarpEffect>(&maps.bulge, 5, CEffectSet{48}, Text(59213), geo, x0);
    Make<CWarpEffect>(&maps.lens, 1000, CEffectSet{50}, Text(59214), geo, x0);
    const struct {
        int number, name;
        const char* file;
    } palettes[] = {{51, 59215, "Rainbow.bmp"}, {52, 59216, "Chrom.bmp"},
                    {53, 59217, "Sonne.bmp"},   {54, 59218, "Graun.bmp"},
                    {56, 59219, "Nova.bmp"},    {57, 59220, "Quecksilber.bmp"}};
    for (const auto& p : palettes)
        Make<CPaletteEffect>(PalettePath(p.file), CEffectSet{p.number}, Text(p.name), colour, x0);
    Make<CEchoEffect>(CEffectSet{43}, Text(59222), echo, x0);
    // A row with name 0 has no string id and takes the literal text in the loop below. The ceiling
    // and decay of the shift 5 row have no effect, as that shift keeps no accumulator.
    const struct {
        int number, name;
        uint8_t shift;
        bool through;
        int16_t ceiling;
        int32_t decay;
        const char* file;
    } motions[] = {{44, 59223, 0, false, 800, 50, "Radar.bmp"},
                   {59, 59224, 1, true, 1000, 20, "Echo5.bmp"},
                   {60, 59225, 3, true, 800, 10, "Echo2.bmp"},
                   {61, 0, 5, true, 800, 10, "Echo4.bmp"}};
    for (const auto& m : motions)
        Make<CMotionEffect>(m.shift, m.through, m.ceiling, m.decay, PalettePath(m.file),
                            CEffectSet{m.number}, m.name ? Text(m.name) : "pures MotionDetect",
                            echo, x0);
    Make<CFlagEffect>(CEffectSet{23}, Text(59227), general, xr);
    if (gSequenceFactory)
        gSequenceFactory();
    return 1;
}

// Each loop deletes the head of a list until the list is empty, which relies on the destructors
// taking their objects off it.
int DestroyVisualEffects() {
    while (CFrameService* s = FirstService())
        delete s;
    gSlotSettingsService = nullptr;
    gIplFrameService = nullptr;
    gVisualFlagsService = nullptr;
    while (CVideoEffect* e = FirstEffect())
        delete e;
    // The strobes were deleted with the other effects, so these pointers would dangle if they were
    // kept.
    for (CStrobeEffect*& s : gStrobeEffects)
        s = nullptr;
    return 1;
}

CStrobeEffect* StrobeForEffect(int number) {
    return number >= 39 && number <= 42 ? gStrobeEffects[number - 39] : nullptr;
}

void SetPresetSequenceFactory(PresetSequenceFactory factory) {
    gSequenceFactory = factory;
}

} // namespace studio
