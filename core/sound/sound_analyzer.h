#pragma once

#include <array>
#include <span>
#include <vector>

#include "core/sound/fft.h"
#include "core/sound/sound_bands.h"
#include "core/sound/sound_reactor.h"

namespace orvane {

// The spectral front end of the live sound path: cuts mono samples of any chunk length into
// 512-sample hops and measures each hop over the newest 1024 samples as one
// `SoundReactor::Block`; every eighth hop also carries a chroma over the newest 8192 samples.
// Keeps no clock: a hop lasts 512 / sample rate seconds. Not thread-safe; the owner
// serialises calls.
class SoundAnalyzer {
public:
    static constexpr int kHop = 512;
    static constexpr int kWindow = 1024;
    static constexpr int kLongWindow = 8192;
    static constexpr int kChromaHops = 8;

    SoundAnalyzer();

    // One block per hop this run completes, in order. The rate must be positive.
    std::vector<SoundReactor::Block> feed(std::span<const float> samples, double sampleRate);

    // Spectrum levels in dB of the last hop.
    const std::array<double, kSpectrumBandCount>& bands() const { return bands_; }
    // Samples of the current hop received so far.
    int waiting() const { return waiting_; }

    FrequencyRange customRange{2000, 5000};
    bool findsPitch = true;   // off: pitch and clarity read 0
    bool findsChroma = true;  // off: the long window is neither filled nor measured

private:
    SoundReactor::Block measure(double rate);
    std::vector<double> longChroma(double rate);

    std::array<double, kSpectrumBandCount> bands_;
    std::vector<double> centres_;
    double centresRate_ = 0;

    RealFft dft_{kWindow};
    RealFft longDft_{kLongWindow};
    std::vector<float> taper_;
    std::vector<float> longTaper_;

    // Rings: the next sample goes to the write position, which is also the oldest sample.
    std::vector<float> recent_;
    int recentAt_ = 0;
    int waiting_ = 0;
    std::vector<float> long_;
    int longAt_ = 0;
    int hopsSinceChroma_ = 0;

    // Working buffers, reused every hop.
    std::vector<float> windowed_;
    std::vector<float> previous_;  // log magnitudes of the last hop, for the flux
    std::vector<float> logs_;
    std::vector<float> rises_;
    std::vector<float> real_;
    std::vector<float> imaginary_;
    std::vector<float> power_;
    std::vector<float> halfRate_;
    std::vector<float> longWindowed_;
    std::vector<float> longReal_;
    std::vector<float> longImaginary_;
    std::vector<float> magnitudes_;
};

}  // namespace orvane
