#pragma once

// The reference sound kit: 51 short sounds whose content is known, with "labels.json" naming
// what a recogniser ought to hear in each. Instruments and drums come from a General MIDI bank
// played by FluidSynth, voices from espeak-ng, the rest is synthesised here. Sound data is mono
// float at 48000 samples a second throughout.
//
//   make(folder)       writes the 51 files and "labels.json"; the first error ends it, files
//                      written so far stay and "labels.json" is not written.
//   render(...)        plays the notes offline in 512-frame blocks (events take effect on block
//                      boundaries) and normalises; a 6 s clip is 288256 samples.
//   speak(text, v)     espeak-ng voice `v` (for example "en-us+f3"), resampled to 48 kHz and
//                      normalised.
//   write(s, file)     16-bit PCM WAV, one channel.
//   claps() … room()   deterministic, 288000 samples each; the same call gives the same samples.
//   normalize(s)       peak to 0.7 when the peak is above 0.01, else unchanged.
//   mix(tracks)        the sum, as long as the longest track, normalised.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/lab/bench/reference_kit_check.h"

namespace orvane {

// One note or drum stroke.
struct ReferenceKit::Note {
    double time = 0;       // start, seconds from the start of the clip
    std::uint8_t key = 0;  // MIDI key (for drums the General MIDI percussion key)
    double length = 0;     // seconds from the start to the release
    std::uint8_t velocity = 100;
    bool operator==(const Note&) const = default;
};

struct ReferenceKit::Player {
    std::string name;          // the file name without ".wav"
    std::uint8_t program = 0;  // General MIDI program, from 0
    std::vector<SoundTag> tags;
    std::function<std::vector<Note>()> notes;  // called once, when the player is rendered
};

struct ReferenceKit::Drum {
    std::string name;
    std::vector<SoundTag> tags;
    std::vector<Note> notes;
};

struct ReferenceKit::Voice {
    std::string name;
    std::string voice;  // the espeak-ng voice, with its variant after '+'
    std::vector<SoundTag> tags;
    std::string text;
};

}  // namespace orvane
