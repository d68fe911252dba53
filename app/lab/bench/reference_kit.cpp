/*
 * Makes a folder of labelled reference sounds. Note patterns are played through FluidSynth,
 * sentences are spoken by espeak-ng, and claps, snaps, a whistle and room noise are computed from
 * formulas. These sources produce mono float samples at 48 kHz, and `normalize` brings all but the
 * room noise to a common peak. `make` drives the whole: it walks the tables of players, drums and
 * voices, writes a WAV file for each entry, adds two mixes, and finishes with a JSON file of
 * labels. The first failure ends the run, and the files written before it stay in the folder.
 */
#include "app/lab/bench/reference_kit.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <espeak-ng/speak_lib.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/lab/bench/bench_audio.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;
using Note = ReferenceKit::Note;
using Samples = ReferenceKit::Samples;

constexpr int kRate = 48000;
constexpr double kSeconds = 6;
// Equals `kSeconds` × `kRate`, 6 × 48000; the three must change together or the computed clips
// differ in length from the rendered ones.
constexpr std::size_t kClipSamples = 288000;
// Also the time step of the sampler: `render` starts and stops notes between blocks, so a step is
// 512 / 48000, about 10.7 ms.
constexpr int kBlock = 512;

// The timgm6mb-soundfont package puts its bank here.
constexpr const char* kBankFile = "/usr/share/sounds/sf2/TimGM6mb.sf2";

const std::string kEnglish =
    "The quick brown fox jumps over the lazy dog. I am checking how the windows listen to my voice, "
    "and whether they answer it.";
const std::string kRussian =
    "Привет! Это проверка: окна слушают мой голос и отвечают ему. Раз, два, три, четыре, пять.";

// Chords I, vi, IV, V around the base key.
const std::vector<std::vector<int>> kChordShapes{{0, 4, 7}, {-3, 0, 4}, {-7, -3, 0}, {-5, -1, 2}};

// The clamp keeps the key within MIDI's 0…127, so a low base with a negative offset cannot wrap
// round in the unsigned byte. The 100 is the velocity.
Note note(double time, int base, int offset, double length) {
    return {time, static_cast<std::uint8_t>(std::clamp(base + offset, 0, 127)), length, 100};
}

std::string failed(const std::string& what, const std::error_code& ec) { return what + ": " + ec.message(); }

// SplitMix64's output function on a state that depends only on the sample index, so each sample
// gets the same noise however the clip is made; in −1…1.
double noise(std::uint64_t index, std::uint64_t seed) {
    // The seed shifts the starting state by a large odd multiple, so clips with different seeds
    // get different noise at the same index.
    std::uint64_t z = index + seed * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits fill a double's mantissa exactly and give 0…1 without the 1; a value of 2^52
    // there becomes 0.5, and so 0 after the shift to −1…1.
    return 2.0 * static_cast<double>(z >> 11) * 0x1.0p-53 - 1.0;
}

Samples toFloats(const std::vector<double>& values) { return Samples(values.begin(), values.end()); }

// FluidSynth's objects, released in the right order on every way out.
struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    // The synth uses the settings it was made from, so it goes first. The null checks cover a
    // set-up that stopped half way.
    ~Synth() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

// espeak-ng is one engine per process; it is set up once and used under a lock.
struct Speech {
    std::mutex lock;
    int rate = 0;  // 0 until set up, negative when it failed
};

// A function-local static is built on the first call, and the language makes that safe from
// several threads.
Speech& speech() {
    static Speech s;
    return s;
}

// espeak-ng hands over the sound in pieces through this callback. `user_data` is the vector that
// `speak` passed to espeak_Synth, and the pieces are appended to it in order. The call that marks
// the end has a null `wave` and adds nothing; returning 0 lets the synthesis go on.
int collectSpeech(short* wave, int count, espeak_EVENT* events) {
    if (wave && count > 0 && events && events->user_data) {
        auto* out = static_cast<std::vector<short>*>(events->user_data);
        out->insert(out->end(), wave, wave + count);
    }
    return 0;
}

