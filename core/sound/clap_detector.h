#pragma once

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace orvane {

// Counts hand claps in a stream of analysed blocks: a sudden, loud, broadband burst whose
// rise lies mostly above 700 Hz, noisy rather than tonal, that dies away quickly.
class ClapDetector {
public:
    struct Settings {
        double attack = 14;       // dB over the loudest of the three blocks before
        double aboveRoom = 18;    // dB over the room floor
        double highShare = 0.6;   // least share of the power rise in 700 Hz ... 10 kHz
        double lowShare = 0.2;    // largest share of the power rise below 300 Hz
        double spread = 0.5;      // least share of high bins that rose by 6 dB or more
        double decay = 12;        // dB the level must fall from the peak to end the burst
        double decayTime = 0.15;  // seconds within which the burst must end
        int body = 3;             // least blocks a burst lasts, unless it is very loud
        double loud = 50;         // dB over the room at which a short burst still counts
        double flatness = 0.12;   // least spectral flatness at the peak
        double gap = 0.3;         // least seconds between a clap and a new burst

        Settings() = default;
        // From one sensitivity 0...1 (0.5 gives the defaults; higher lowers every
        // threshold). Values outside are limited; NaN acts as 1.
        explicit Settings(double sensitivity);
        bool operator==(const Settings&) const = default;
    };

    ClapDetector();
    explicit ClapDetector(Settings settings) : settings(settings) {}

    // One block: its level (dB), spectrum (dB per bin), the bins' centre frequencies (Hz),
    // its spectral flatness (0 tonal ... 1 noise) and its length in seconds.
    void feed(double decibels, std::span<const double> spectrum, std::span<const double> centres,
              double flatness, double seconds);
    // The claps counted since the last take; resets the count.
    int take();

    int claps() const { return claps_; }
    // Detector time at which the last counted clap's burst began.
    double lastClap() const { return lastClap_; }

    Settings settings;

private:
    struct Burst {
        double time = 0;
        double peak = 0;
        double base = 0;
        double room = 0;
        int blocks = 0;
        double flatness = 0;
        std::vector<double> before;
        bool shaped = false;
    };

    bool isBurst(std::span<const double> spectrum, std::span<const double> before,
                 std::span<const double> centres) const;

    int claps_ = 0;
    double lastClap_ = -std::numeric_limits<double>::infinity();
    double time_ = 0;
    std::optional<double> floor_;
    // The last three blocks, oldest first; kept as rings to avoid allocating per block.
    std::array<double, 3> recentLevels_{};
    std::array<std::vector<double>, 3> recentSpectra_;
    int recentCount_ = 0;
    int recentNext_ = 0;
    Burst pending_;
    bool hasPending_ = false;
};

}  // namespace orvane
