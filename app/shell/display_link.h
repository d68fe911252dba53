#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace orvane {

// The frame loop's heartbeat: calls `onTick` on the main thread at a fixed rate with the
// media-clock time of the tick. A precise timer stands in for the screen's refresh signal.
class DisplayLink : public QObject {
public:
    using Tick = std::function<void(double timestamp)>;
    static constexpr double kDefaultFps = 60;
    // The fastest tick: past it the timer's whole-millisecond interval cannot follow and the
    // tick only spins the main thread.
    static constexpr double kMostFps = 240;

    // Rates below 1 (and non-finite ones) run at the default rate, rates above the most at
    // the most.
    static double rate(double fps);

    DisplayLink(double fps, Tick onTick);
    ~DisplayLink() override;

    void start();
    void stop();
    // A paused link keeps its rate and calls nothing.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    bool running() const { return timer_.isActive(); }
    double fps() const { return fps_; }

private:
    double fps_;
    Tick onTick_;
    QTimer timer_;
    bool paused_ = false;
};

}  // namespace orvane