Result<Samples, std::string> resampleTo48k(const std::vector<short>& pcm, int rate) {
    if (rate == kRate) {
        Samples out(pcm.size());
        // Dividing by 32768 maps the 16-bit range to −1…1: −32768 becomes −1.0 and 16384 becomes
        // 0.5.
        for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = static_cast<float>(pcm[i]) / 32768.0f;
        return out;
    }
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, kRate, &mono, AV_SAMPLE_FMT_S16, rate, 0,
                            nullptr) < 0 ||
        swr_init(swr) < 0) {
        // The owner below does not exist yet, so the context is freed by hand here; swr_free also
        // accepts a context that is null.
        swr_free(&swr);
        return fail(std::string("cannot resample speech to 48 kHz"));
    }
    // Frees the context on all the returns that follow. swr_free wants the address of a pointer,
    // hence the lambda.
    const std::unique_ptr<SwrContext, void (*)(SwrContext*)> owned(swr, [](SwrContext* s) { swr_free(&s); });
    // swr_get_out_samples gives an upper bound for this input, so the vector starts larger than
    // needed and is cut to `total` at the end.
    Samples out(static_cast<std::size_t>(swr_get_out_samples(swr, static_cast<int>(pcm.size())) + 256));
    const auto* in = reinterpret_cast<const std::uint8_t*>(pcm.data());
    auto* to = reinterpret_cast<std::uint8_t*>(out.data());
    const int made = swr_convert(swr, &to, static_cast<int>(out.size()), &in, static_cast<int>(pcm.size()));
    if (made < 0) return fail(std::string("cannot resample speech to 48 kHz"));
    std::size_t total = static_cast<std::size_t>(made);
    // The resampler holds back some samples for its filter. Calls with null input drain them until
    // one returns 0; without this the end of the speech would be lost.
    for (;;) {
        if (out.size() - total < 1024) out.resize(total + 4096);
        // Taken anew on each pass, because the resize above may have moved the buffer.
        auto* tail = reinterpret_cast<std::uint8_t*>(out.data() + total);
        const int flushed = swr_convert(swr, &tail, static_cast<int>(out.size() - total), nullptr, 0);
        if (flushed < 0) return fail(std::string("cannot resample speech to 48 kHz"));
        if (flushed == 0) break;
        total += static_cast<std::size_t>(flushed);
    }
    out.resize(total);
    return out;
}

std::string espeakError(espeak_ERROR e) {
    switch (e) {
        case EE_BUFFER_FULL:
            return "buffer full";
        case EE_NOT_FOUND:
            return "not found";
        default:
            return "internal error " + std::to_string(static_cast<int>(e));
    }
}

}  // namespace

fs::path ReferenceKit::bank() {
    static const fs::path path(kBankFile);
    return path;
}

// ---- Note patterns

std::vector<Note> ReferenceKit::strikes(std::uint8_t key, double every, double offset) {
    std::vector<Note> notes;
    // With a step of zero or less the time would never reach the limit below and the loop would
    // not end. Written as a negation, the test turns away NaN too.
    if (!(every > 0)) return notes;
    for (int n = 0;; ++n) {
        const double time = offset + n * every;
        // Strokes stop before 5.7 s to leave room for the last one to sound within the six
        // seconds. With `every` 0.5 and no offset, the strokes fall at 0, 0.5 … 5.5, twelve in
        // all.
        if (!(time < 5.7)) break;
        notes.push_back({time, key, 0.2, 100});
    }
    return notes;
}

std::vector<Note> ReferenceKit::bassLine(std::uint8_t base) {
    // Four groups of four notes, each on the root of one chord of `kChordShapes`: 0, −3, −7, −5. A
    // group takes 4 × 0.35 = 1.4 s, the same as a chord in the other patterns, so the bass line
    // and the arpeggios change together in the band mix.
    static constexpr int offsets[16]{0, 0, 7, 0, -3, -3, 4, -3, -7, -7, 0, -7, -5, -5, 2, -5};
    std::vector<Note> notes;
    for (int i = 0; i < 16; ++i) notes.push_back(note(i * 0.35, base, offsets[i], 0.3));
    return notes;
}

