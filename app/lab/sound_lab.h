#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/sound_lab.h"
#include "app/sources/frame.h"
#include "app/sources/motion_pipeline.h"
#include "app/stage/stage_window.h"
#include "core/base/geometry.h"
#include "core/sound/sound_reactor.h"

namespace orvane {

// The lab mode: a row of eleven small titled windows along the top of the stage screen, one
// per sound measure, each showing the whole live picture, sized by the measure's value and
// titled with its reading. The scene (whether stage windows are born too, and from what) is
// the model's `SoundLab::Scene`; the mannequin of the dummy scene is made here. Coordinates
// are screen points, origin bottom-left, y up. Main thread only.
class SoundLabMode {
public:
    using Scene = SoundLab::Scene;
    using State = SoundReactor::State;

    // One measure: its name, the value that sizes its window (clamped to 0…1 where used), the
    // window's title, and optionally the height in its cell (0 bottom … 1 top, clamped).
    struct Measure {
        std::string title;
        std::function<double(const State&)> value;
        std::function<std::string(const State&)> label;
        std::function<std::optional<double>(const State&)> height;
    };

    // The eleven measures in window order: loudness, bass, voice, highs, hits, brightness,
    // singing, noisiness, beat, chord, pitch.
    static const std::vector<Measure>& measures();

    // One row of `count` cells along the top of `screen` with 12-point margins at both ends.
    static std::vector<Rect> layOut(const Rect& screen, std::size_t count);
    // The 4:3 content rectangle of a window in `cell`: at least 48 points wide (unless the cell
    // is smaller), the widest box that fits at value 1, centred, or at `height` of the cell.
    static Rect contentRect(const Rect& cell, double value, std::optional<double> height);

    // One number drawn uniformly between `lo` and `hi`.
    using Uniform = std::function<double(double lo, double hi)>;
    // A hidden real stage window.
    using MakeWindow = std::function<StageWindowRef()>;

    // Real stage windows on `visibleFrame`, made when first shown; the mannequin from the
    // system's generator.
    explicit SoundLabMode(const Rect& visibleFrame);
    SoundLabMode(const Rect& visibleFrame, const MakeWindow& makeWindow, Uniform uniform);
    SoundLabMode(const SoundLabMode&) = delete;
    SoundLabMode& operator=(const SoundLabMode&) = delete;

    // The cells for the current screen and window count.
    void layOut();
    // The stage moved: lays out on the new screen's visible frame.
    void setScreen(const Rect& visibleFrame);
    // Puts the windows on screen with title bar and shadow, once; frames and titles follow at
    // the next `update`.
    void show();
    // Takes the windows off the screen; they keep their frames, titles and picture.
    void hide();
    // Sizes, places and titles every window from the reading; nothing while hidden.
    void update(const State& state);
    // The frame's picture in every window, shared; nothing while hidden or without a picture.
    void display(const Frame& frame);
    // The mannequin in unit picture coordinates (origin top-left): eight motion boxes drawn
    // anew on every call, one face, two eyes and a mouth.
    MotionPipeline::Result dummy();

    const std::vector<StageWindowRef>& windows() const { return windows_; }
    const std::vector<Rect>& cells() const { return cells_; }
    const Rect& screen() const { return screen_; }
    bool isShown() const { return isShown_; }

private:
    MakeWindow makeWindow_;
    std::vector<StageWindowRef> windows_;
    std::vector<Rect> cells_;
    Rect screen_;
    bool isShown_ = false;
    Uniform uniform_;
};

}  // namespace orvane
