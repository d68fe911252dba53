#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/layers/layer_tree.h"
#include "app/stage/stage_window.h"
#include "app/stage/window_stage.h"
#include "core/base/geometry.h"

namespace orvane {

class Clock;
class MainQueue;

// Flies picture copies of the stage windows from their old frames to their new ones when the
// stage moves, over 0.6 s, staggered along the move, while the real windows already stand at
// their new frames held invisible; a move during a flight turns the copies where they are.
// Main thread only.
class StageFlight {
public:
    using Look = FlightLook;

    // What the flight uses of its surroundings; tests put fakes here.
    struct Services {
        // The screens, in the platform's order.
        std::function<std::vector<ScreenArea>()> screens;
        // Whether motion is to be reduced: the windows then jump.
        std::function<bool()> reduceMotion;
        MainQueue* mainQueue = nullptr;
        const Clock* clock = nullptr;

        // The Qt screens, the process's main queue and clock; motion is never reduced (the
        // shell hands in the desktop's wish, which lives above this area).
        static Services standard();
    };

    // The copies of one flying window, one tree per overlay, and its title-bar height.
    struct Copy {
        StageWindowRef window;
        std::vector<LayerRef> layers;
        double titleHeight = 0;
    };

    // One transparent, click-through panel per screen that holds the copies.
    struct Overlay {
        std::shared_ptr<LayerWidget> panel;
        Rect screenFrame;
    };

    static constexpr double kDuration = 0.6;
    static constexpr double kStagger = 0.12;
    static TimingCurve curve() { return {0.42, 0, 0.18, 1}; }
    static TimingCurve turn() { return {0.25, 0.1, 0.18, 1}; }

    StageFlight();
    explicit StageFlight(Services services);
    ~StageFlight();
    StageFlight(const StageFlight&) = delete;
    StageFlight& operator=(const StageFlight&) = delete;

    // Flies the windows of `flights` for a move of the stage from frame `from` to frame `to`;
    // `done` runs once, when this flight (not one it was turned into) lands.
    void fly(const std::vector<WindowStage::Flight>& flights, const Rect& from, const Rect& to,
             const std::shared_ptr<WindowStage>& stage, std::function<void()> done);
    // Ends any flight at once and runs the pending completion.
    void land();

    // How a window looks for its copy.
    static Look look(const StageWindow& window) { return window.flightLook(); }
    // A copy of a look at a size: an outer layer holding a clip layer with the picture and,
    // with a title-bar picture, the title bar on top.
    static LayerRef copy(const Look& look, Size size);

    const std::map<const StageWindow*, Copy>& copies() const { return copies_; }
    const std::vector<Overlay>& overlays() const { return overlays_; }
    int token() const { return token_; }

private:
    void makeOverlays();
    std::optional<Rect> visibleFrame(const Copy& copy) const;
    void place(const Copy& copy, const LayerRef& layer, const Rect& from, const Rect& to, double begin,
               const TimingCurve& timing) const;

    Services services_;
    std::vector<Overlay> overlays_;
    std::map<const StageWindow*, Copy> copies_;
    std::weak_ptr<WindowStage> stage_;
    std::function<void()> finished_;
    int token_ = 0;
    // Landing timers hold this weakly: a flight object that is gone does not land.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orvane