std::vector<Note> ReferenceKit::arpeggios(std::uint8_t base) {
    std::vector<Note> notes;
    for (std::size_t i = 0; i < kChordShapes.size(); ++i) {
        std::vector<int> up = kChordShapes[i];
        up.push_back(12);
        // Each chord has 1.4 s: its three notes and the octave rise 0.18 s apart, then the three
        // sound together from 0.8 s to 1.35 s. The octave still sounds until 0.84 s, but its key
        // is not in the chord, so its stop does not cut the chord short.
        for (std::size_t j = 0; j < up.size(); ++j)
            notes.push_back(note(i * 1.4 + j * 0.18, base, up[j], 0.3));
        for (const int offset : kChordShapes[i]) notes.push_back(note(i * 1.4 + 0.8, base, offset, 0.55));
    }
    return notes;
}

std::vector<Note> ReferenceKit::chords(std::uint8_t base) {
    std::vector<Note> notes;
    // A chord is held for 1.3 s of its 1.4 s, which leaves a gap of 0.1 s before the next. The
    // last one ends at 4.2 + 1.3 = 5.5 s.
    for (std::size_t i = 0; i < kChordShapes.size(); ++i)
        for (const int offset : kChordShapes[i]) notes.push_back(note(i * 1.4, base, offset, 1.3));
    return notes;
}

std::vector<Note> ReferenceKit::melody(std::uint8_t base) {
    static constexpr int offsets[16]{0, 2, 4, 5, 7, 9, 7, 5, 4, 2, 4, 0, 7, 4, 2, 0};
    std::vector<Note> notes;
    // Notes of 0.32 s at steps of 0.34 s nearly touch but do not overlap, so a repeated key would
    // be stopped before it starts again. The last ends at 5.42 s.
    for (int i = 0; i < 16; ++i) notes.push_back(note(i * 0.34, base, offsets[i], 0.32));
    return notes;
}

std::vector<Note> ReferenceKit::strums(std::uint8_t base, bool power) {
    static const std::vector<std::vector<int>> open{
        {0, 4, 7, 12, 16}, {-3, 4, 9, 12}, {-7, 0, 5, 9, 12}, {-5, 2, 7, 11, 14}};
    // Root, fifth and octave without the third, on the same four roots as the open chords.
    static const std::vector<std::vector<int>> powerChords{{0, 7, 12}, {-3, 4, 9}, {-7, 0, 5}, {-5, 2, 7}};
    const auto& shapes = power ? powerChords : open;
    std::vector<Note> notes;
    // Three strokes for each chord, 0.45 s apart, with the strings 15 ms after one another. A note
    // lasts 0.4 s, so a string stops before its next stroke. The fifth string of the last stroke
    // starts at 0.9 + 0.06 s and ends at 1.36 s, just before the next chord at 1.4 s.
    for (std::size_t i = 0; i < shapes.size(); ++i)
        for (int j = 0; j < 3; ++j)
            for (std::size_t k = 0; k < shapes[i].size(); ++k)
                notes.push_back(note(i * 1.4 + j * 0.45 + k * 0.015, base, shapes[i][k], 0.4));
    return notes;
}

// ---- The kit's tables

