#pragma once

#include <QObject>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/gauges.h"
#include "core/base/choice.h"
#include "platform/thermal/thermal_sensors.h"
#include "platform/defaults/user_defaults.h"

namespace orvane {

// The figures behind the performance heads-up display: its detail level and corner (both
// kept in the user defaults), the last report's reading, the frame-time and camera-rate
// histories, and the process's own CPU share and memory. Main thread only.
//
// Observers connect to the change signals; an assignment of an equal value signals nothing
// unless noted. `frameTimes` changes every display frame and has no signal: the graph
// redraws on its own timer.
class HUDData : public QObject {
    Q_OBJECT

public:
    enum class Level { off, minimal, compact, detailed };
    enum class Corner { topLeft, topRight, bottomLeft, bottomRight };
    // The computer's heat from its thermal sensors; `unknown` where none can be read.
    using ThermalState = orvane::ThermalState;

    struct Reading {
        Gauges gauges;
        // Filled by `update`: percent of one core, MiB, thermal state.
        double cpu = 0;
        double memoryMB = 0;
        ThermalState thermal = ThermalState::nominal;
        std::optional<std::int64_t> windowCap;
        bool paused = false;
        bool layers = false;
        bool layersLikeReal = true;
        std::optional<double> screenFps;

        bool operator==(const Reading&) const = default;
    };

    // What `update` measures about the process; tests hand in their own.
    struct Probes {
        std::function<double()> cpuSeconds;  // user + system CPU time of the process
        std::function<double()> uptime;      // monotonic seconds
        std::function<double()> memoryMB;    // physical footprint; 0 when unknown
        std::function<ThermalState()> thermal;  // the shared thermal watch's level

        static Probes system();
    };

    static constexpr std::size_t kMaxFrameTimes = 300;
    static constexpr std::size_t kMaxCameraRates = 30;

    // Reads "hudLevel" and "hudCorner" from the standard defaults.
    explicit HUDData(QObject* parent = nullptr);
    HUDData(std::shared_ptr<UserDefaults> defaults, Probes probes, QObject* parent = nullptr);

    Level level() const { return level_; }
    // Every assignment stores "hudLevel" while `persists` is on, also an equal one.
    void setLevel(Level level);
    Corner corner() const { return corner_; }
    // Every assignment stores "hudCorner", whatever `persists` says.
    void setCorner(Corner corner);
    Level lastShownLevel() const { return lastShownLevel_; }
    const Reading& reading() const { return reading_; }
    // Milliseconds between display frames, oldest first.
    const std::vector<double>& frameTimes() const { return frameTimes_; }
    // Camera rate of each recent report, oldest first.
    const std::vector<double>& cameraRates() const { return cameraRates_; }

    // Hides the HUD, remembering its level, or shows it again at that level.
    void toggle();
    void recordFrame(double milliseconds);
    // Completes the shell's reading with the CPU share, memory and thermal state, publishes
    // it, and appends its camera rate to the history (which always signals).
    void update(Reading reading);
    // Pausing zeroes the rates and window count and forgets the frame times.
    void showPaused(bool paused);

    // Runs that ask for default settings turn this off; then the level is not stored.
    static inline bool persists = true;

signals:
    void levelChanged();
    void cornerChanged();
    void readingChanged();
    void cameraRatesChanged();

private:
    double cpuShare();

    std::shared_ptr<UserDefaults> defaults_;
    Probes probes_;
    Level level_ = Level::off;
    Corner corner_ = Corner::topRight;
    Level lastShownLevel_ = Level::compact;
    Reading reading_;
    std::vector<double> frameTimes_;
    std::vector<double> cameraRates_;
    struct Usage {
        double cpu;
        double wall;
    };
    std::optional<Usage> lastUsage_;
};

template <>
struct Choice<HUDData::Level> {
    using L = HUDData::Level;
    static constexpr std::array<ChoiceCase<L>, 4> cases{
        {{L::off, "off"}, {L::minimal, "minimal"}, {L::compact, "compact"}, {L::detailed, "detailed"}}};
    static constexpr L fallback = L::off;
};

template <>
struct Choice<HUDData::Corner> {
    using C = HUDData::Corner;
    static constexpr std::array<ChoiceCase<C>, 4> cases{
        {{C::topLeft, "topLeft"}, {C::topRight, "topRight"}, {C::bottomLeft, "bottomLeft"}, {C::bottomRight, "bottomRight"}}};
    static constexpr C fallback = C::topRight;
};
std::string title(HUDData::Level l);
std::string title(HUDData::Corner c);

}  // namespace orvane
