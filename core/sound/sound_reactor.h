#pragma once

#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/sound/beat_clock.h"
#include "core/sound/clap_detector.h"
#include "core/sound/harmony.h"
#include "core/sound/instrument.h"
#include "core/sound/singing_detector.h"
#include "core/sound/sound_bands.h"
#include "core/sound/tempo_finder.h"

namespace orvane {

// Turns the stream of analysed sound blocks into a musical reading: levels and gate, onsets,
// bands and zones, tempo and beat, claps, pitch, singing, chord and key, instruments and
// roles. A plain value; its owner serialises every call. Time is only the sum of the block
// lengths fed.
class SoundReactor {
public:
    using Band = SoundBand;
    using Zone = SoundZone;

    static const std::array<double, kSpectrumBandCount + 1>& spectrumEdges() {
        return ::orvane::spectrumEdges();
    }

    // One analysed hop of sound as the analyzer hands it over. Levels are dB relative to full
    // scale; a default block is silence of no length.
    struct Block {
        double decibels = -120;
        double bass = -120;
        double voice = -120;
        double high = -120;
        double flux = 0;      // mean positive rise of log magnitude since the previous hop
        double seconds = 0;   // hop length
        double centroid = 0;  // Hz, 0 = none
        double flatness = 0;  // 0 tonal … 1 noise
        double pitch = 0;     // Hz, 0 = none
        double clarity = 0;
        double custom = -120;
        std::map<Band, double> bandFlux;      // a missing band counts as 0
        std::vector<double> spectrum;         // dB per spectrum band; empty skips every spectrum step
        std::vector<double> spectrumCentres;  // Hz as measured; may be empty
        std::vector<double> chroma;           // 12 values, or empty on hops without one

        // A stretch without sound, fed to catch up over gaps.
        static Block silence(double seconds);
        bool operator==(const Block&) const = default;
    };

    // Every tuning value of the reactor; dB relative to full scale, times in seconds.
    struct Settings {
        double gate = 10;
        double range = 24;
        double peakDecay = 1.5;
        double loudestFloor = -45;
        double quietestFloor = -75;
        double attack = 0.012;
        double release = 0.35;
        double hold = 0.3;
        double onsetDeviations = 2.2;
        double onsetGap = 0.09;
        double trendScale = 18;
        double sharpnessDecay = 0.3;
        double darkest = 250;
        double brightest = 6000;
        double pitchClarity = 0.85;
        double instrumentRelease = 0.4;
        // 1 or less: level-onset analysis; 2 or more: spectrum analysis.
        int version = 1;
        double absoluteGate = -56;
        double spectrumDeviations = 2.6;
        double spectrumRise = 5;
        int spectrumBands = 3;
        double spectrumSum = 6;
        double bandSum = 0.75;
        double zoneBands = 6;
        double beatTempo = 0.2;
        double clapSensitivity = 0.5;
        double accentMemory = 3;
        double accentRange = 9;
        double waveSeconds = 1.5;
        double waveScale = 5;
        double singingHeld = 0.25;
        double voiceHeard = 0.2;
        FrequencyRange customRange{2000, 5000};
        RoleMap roleMap;
        double rolePresence = 0.3;

        bool operator==(const Settings&) const = default;
    };

    // The reading. Counted fields (onsets, onsetStrength, bandOnsets, bandStrength,
    // zoneOnsets, zoneStrength, beatTicks, chordChanges, claps, every role's hit) grow until
    // `take()`; the rest hold the latest value.
    struct State {
        double level = 0;
        bool open = false;
        int onsets = 0;
        double onsetStrength = 0;
        double trend = 0;
        double bass = 0;
        double voice = 0;
        double high = 0;
        double custom = 0;
        std::map<Band, int> bandOnsets;
        std::map<Band, double> bandStrength;
        double floor = -120;
        double decibels = -120;
        double gate = -120;
        double peak = -120;
        double flux = 0;
        double fluxThreshold = 0;
        double sharpness = 0;
        double brightness = 0;
        double centroid = 0;
        double noisiness = 0;
        double pitch = 0;
        double clarity = 0;
        std::map<Instrument, double> instruments;
        std::map<InstrumentRole, RoleLevel> roles;
        double tempo = 0;
        double tempoConfidence = 0;
        double accent = 0;
        std::map<Band, double> bandAccent;
        double wave = 0;
        double voiced = 0;
        double singing = 0;
        std::map<Zone, double> zones;
        std::map<Zone, int> zoneOnsets;
        std::map<Zone, double> zoneStrength;
        Harmony::Chroma chroma{};
        std::optional<Harmony::Chord> chord;
        double chordConfidence = 0;
        int chordChanges = 0;
        int claps = 0;
        std::optional<Harmony::Key> key;
        double keyConfidence = 0;
        double beatPhase = 0;
        int beatTicks = 0;
        double beatLock = 0;

        bool operator==(const State&) const = default;
    };

    // Follows one level in dB: learns the noise floor, keeps a falling peak above it, and
    // gives a smoothed level 0 (at or below the gate) … 1 (at the peak).
    struct Follower {
        std::optional<double> floor;
        double peak = -120;
        double level = 0;

        // Returns the block's raw position (x − gate) / (peak − gate), unlimited; −1 for a
        // block below −90 dB before any floor is known.
        double feed(double decibels, double seconds, const Settings& settings);
        bool operator==(const Follower&) const = default;
    };