std::vector<ReferenceKit::Player> ReferenceKit::players() {
    enum class Pattern { arpeggios, chords, melody, bass, strumsOpen, strumsPower };
    struct Row {
        const char* name;
        std::uint8_t program;
        SoundTag tag;
        Pattern pattern;
        std::uint8_t base;
    };
    using enum Pattern;
    using T = SoundTag;
    // Programs count from 0, as `render` passes them to FluidSynth. The name becomes the file name
    // in `make`, so two rows with the same name would overwrite one another.
    static constexpr Row rows[]{
        {"piano", 0, T::piano, arpeggios, 60},
        {"electric-piano", 4, T::electricPiano, arpeggios, 60},
        {"organ-rock", 18, T::organ, chords, 60},
        {"organ-church", 19, T::organ, chords, 55},
        {"guitar-nylon", 24, T::acousticGuitar, arpeggios, 52},
        {"guitar-steel", 25, T::acousticGuitar, strumsOpen, 52},
        {"guitar-electric", 27, T::electricGuitar, arpeggios, 52},
        {"guitar-overdrive", 29, T::distortedGuitar, strumsPower, 45},
        {"guitar-distortion", 30, T::distortedGuitar, strumsPower, 40},
        {"bass-finger", 33, T::bass, bass, 33},
        {"bass-acoustic", 32, T::bass, bass, 33},
        {"violin", 40, T::violin, melody, 67},
        {"cello", 42, T::cello, melody, 43},
        {"strings", 48, T::strings, chords, 55},
        {"choir", 52, T::singing, chords, 55},
        {"trumpet", 56, T::brass, melody, 62},
        {"trombone", 57, T::brass, melody, 48},
        {"brass-section", 61, T::brass, chords, 55},
        {"saxophone", 65, T::saxophone, melody, 60},
        {"clarinet", 71, T::clarinet, melody, 58},
        {"flute", 73, T::flute, melody, 72},
        {"synth-lead", 81, T::synth, melody, 64},
        {"synth-pad", 88, T::synth, chords, 60},
        {"harp", 46, T::harp, arpeggios, 55},
        {"marimba", 12, T::mallet, arpeggios, 60},
        {"glockenspiel", 9, T::mallet, melody, 79},
        {"accordion", 21, T::accordion, chords, 60},
        {"harmonica", 22, T::harmonica, melody, 60},
        {"banjo", 105, T::banjo, arpeggios, 55},
        {"sitar", 104, T::sitar, melody, 55},
    };
    std::vector<Player> players;
    for (const Row& row : rows) {
        Player p{row.name, row.program, {row.tag}, nullptr};
        // The lambdas hold the base key by value, so they stay valid after this function returns.
        const std::uint8_t base = row.base;
        switch (row.pattern) {
            case arpeggios:
                // The class name is needed here and in the next two cases: `using enum` makes the
                // bare names mean the enumerators of `Pattern`, not the functions.
                p.notes = [base] { return ReferenceKit::arpeggios(base); };
                break;
            case chords:
                p.notes = [base] { return ReferenceKit::chords(base); };
                break;
            case melody:
                p.notes = [base] { return ReferenceKit::melody(base); };
                break;
            case bass:
                p.notes = [base] { return bassLine(base); };
                break;
            case strumsOpen:
                p.notes = [base] { return strums(base, false); };
                break;
            case strumsPower:
                p.notes = [base] { return strums(base, true); };
                break;
        }
        players.push_back(std::move(p));
    }
    return players;
}

const std::vector<ReferenceKit::Drum>& ReferenceKit::drums() {
    static const std::vector<Drum> drums = [] {
        using T = SoundTag;
        // The parts are put one after another, not merged by time; `render` sorts the events
        // itself.
        const auto joined = [](std::initializer_list<std::vector<Note>> parts) {
            std::vector<Note> all;
            for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
            return all;
        };
        std::vector<Note> toms;
        const std::uint8_t tomKeys[]{50, 48, 47, 45, 43, 41};
        // Each tom repeats every 1.2 s and starts 0.2 s after the one before. Six of them fill the
        // 1.2 s, so together they make an even roll from key 50 down to 41, over and over.
        for (int i = 0; i < 6; ++i) {
            const auto strokes = strikes(tomKeys[i], 1.2, i * 0.2);
            toms.insert(toms.end(), strokes.begin(), strokes.end());
        }
        // The full kit must stay last: `make` takes `drums().back()` for the band mix.
        return std::vector<Drum>{
            {"drum-kick", {T::kick}, strikes(36, 0.5, 0)},
            {"drum-snare", {T::snare}, strikes(38, 0.5, 0)},
            {"drum-hihat", {T::hihat}, strikes(42, 0.25, 0)},
            {"drum-hihat-open", {T::hihat}, strikes(46, 0.5, 0)},
            {"drum-crash", {T::cymbal}, strikes(49, 1.5, 0)},
            {"drum-ride", {T::cymbal}, strikes(51, 0.25, 0)},
            {"drum-toms", {T::tom}, toms},
            {"drum-tambourine", {T::tambourine}, strikes(54, 0.25, 0)},
            {"drum-handclap", {T::clap}, strikes(39, 0.5, 0)},
            {"drum-kit",
             {T::drumKit, T::kick, T::snare, T::hihat},
             joined({strikes(36, 1, 0), strikes(38, 1, 0.5), strikes(42, 0.25, 0)})},
        };
    }();
    return drums;
}

