#pragma once

#include <unordered_map>
#include <utility>
#include <vector>

#include "app/stage/stage_window.h"

namespace orvane {

class Clock;

// Holds back the showing, the opacity changes and the closing of layer windows by delays
// that grow with the number of windows on stage, as real windows lag under load. Works on
// any stage window. Main thread only.
class LayerLag final : public StageLag {
public:
    // The delays of a call, in seconds, for `windows` windows and lag scale `scale`.
    struct Delays {
        double show = 0;
        double leave = 0;
        double opacity = 0;
        double spacing = 0;
        bool operator==(const Delays&) const = default;
    };
    static Delays delays(double scale, int windows);

    // The process's lag scale (ORVANE_LAG_SCALE) and media clock.
    LayerLag();
    // `clock` must outlive the lag.
    LayerLag(const Clock& clock, double scale);

    void show(const StageWindowRef& window, int windows) override;
    void leave(const StageWindowRef& window, int windows) override;
    void ask(const StageWindowRef& window, double alpha) override;
    void play(const std::vector<StageWindowRef>& shown, int windows, const Close& close) override;
    void flush(const std::vector<StageWindowRef>& shown, const Close& close) override;
    int leavingCount() const override { return static_cast<int>(leaving_.size()); }
    bool pending() const override { return !showDue_.empty() || !leaving_.empty(); }

    // Opacity requests still waiting for a window.
    std::size_t askedCount(const StageWindow* window) const;
    bool showPending(const StageWindow* window) const;

private:
    struct Request {
        double time;
        double alpha;
    };
    struct Due {
        StageWindowRef window;
        double at;
    };

    void applyOpacity(StageWindow& window, double now, double delay, double spacing);
    void forget(const StageWindow* window);
    const Due* showDueOf(const StageWindow* window) const;

    const Clock& clock_;
    double scale_;
    std::unordered_map<const StageWindow*, std::vector<Request>> asked_;
    std::unordered_map<const StageWindow*, double> shownAt_;
    std::vector<Due> showDue_;  // at most one per window
    std::vector<Due> leaving_;
};

}  // namespace orvane
