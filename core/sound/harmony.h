#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Follows chord and key from a stream of twelve-bin chromas (pitch classes 0 = C … 11 = B).
class Harmony {
public:
    using Chroma = std::array<double, 12>;

    // The twelve note names in pitch-class order, with the musical sharp and flat signs.
    static const std::array<std::string_view, 12>& names();

    // One of the 24 major and minor triads.
    struct Chord {
        int root = 0;
        bool minor = false;

        // "A", "Am"; a root outside 0…11 is folded into it.
        std::string name() const;
        std::array<int, 3> notes() const;
        bool operator==(const Chord&) const = default;
    };

    struct Key {
        int tonic = 0;
        bool minor = false;

        // Tonic name and " мажор" or " минор" (the Russian text is also the translation key).
        std::string name() const;
        bool operator==(const Key&) const = default;
    };

    struct Settings {
        double chordMemory = 0.4;   // s, time constant of the chord chroma
        double keyMemory = 15.0;    // s, time constant of the key chroma
        double chordFit = 0.75;     // least cosine of the best chord
        double chordMargin = 0.03;  // least lead of the best chord over the second
        double keyHeard = 4.0;      // s of sounding harmony before a key is named
        bool operator==(const Settings&) const = default;
    };

    Harmony();
    explicit Harmony(Settings settings);

    // One chroma (twelve non-negative values), the seconds it stands for, and whether
    // harmonic sound is present.
    void feed(std::span<const double> chroma, double seconds, bool sounding);

    // Folds a magnitude spectrum (bin k at k × binWidth Hz) into twelve pitch-class energies.
    static Chroma chroma(std::span<const float> magnitudes, double binWidth);

    const Chroma& chroma() const { return chroma_; }
    const std::optional<Chord>& chord() const { return chord_; }
    double chordConfidence() const { return chordConfidence_; }
    const std::optional<Key>& key() const { return key_; }
    double keyConfidence() const { return keyConfidence_; }

    Settings settings;

private:
    Chroma chroma_{};
    std::optional<Chord> chord_;
    double chordConfidence_ = 0;
    std::optional<Key> key_;
    double keyConfidence_ = 0;
    Chroma longChroma_{};
    double heard_ = 0;
};

inline Harmony::Harmony() : Harmony(Settings{}) {}
inline Harmony::Harmony(Settings settings) : settings(settings) {}

}  // namespace orvane