// The first entry is used twice: for its own file, and in `make` for the speech laid over the
// piano.
const std::vector<ReferenceKit::Voice>& ReferenceKit::voices() {
    // The nearest espeak-ng voices: two American and one British English, a Russian woman, and
    // a whisper.
    static const std::vector<Voice> voices{
        {"speech-samantha", "en-us+f3", {SoundTag::speech}, kEnglish},
        {"speech-daniel", "en+m3", {SoundTag::speech}, kEnglish},
        {"speech-reed", "en-us+m1", {SoundTag::speech}, kEnglish},
        {"speech-milena-ru", "ru+f2", {SoundTag::speech}, kRussian},
        {"whisper", "en-us+whisper", {SoundTag::whisper}, kEnglish},
    };
    return voices;
}

// ---- Rendering, speech and files

Result<Samples, std::string> ReferenceKit::render(std::uint8_t program, bool percussion,
                                                  std::span<const Note> notes, double seconds) {
    // Checked before FluidSynth starts, so that a missing bank gives an error that names the
    // package to install.
    const fs::path bankFile = bank();
    std::error_code ec;
    if (!fs::is_regular_file(bankFile, ec))
        return fail("the General MIDI bank " + bankFile.string() +
                    " is missing (it comes with the package timgm6mb-soundfont)");
    // Warnings about unused generators in the bank are noise here; errors still show.
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);

    // Frees whatever has been set up on each of the returns below.
    Synth s;
    s.settings = new_fluid_settings();
    if (!s.settings) return fail(std::string("cannot set up the sampler"));
    fluid_settings_setnum(s.settings, "synth.sample-rate", kRate);
    // At the default gain of 0.2 the bank's quietest drums (the open hi-hat) peak below the
    // near-silence line of `normalize` and would stay quiet; the float output does not clip.
    fluid_settings_setnum(s.settings, "synth.gain", 1.0);
    s.synth = new_fluid_synth(s.settings);
    if (!s.synth) return fail(std::string("cannot set up the sampler"));
    const int font = fluid_synth_sfload(s.synth, bankFile.c_str(), 0);
    if (font == FLUID_FAILED) return fail("cannot load the General MIDI bank " + bankFile.string());
    // Channel 0 plays drums from the percussion bank when asked.
    if (percussion && fluid_synth_set_channel_type(s.synth, 0, CHANNEL_TYPE_DRUM) != FLUID_OK)
        return fail(std::string("cannot switch the sampler to drums"));
    // In a SoundFont the percussion kits sit in bank 128 and the melodic instruments in bank 0;
    // for drums, `program` therefore picks a kit.
    if (fluid_synth_program_select(s.synth, 0, font, percussion ? 128 : 0, program) != FLUID_OK)
        return fail(std::string(percussion ? "no drum kit " : "no instrument ") + std::to_string(program) +
                    " in " + bankFile.string());

    struct Event {
        double time;
        bool start;
        Note note;
    };
    // Every note becomes a start and a stop, in one list by time that the loop below walks once.
    std::vector<Event> events;
    for (const Note& n : notes) {
        events.push_back({n.time, true, n});
        events.push_back({n.time + n.length, false, n});
    }
    // The sort must be stable: events at the same moment keep their order in the list. When a key
    // is struck again just as its earlier note ends, the earlier stop was added first and so does
    // not silence the new note.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });

    const double wanted = seconds * kRate;
    // Casting a NaN, an infinite or a negative number to size_t is undefined, so such lengths
    // become 0 and give an empty clip.
    const std::size_t target = std::isfinite(wanted) && wanted > 0 ? static_cast<std::size_t>(wanted) : 0;
    Samples out;
    // Whole blocks are rendered, so the clip may run past the target by less than one block:
    // 288000 samples need 563 blocks, which make 288256.
    out.reserve(target + kBlock);
    float left[kBlock], right[kBlock];
    std::size_t next = 0;
    while (out.size() < target) {
        const double now = static_cast<double>(out.size()) / kRate;
        // Plays all events due by the start of this block, so a note may sound up to one block
        // late. One at 0.35 s, sample 16800, waits for the block at sample 16896, which is 0.352
        // s.
        for (; next < events.size() && events[next].time <= now; ++next) {
            const Event& e = events[next];
            // A stop for a key that no longer sounds is refused; nothing to do about it.
            if (e.start)
                fluid_synth_noteon(s.synth, 0, e.note.key, e.note.velocity);
            else
                fluid_synth_noteoff(s.synth, 0, e.note.key);
        }
        if (fluid_synth_write_float(s.synth, kBlock, left, 0, 1, right, 0, 1) != FLUID_OK) break;
        // The mean of left and right makes the mono sample.
        for (int i = 0; i < kBlock; ++i) out.push_back((left[i] + right[i]) * 0.5f);
    }
    return normalize(std::move(out));
}

