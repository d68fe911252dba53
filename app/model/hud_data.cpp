/*
 * Measures the process's CPU time, resident memory and heat and keeps them, with the gauges handed
 * in by the caller, as the state a HUD draws. A report enters through update, which fills it in
 * from the probes, compares it with the last one and signals. recordFrame and update feed two
 * bounded histories. Level and corner are loaded in the constructor and written by their setters;
 * toggle goes through setLevel, so it stores and signals the same way.
 */
#include "app/model/hud_data.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <utility>

#include "app/model/thermal_watch.h"

namespace orvane {

namespace {

// Names under which the choices are stored: a renamed key would leave the user's earlier choice
// unread.
constexpr std::string_view kLevelKey = "hudLevel";
constexpr std::string_view kCornerKey = "hudCorner";


// User and kernel time of all threads together, so the share made from it can pass 100 when
// several cores are busy.
double processCpuSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6 +
           static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

double monotonicSeconds() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The resident set: the nearest Linux figure to the physical footprint.
double residentMegabytes() {
    // The first two fields of statm are total and resident size in pages: 25600 resident pages of
    // 4096 bytes give 100 MiB.
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    const long page = sysconf(_SC_PAGESIZE);
    if (read != 2 || page <= 0) return 0;
    return static_cast<double>(resident) * static_cast<double>(page) / 1048576.0;
}

}  // namespace

std::string title(HUDData::Level l) {
    switch (l) {
        case HUDData::Level::off:
            return "Выключены";
        case HUDData::Level::minimal:
            return "Минимум";
        case HUDData::Level::compact:
            return "Компактно";
        case HUDData::Level::detailed:
            return "Подробно";
    }
    return {};
}

std::string title(HUDData::Corner c) {
    switch (c) {
        case HUDData::Corner::topLeft:
            return "Слева сверху";
        case HUDData::Corner::topRight:
            return "Справа сверху";
        case HUDData::Corner::bottomLeft:
            return "Слева снизу";
        case HUDData::Corner::bottomRight:
            return "Справа снизу";
    }
    return {};
}

HUDData::Probes HUDData::Probes::system() {
    return {processCpuSeconds, monotonicSeconds, residentMegabytes, [] { return ThermalWatch::shared().state(); }};
}

HUDData::HUDData(QObject* parent) : HUDData(UserDefaults::standard(), Probes::system(), parent) {}

HUDData::HUDData(std::shared_ptr<UserDefaults> defaults, Probes probes, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)), probes_(std::move(probes)) {
    // The fields are set directly rather than through the setters, so loading neither writes back
    // nor signals. An absent key leaves the initial value.
    if (auto s = defaults_->getString(kLevelKey)) level_ = choiceOrFallback<Level>(*s);
    if (auto s = defaults_->getString(kCornerKey)) corner_ = choiceOrFallback<Corner>(*s);
}

void HUDData::setLevel(Level level) {
    const bool changed = level != level_;
    // The new value is in place before the signal, so a slot that reads level() sees it.
    level_ = level;
    if (persists) defaults_->set(kLevelKey, toString(level));
    if (changed) emit levelChanged();
}

void HUDData::setCorner(Corner corner) {
    const bool changed = corner != corner_;
    corner_ = corner;
    defaults_->set(kCornerKey, toString(corner));
    if (changed) emit cornerChanged();
}

void HUDData::toggle() {
    if (level_ != Level::off) {
        lastShownLevel_ = level_;
        setLevel(Level::off);
    } else {
        setLevel(lastShownLevel_);
    }
}

void HUDData::recordFrame(double milliseconds) {
    frameTimes_.push_back(milliseconds);
    if (frameTimes_.size() > kMaxFrameTimes)
        frameTimes_.erase(frameTimes_.begin(), frameTimes_.end() - kMaxFrameTimes);
}

// Each call measures the span since the previous one and moves the baseline, so an extra call
// would shorten the next span. CPU time going from 10.0 to 10.5 s while the clock goes from 100 to
// 102 s gives 25. The first call, or a clock that has not advanced, gives 0.
double HUDData::cpuShare() {
    const double cpu = probes_.cpuSeconds ? probes_.cpuSeconds() : 0;
    const double wall = probes_.uptime ? probes_.uptime() : 0;
    double share = 0;
    if (lastUsage_ && wall > lastUsage_->wall)
        share = (cpu - lastUsage_->cpu) / (wall - lastUsage_->wall) * 100;
    lastUsage_ = Usage{cpu, wall};
    return share;
}

void HUDData::update(Reading reading) {
    reading.cpu = cpuShare();
    reading.memoryMB = probes_.memoryMB ? probes_.memoryMB() : 0;
    reading.thermal = probes_.thermal ? probes_.thermal() : ThermalState::unknown;
    if (!(reading == reading_)) {
        reading_ = reading;
        emit readingChanged();
    }
    cameraRates_.push_back(reading.gauges.cameraFps);
    if (cameraRates_.size() > kMaxCameraRates) cameraRates_.erase(cameraRates_.begin());
    emit cameraRatesChanged();
}

void HUDData::showPaused(bool paused) {
    reading_.paused = paused;
    emit readingChanged();
    // Resuming ends here: the zeros left by a pause stay until the next update brings new gauges.
    if (!paused) return;
    reading_.gauges.displayFps = 0;
    reading_.gauges.cameraFps = 0;
    reading_.gauges.windows = 0;
    emit readingChanged();
    frameTimes_.clear();
}

}  // namespace orvane
