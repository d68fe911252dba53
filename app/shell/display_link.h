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

    // `fps` as the options checked it (1 to `Options::kMostFps`).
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