Result<Samples, std::string> ReferenceKit::speak(const std::string& text, const std::string& voice) {
    Speech& engine = speech();
    // Held until the function returns, since the voice and the callback are settings of the whole
    // engine: another call in between could change the voice before this text is spoken.
    std::lock_guard guard(engine.lock);
    if (engine.rate == 0) {
        // In synchronous mode espeak_Synth returns after the callback has had all the sound. The
        // last flag makes a missing data folder come back as an error instead of ending the
        // process. The result is the engine's sample rate.
        engine.rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        // A failure is stored as −1, not 0, so later calls report it at once and do not start the
        // engine again.
        if (engine.rate <= 0) engine.rate = -1;
    }
    if (engine.rate < 0)
        return fail(std::string("the speech engine espeak-ng cannot start (are its data installed?)"));
    espeak_SetSynthCallback(collectSpeech);
    if (const espeak_ERROR e = espeak_SetVoiceByName(voice.c_str()); e != EE_OK)
        return fail("no speech voice " + voice + " (" + espeakError(e) + ")");
    std::vector<short> pcm;
    // The size counts the closing zero. `&pcm` reaches `collectSpeech` as `user_data`; a local
    // vector will do, because the synthesis is over when this call returns.
    const espeak_ERROR said =
        espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &pcm);
    if (said != EE_OK) return fail("speech with voice " + voice + " failed (" + espeakError(said) + ")");
    if (pcm.empty()) return fail("speech with voice " + voice + " gave no sound");
    auto samples = resampleTo48k(pcm, engine.rate);
    if (!samples) return fail(samples.error());
    return normalize(std::move(*samples));
}

// Does not resample: the samples must already be at 48 kHz.
Result<Unit, std::string> ReferenceKit::write(std::span<const float> samples, const fs::path& file) {
    return writeWav16(samples, kRate, file);
}

// ---- Synthesised sounds

Samples ReferenceKit::claps() {
    constexpr std::uint64_t seed = 21;
    std::vector<double> out(kClipSamples, 0.0);
    // One low-pass state across every burst and clap, so the high pass runs on between them.
    double low = 0;
    for (int n = 0;; ++n) {
        const double at = 0.1 + n * 0.42;
        // The last clap starts at 0.1 + 13 × 0.42 = 5.56 s, which makes fourteen in the clip.
        if (!(at < 5.7)) break;
        for (int j = 0; j < 4; ++j) {
            // A clap is four bursts 8 ms apart. The first three fade with a time constant of 6 ms,
            // and the last with 30 ms, which gives the clap its tail.
            const double tau = j < 3 ? 0.006 : 0.03;
            const auto start = static_cast<std::size_t>(std::floor((at + j * 0.008) * kRate));
            // 5760 samples are 0.12 s, four time constants of the longest burst, where it has
            // fallen to about 2 %. The second test keeps the write inside the clip.
            for (std::size_t k = 0; k < 5760 && start + k < out.size(); ++k) {
                const double x = noise(start + k, seed);
                // `low` follows the noise slowly, and subtracting it leaves the high part. It must
                // be updated once per sample and before the subtraction.
                low += (x - low) * 0.3;
                out[start + k] += std::exp(-(static_cast<double>(k) / kRate) / tau) * 0.5 * (x - low);
            }
        }
    }
    return normalize(toFloats(out));
}

