#pragma once

// The editor window that serves every open instance of the plug-in: four
// knobs, the two waveform buttons, the 16 x 14 LED step grid and the logo's
// menu. It edits the engine it is bound to (its own until an instance binds
// it) under that engine's settings lock, and tells the host when the
// pattern changed.

#include <memory>
#include <random>
#include <string>

#include "platform/ui/menus/popup_menu.h"
#include "platform/ui/windows/window.h"
#include "synth/controls/image_button.h"
#include "synth/controls/knobs.h"
#include "synth/editor/pattern_edit.h"
#include "synth/editor/skin.h"
#include "synth/host_record.h"
#include "synth/synth_engine.h"

namespace ravlin {

inline constexpr int kFormWidth = 726;
inline constexpr int kFormHeight = 311;
inline constexpr char kFormCaption[] = "RavlinSynth";
inline constexpr uintptr_t kAnimationTimer = 1;
inline constexpr uint32_t kAnimationMs = 20;

// Menu commands of the logo's menu.
enum : int {
    kCmdRandom = 1,
    kCmdClear = 2,
    kCmdLoadPattern = 3,
    kCmdSavePattern = 4,
    kCmdAbout = 5,
};

inline constexpr char kPatternFilter[] = "Ravlin Synth Patterns|*.pat";
inline constexpr char kNoValidPattern[] = "No valid Pattern-File";

class GridSurface;

class TFormRavlinSynth : public platform::Window {
public:
    // Creates the hidden window, owned by the host's main window (centred
    // on the screen), with the pictures of the skin folder.
    static std::unique_ptr<TFormRavlinSynth>
    Make(platform::Window* owner, TSynthHostCallback callback, const std::string& skinFolder);
    ~TFormRavlinSynth() override;

    // The engine the controls edit; null binds the form's own.
    void Bind(TSynthEngine* engine);
    TSynthEngine* Bound() const { return bound_; }
    TSynthEngine& OwnEngine() { return own_; }
    // An instance that goes: when its engine is bound, the form's own
    // engine is bound instead; when its record is the shown one, none is.
    void Forget(TSynthEngine* engine, TSynthHostRecord* record);
    void SetCurrentRecord(TSynthHostRecord* record) { record_ = record; }
    TSynthHostRecord* CurrentRecord() const { return record_; }
    void SetCallback(TSynthHostCallback callback) { callback_ = callback; }

    // The knobs and buttons from the engine, without writing back.
    void LoadFromEngine(const TSynthEngine& engine);
    // The knobs' values into the bound engine: resonance, cutoff, tune,
    // decay.
    void ApplyKnobs();
    void ShowEditor();
    void HideEditor();

    void RedrawGrid();
    // A preset unlike the last into the bound engine; notifies the host
    // when asked to and the window shows.
    void Random(bool notify = true);
    void Clear();
    void LoadPattern();
    void SavePattern();
    void About();
    // A pattern file by name, as Load Pattern takes the one the dialog gives.
    void LoadPatternFile(const std::string& path);

    // The bars of the engine's pattern into a canvas (message 11).
    void DrawPreview(platform::Canvas& dc, const TSynthViewArea& area, const TSynthEngine& engine,
                     int32_t stepSamples) const;

    // Mouse editing of the grid, in grid surface coordinates.
    void GridPress(uint32_t keys, bool doubleClick, platform::Point at);
    void GridMove(uint32_t keys, platform::Point at);
    void GridRelease();

    // The components, for the host's drawing tests and the harness.
    TSimpleKnob& KnobCutoff() { return cutoff_; }
    TSimpleKnob& KnobReso() { return reso_; }
    TSimpleKnob& KnobDecay() { return decay_; }
    TSimpleKnob& KnobTune() { return tune_; }
    TImageButton& PowerButton() { return power_; }
    TImageButton& SawButton() { return saw_; }
    TImageButton& SquareButton() { return square_; }
    TImageButton& LogoButton() { return logo_; }
    platform::Window& GridWindow();
    const platform::Image& GridImage() const { return grid_; }
    const SynthSkin& Skin() const { return skin_; }
    bool Animating() const { return animating_; }
    int AnimationTick() const { return tick_; }
    int LastPreset() const { return lastPreset_; }
    // Replaces the generator that picks presets (tests).
    void SeedRandom(uint32_t seed) { random_.seed(seed); }

    platform::LResult onMessage(uint32_t msg, platform::WParam wparam,
                                platform::LParam lparam) override;
    bool preTranslateMessage(uint32_t msg, platform::WParam wparam,
                             platform::LParam lparam) override;
    // Every item of the logo's menu works whenever the menu shows.
    bool onUpdateCommandUI(int id, platform::CmdUI& ui) override;

private:
    TFormRavlinSynth() = default;
    bool Build(platform::Window* owner, const std::string& skinFolder);
    void SelectWave(bool squareWave);
    // The waveform buttons' pictures for a choice, without the engine.
    void ShowWave(bool squareWave);
    // The pattern file dialog; true with the accepted file.
    bool PatternDialog(bool open, std::string& path);
    void OnCutoff();
    void OnReso();
    void OnDecay();
    void OnTune();
    void StartAnimation();
    void AnimationStep();
    void DrawCell(int column, int row, const platform::Image& led);
    void RestoreCell(int column, int row);
    void Notify();
    void NotifyWhenVisible();
    template <typename F> void Edit(F f);
    void ShowMenu();

    SynthSkin skin_;
    platform::Image grid_;
    TSynthEngine own_;
    TSynthEngine* bound_ = &own_;
    TSynthHostRecord* record_ = nullptr;
    TSynthHostCallback callback_ = nullptr;
    GridEditor editor_;
    std::unique_ptr<GridSurface> surface_;
    TSimpleKnob cutoff_, reso_, decay_, tune_;
    TImageButton power_, saw_, square_, logo_;
    platform::PopupMenu menu_;
    std::mt19937 random_;
    int lastPreset_ = 0;
    bool firstActivation_ = true;
    bool animating_ = false;
    int tick_ = 0;
    bool dragging_ = false;
    platform::Point dragPoint_;
    platform::Rect dragWindow_;
};

// The About box: its picture, the version line, a description, a credit
// line and a Close button.
inline constexpr char kAboutCaption[] = "About...";
inline constexpr char kAboutVersion[] = "Ravlin Synth Version 1.0";
inline constexpr int kAboutWidth = 326;
inline constexpr int kAboutHeight = 206;

} // namespace ravlin
