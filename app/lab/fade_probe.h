#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/model/window_kind.h"
#include "app/stage/emulated_desk.h"
#include "app/stage/layer_lag.h"
#include "app/stage/layer_timing.h"
#include "app/stage/stage_window.h"
#include "core/base/geometry.h"
#include "platform/capture/screen_capture.h"
#include "platform/clock/clock.h"

namespace orvane {

// The screen side of the fade probe: grabs of the area around the probe window, each reduced
// at once to the rows of "frames.csv". Rows and the window frame are shared with the capture's
// queue under a lock.
class ProbeCapture {
public:
    static constexpr const char* kHeader =
        "t,status,pic_r,pic_g,pic_b,bar_r,bar_g,bar_b,shadow_r,shadow_g,shadow_b,ground_r,ground_g,ground_b";

    // `region` and `windowFrame` in screen points; `pixels` is `region` on the X screen.
    ProbeCapture(std::string url, const Rect& region, double scale, const CaptureArea& pixels,
                 std::unique_ptr<ScreenCapture> stream);
    ~ProbeCapture();

    // The reason when the grabs cannot start.
    std::optional<std::string> start();
    // Stops the grabs and writes the rows; the reason when the file cannot be written.
    std::optional<std::string> stop();

    void setWindowFrame(const Rect& frame);
    // One grab; on the capture's queue.
    void output(const CaptureFrame& frame);
    std::vector<std::string> rows() const;

    // The row of a complete frame: the mean red, green and blue of the picture, title bar,
    // shadow and backdrop samples.
    static std::string completeRow(const CaptureFrame& frame, const Rect& windowFrame, const Rect& region,
                                   double scale);

private:
    std::string url_;
    Rect region_;
    double scale_;
    CaptureArea pixels_;
    mutable std::mutex lock_;
    std::vector<std::string> rows_;
    std::unique_ptr<ScreenCapture> stream_;
    bool running_ = false;
    Rect windowFrame_;
};

// The developer run behind --fade-probe: one probe window on a grey backdrop is faded out
// again and again while the screen around it is grabbed; "events.csv" tells what was asked
// when, "frames.csv" what the screen showed. Ends the process when all fades are measured.
// Main thread only.
class FadeProbe {
public:
    enum class Phase { starting, shown, fading, gone };
    // One number drawn uniformly between `lo` and `hi` (lo ≤ hi).
    using Uniform = std::function<double(double lo, double hi)>;

    static constexpr const char* kEventsHeader = "t,cycle,fade,event,alpha";

    // What the probe needs from the rest of the application.
    struct Services {
        std::function<StageWindowRef()> makeWindow;
        std::function<std::unique_ptr<ScreenCapture>()> capture;
        // Screen points to Qt's global coordinates.
        std::function<Rect(const Rect&)> toQt;
        const Clock* clock = nullptr;
        Uniform uniform;
        // Ends the process with the status.
        std::function<void(int status)> finish;
        // Show the grey backdrop panel; tick from a timer at the screen's refresh.
        bool backdrop = true;
        bool link = true;
        int cycles = 10;
        double hold = 0.5;
        double rest = 0.5;
        // ORVANE_PROBE_LOAD and ORVANE_PROBE_FADES as given.
        std::optional<std::string> load;
        std::optional<std::string> fades;

        static Services current(WindowKind kind);
    };

    static void run(const DeskScreen& screen, const std::string& folder, WindowKind kind, LayerTiming timing);
    static FadeProbe* running();

    FadeProbe(const DeskScreen& screen, std::string folder, WindowKind kind, LayerTiming timing,
              Services services);
    ~FadeProbe();
    FadeProbe(const FadeProbe&) = delete;
    FadeProbe& operator=(const FadeProbe&) = delete;

    void start();
    // One step of the cycle, at every refresh.
    void tick();

    // The fade durations of ORVANE_PROBE_FADES: positive finite numbers between commas; 0.1
    // and 0.4 when none is given or none is usable.
    static std::vector<double> fadesFrom(const std::optional<std::string>& text);
    // The load window count of ORVANE_PROBE_LOAD: a whole number, 0 when absent, unreadable
    // or negative.
    static int loadFrom(const std::optional<std::string>& text);
    // The probe window's content rectangle on a screen.
    static Rect probeRect(const Rect& screen);
    // A load window's frame drawn on a screen, the draws' ranges closed up on small screens.
    static Rect loadFrame(const Rect& screen, const Uniform& uniform);

    Phase phase() const { return phase_; }
    const std::vector<std::string>& events() const { return events_; }
    const std::vector<double>& fades() const { return fades_; }
    const std::vector<StageWindowRef>& load() const { return load_; }
    const StageWindowRef& probe() const { return probe_; }
    bool hasLag() const { return lag_ != nullptr; }
    ProbeCapture& capture() { return *capture_; }

private:
    void begin();
    void note(const char* event, double alpha);
    void finish();
    void fail(const std::string& line);
    double now() const { return services_.clock->mediaTime(); }
    StageWindowRef makeWindow();

    std::unique_ptr<LayerLag> lag_;
    DeskScreen screen_;
    std::string folder_;
    WindowKind kind_;
    Services services_;
    std::unique_ptr<QWidget> backdrop_;
    StageWindowRef probe_;
    std::vector<StageWindowRef> load_;
    std::unique_ptr<QTimer> link_;
    std::unique_ptr<ProbeCapture> capture_;
    std::vector<std::string> events_;
    std::vector<double> fades_;
    Rect rect_;
    Phase phase_ = Phase::starting;
    double phaseStart_ = 0;
    int cycle_ = 0;
    std::size_t fadeIndex_ = 0;
    double lastAsked_ = 1;
    std::optional<std::string> folderError_;
    bool finished_ = false;
};

}  // namespace orvane