Samples ReferenceKit::snaps() {
    constexpr std::uint64_t seed = 22;
    std::vector<double> out(kClipSamples, 0.0);
    for (int n = 0;; ++n) {
        const double at = 0.1 + n * 0.6;
        // Ten snaps, the last at 0.1 + 9 × 0.6 = 5.5 s.
        if (!(at < 5.8)) break;
        const auto start = static_cast<std::size_t>(std::floor(at * kRate));
        // A tone of 2500 Hz for 80 ms; with a time constant of 12 ms it is all but silent at the
        // cut, so the cut makes no click.
        for (std::size_t j = 0; j < 3840 && start + j < out.size(); ++j) {
            const double t = static_cast<double>(j) / kRate;
            out[start + j] += std::sin(2 * M_PI * 2500 * t) * std::exp(-t / 0.012) * 0.6;
            // A millisecond of noise at full scale: the click of the finger.
            if (j < 48) out[start + j] += noise(start + j, seed);
        }
    }
    return normalize(toFloats(out));
}

Samples ReferenceKit::whistle() {
    constexpr std::uint64_t seed = 23;
    static constexpr double tune[12]{1200, 1350, 1500, 1600, 1500, 1350, 1200, 1050, 1200, 1500, 1800, 1500};
    std::vector<double> out(kClipSamples, 0.0);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Twelve notes of 0.45 s end at 5.4 s. The minimum keeps the index inside the table for
        // the remaining 0.6 s, where `x` grows past 0.45.
        const int index = std::min(static_cast<int>(std::floor(t / 0.45)), 11);
        const double x = t - index * 0.45;
        // The phase is summed sample by sample, so it does not jump when the pitch changes, which
        // would be heard as a click. The vibrato moves the pitch by 1.2 % either way, 5.5 times a
        // second: 1200 Hz swings between about 1186 and 1214.
        phase += tune[index] * (1 + 0.012 * std::sin(2 * M_PI * 5.5 * t)) * 2 * M_PI / kRate;
        // Past the last note the fall would turn negative and sound again; it stays silent.
        const double envelope = std::max(0.0, std::min(x / 0.03, 1.0) * std::min((0.45 - x) / 0.05, 1.0));
        out[i] = envelope * (std::sin(phase) * 0.8 + noise(i, seed) * 0.03);
    }
    return normalize(toFloats(out));
}

Samples ReferenceKit::room() {
    constexpr std::uint64_t seed = 24;
    Samples out(kClipSamples);
    // Stays at ±0.003 and skips `normalize`, since this clip stands for silence and its low level
    // is the point.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(noise(i, seed) * 0.003);
    return out;
}

// ---- Levels

Samples ReferenceKit::normalize(Samples samples) {
    float peak = 0;
    for (const float s : samples) peak = std::max(peak, std::fabs(s));
    // Near-silence and empty input come back unchanged, so faint noise is not blown up to full
    // level. It also rules out a division by zero, and keeps the gain below 0.7 / 0.01 = 70.
    if (!(peak > 0.01f)) return samples;
    // Brings the peak to 0.7: a peak of 0.35 gives a factor of 2.
    const float factor = 0.7f / peak;
    for (float& s : samples) s *= factor;
    return samples;
}

Samples ReferenceKit::scale(Samples samples, float factor) {
    for (float& s : samples) s *= factor;
    return samples;
}

Samples ReferenceKit::mix(std::span<const Samples> tracks) {
    // The mix is as long as its longest track, and shorter ones simply end earlier. No tracks give
    // an empty mix.
    std::size_t length = 0;
    for (const Samples& t : tracks) length = std::max(length, t.size());
    Samples out(length, 0.0f);
    for (const Samples& t : tracks)
        for (std::size_t i = 0; i < t.size(); ++i) out[i] += t[i];
    // The sum may pass 1, as three tracks peaking at 0.7 can reach 2.1; the floats hold that until
    // it is brought back to 0.7.
    return normalize(std::move(out));
}

// ---- The whole kit