    // Watches a positive value for rises above its running mean plus a multiple of its
    // running deviation.
    struct OnsetDetector {
        double mean = 0;
        double deviation = 0;
        double last = -std::numeric_limits<double>::infinity();

        struct Outcome {
            double threshold = 0;
            std::optional<double> strength;  // 0.2…1, only when an onset fired
            bool operator==(const Outcome&) const = default;
        };
        // Learns whether or not it is armed.
        Outcome feed(double value, double time, double seconds, bool armed, const Settings& settings);
        bool operator==(const OnsetDetector&) const = default;
    };

    // Per spectrum band, how far the band rose above its recent maximum beyond an adaptive
    // threshold.
    struct SpectrumOnsets {
        std::vector<std::vector<double>> recent;  // the last three spectra, oldest first
        std::vector<double> mean;
        std::vector<double> deviation;

        // One excess (≥ 0) per spectrum band.
        std::vector<double> feed(std::span<const double> spectrum, double seconds, const Settings& settings);
        // The same into `excess`, reusing its storage.
        void feed(std::span<const double> spectrum, double seconds, const Settings& settings,
                  std::vector<double>& excess);
        bool operator==(const SpectrumOnsets&) const = default;
    };

    // How far a fast level stands above a slow one: the punch of the sound.
    struct Accent {
        std::optional<double> fast;
        std::optional<double> slow;
        double value = 0;

        void feed(double decibels, double floor, double seconds, const Settings& settings);
        bool operator==(const Accent&) const = default;
    };

    // Slope of the smoothed level over the last `waveSeconds`.
    struct Wave {
        struct Point {
            double time = 0;
            double decibels = 0;
            bool operator==(const Point&) const = default;
        };
        std::optional<double> smooth;
        std::vector<Point> points;
        double nextPoint = 0;
        double slope = 0;  // dB per second

        void feed(double decibels, double floor, double time, double seconds, const Settings& settings);
        bool operator==(const Wave&) const = default;
    };

    // Indices of the spectrum bands whose centre lies in the range, rising; a band without a
    // measured centre uses the geometric mean of its edges.
    static std::vector<int> spectrumBands(FrequencyRange range, std::span<const double> centres);
    // Power sum in dB of each zone's bands within the spectrum; −120 for a zone with none.
    static std::map<Zone, double> zoneLevels(std::span<const double> spectrum,
                                             std::span<const double> centres);

    SoundReactor();
    explicit SoundReactor(Settings settings);

    void feed(const Block& block);
    // The reading; clears what was counted since the last take.
    State take();

    // Classifier confidences (label identifier → 0…1) as instrument presence.
    void classify(const std::map<std::string, double>& confidences);
    // A role's level and hit reported from outside (stems); the role stays under outside
    // control until `forgetRoles()`.
    void hear(InstrumentRole role, double level, bool hit);
    void forgetRoles();

    const State& state() const { return state_; }

    // A new value acts from the next block.
    Settings settings;

private:
    // Per-block memory of spectrum indices, rebuilt only when the centres or the custom
    // range change.
    struct BandIndices {
        std::vector<double> centres;
        FrequencyRange custom{-1, -1};
        bool valid = false;
        std::array<std::vector<int>, 4> bands;
        std::array<std::vector<int>, 7> zones;
        std::vector<int> low;
    };

    const BandIndices& indicesFor(std::span<const double> centres);
    std::optional<double> spectrumHit(const Block& block, double seconds, bool armed,
                                      const std::array<double, 4>& bandAbove,
                                      const std::array<double, 7>& zoneAbove);
    void fallInstruments(double seconds);
    void updateRoles(const std::array<int, 4>& bandOnsetsBefore);

    State state_;
    Follower loudness_;
    std::array<Follower, 4> bandFollowers_;  // bass, voice, high, custom
    double time_ = 0;
    double lastLoud_ = -std::numeric_limits<double>::infinity();
    OnsetDetector onsets_;
    std::array<OnsetDetector, 4> bandDetectors_;
    std::optional<double> slowDecibels_;
    double slope_ = 0;
    TempoTracker tempoTracker_;
    std::map<Instrument, double> instrumentTargets_;
    SpectrumOnsets spectrumOnsets_;
    Accent accent_;
    std::array<Accent, 4> bandAccents_;
    Wave wave_;
    SingingDetector singingDetector_;
    double heardSinging_ = 0;
    double lastSpectrumOnset_ = -std::numeric_limits<double>::infinity();
    std::array<double, 4> lastBandOnset_;
    double lastPitch_ = -std::numeric_limits<double>::infinity();
    std::array<Follower, 7> zoneFollowers_;
    std::array<double, 7> lastZoneOnset_;
    Harmony harmony_;
    BeatClock beatClock_;
    double bassExcess_ = 0;
    std::vector<double> recentLow_;
    TempoFinder tempoFinder_;
    std::vector<double> previousSpectrum_;
    double lastChroma_ = -std::numeric_limits<double>::infinity();
    std::optional<Harmony::Chord> lastChord_;
    ClapDetector clapDetector_;
    double clapSensitivity_ = 0.5;
    std::set<InstrumentRole> toldRoles_;
    BandIndices indices_;
    std::vector<double> powers_;  // this block's spectrum as powers
    std::vector<double> excess_;  // this block's spectrum onsets
};

inline SoundReactor::SoundReactor() : SoundReactor(Settings{}) {}

}  // namespace orvane
