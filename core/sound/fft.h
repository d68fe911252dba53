#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace orvane {

// Forward DFT of n real samples (n a power of two, at least 4), computed as one complex FFT of
// n / 2 points over the even and odd samples. Buffers and tables are made once; `transform`
// allocates nothing.
class RealFft {
public:
    // Throws std::invalid_argument for a size that is not a power of two of at least 4.
    explicit RealFft(std::size_t n);

    std::size_t size() const { return n_; }

    // Writes bins 0 … n/2 − 1 of Σ x[j]·e^(−2πi·jk/n) for the n samples of `input` into `real`
    // and `imag` (n/2 each, plain mathematical scale). Bin 0 is packed: `real`[0] holds the
    // DC term and `imag`[0] the Nyquist term, both real.
    void transform(std::span<const float> input, std::span<float> real, std::span<float> imag);

private:
    std::size_t n_;
    std::size_t half_;
    std::vector<std::size_t> reversed_;  // bit-reversed index of each of the n/2 points
    std::vector<float> twiddleRe_;       // per stage of half-length h: e^(−2πi·j/2h), j < h
    std::vector<float> twiddleIm_;
    std::vector<float> splitRe_;  // e^(−2πi·k/n), k < n/2, to split the half-size result
    std::vector<float> splitIm_;
    std::vector<float> workRe_;
    std::vector<float> workIm_;
};

}  // namespace orvane