Result<std::vector<ReferenceKit::Item>, std::string> ReferenceKit::make(const fs::path& folder) {
    std::error_code ec;
    // A folder that is already there is no error, so the kit can be made again over an old one.
    fs::create_directories(folder, ec);
    if (ec) return fail(failed("cannot create " + folder.string(), ec));
    if (!fs::is_directory(folder, ec)) return fail(folder.string() + " is not a folder");

    std::vector<Item> items;
    // Writes one file and lists it; the first failure ends the kit.
    const auto put = [&](const std::string& file, const Samples& samples, std::vector<SoundTag> tags,
                         std::string source) -> Result<Unit, std::string> {
        if (auto wrote = write(samples, folder / file); !wrote) return fail(wrote.error());
        // Listed after the file is written, so the labels name no file that failed.
        items.push_back({file, std::move(tags), std::move(source)});
        return Unit{};
    };

    for (const Player& p : players()) {
        const std::vector<Note> notes = p.notes();
        auto samples = render(p.program, false, notes, kSeconds);
        if (!samples) return fail(p.name + ": " + samples.error());
        if (auto r = put(p.name + ".wav", *samples, p.tags, "GM " + std::to_string(p.program)); !r)
            return fail(r.error());
    }
    for (const Drum& d : drums()) {
        auto samples = render(0, true, d.notes, kSeconds);
        if (!samples) return fail(d.name + ": " + samples.error());
        if (auto r = put(d.name + ".wav", *samples, d.tags, "GM drums"); !r) return fail(r.error());
    }
    for (const Voice& v : voices()) {
        auto samples = speak(v.text, v.voice);
        if (!samples) return fail(v.name + ": " + samples.error());
        if (auto r = put(v.name + ".wav", *samples, v.tags, "espeak-ng " + v.voice); !r)
            return fail(r.error());
    }
    // These makers cannot fail and take no arguments, so plain function pointers are enough.
    const struct {
        const char* file;
        SoundTag tag;
        Samples (*make)();
    } made[]{{"claps.wav", SoundTag::clap, &claps},
             {"snaps.wav", SoundTag::snap, &snaps},
             {"whistle.wav", SoundTag::whistle, &whistle},
             {"silence-room.wav", SoundTag::silence, &room}};
    for (const auto& m : made)
        if (auto r = put(m.file, m.make(), {m.tag}, "made here"); !r) return fail(r.error());

    // Rendered again rather than kept from the loops above, which hold one clip at a time.
    auto band = render(0, true, drums().back().notes, kSeconds);
    if (!band) return fail("mix-band: " + band.error());
    auto bass = render(33, false, bassLine(33), kSeconds);
    if (!bass) return fail("mix-band: " + bass.error());
    auto piano = render(0, false, arpeggios(60), kSeconds);
    if (!piano) return fail("mix-band: " + piano.error());
    {
        // The piano is copied here because the speech mix below needs it again; there it is moved,
        // as that is its last use.
        const Samples tracks[]{*band, *bass, *piano};
        if (auto r = put("mix-band.wav", mix(tracks),
                         {SoundTag::drumKit, SoundTag::bass, SoundTag::piano, SoundTag::music}, "mix");
            !r)
            return fail(r.error());
    }
    const Voice& first = voices().front();
    auto spoken = speak(first.text, first.voice);
    if (!spoken) return fail("mix-speech-over-piano: " + spoken.error());
    {
        // Only the balance between the tracks matters, as `mix` sets the final peak. The piano's
        // peak of 0.7 drops to 0.28 under speech at 0.7.
        const Samples tracks[]{std::move(*spoken), scale(std::move(*piano), 0.4f)};
        if (auto r =
                put("mix-speech-over-piano.wav", mix(tracks), {SoundTag::speech, SoundTag::piano}, "mix");
            !r)
            return fail(r.error());
    }

    // Written last, so a run that fails earlier leaves the labels file as it was.
    nlohmann::json labels = nlohmann::json::array();
    for (const Item& item : items) {
        nlohmann::json tags = nlohmann::json::array();
        for (const SoundTag tag : item.tags) tags.push_back(std::string(toString(tag)));
        labels.push_back({{"file", item.file}, {"tags", std::move(tags)}, {"source", item.source}});
    }
    const fs::path labelsPath = folder / labelsFile;
    std::ofstream out(labelsPath, std::ios::binary | std::ios::trunc);
    out << labels.dump();
    // Closing flushes the buffer, so a full disk shows up in the stream's state before the test
    // below.
    out.close();
    if (!out) return fail("cannot write " + labelsPath.string());
    return items;
}

}  // namespace orvane
