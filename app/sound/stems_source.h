#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/result.h"
#include "core/sound/stem_meter.h"
#include "core/sound/stem_set.h"

namespace orvane {

class AudioPlayback;
class AudioSystem;
class Clock;
class SoundListener;
class SoundPulse;

// Plays a folder of separately exported tracks of one piece in a loop, all in step, and feeds
// the listener their mix, one 512-sample block at 48 kHz at a time, on its own thread named
// "orvane.stems". Each track is also metered by itself: its level and hits are told to the
// reactor under the track's role and published in the pulse under the track's name.
//
// `load()` decodes every track into memory and may take long: run it off the main thread,
// then `begin()` on the main thread. Made anew for every start; `end()` once (the destructor
// ends too). Lock order: the source's lock, then the listener's or the pulse's.
class StemSource {
public:
    static constexpr int kBlock = 512;
    static constexpr double kRate = 48000;
    // The loops start sounding this long after `begin()`.
    static constexpr double kLead = 0.15;
    // Every track is cut at ten minutes.
    static constexpr double kLongestTrack = 600;
    // Decoded sound held for one folder, analysis and playback together.
    static constexpr std::size_t kMemoryCap = std::size_t{1} << 30;

    // A folder of tracks chosen by the user in a modal folder dialog, or none when cancelled.
    static std::optional<std::filesystem::path> pickFolder();

    struct Failure {
        enum class Kind {
            noSound,           // the folder yields no playable audio file
            unreadable,        // a file cannot be opened or decoded; the whole load fails
            tooLarge,          // the folder's sound does not fit under the memory cap
            noFolder,          // nothing is at the folder's path
            notFolder,         // the path names a file or anything else but a folder
            folderUnreadable,  // the folder cannot be listed
        };
        Kind kind = Kind::noSound;
        std::string file;    // relative to the folder; the folder itself for the folder kinds
        std::string reason;  // the decoder's own words

        std::string description() const;
        bool operator==(const Failure&) const = default;
    };

    // `listener`, `clock` and `pulse` must outlive the source. Without `audio` an audible
    // source plays through the user's sound server.
    StemSource(std::filesystem::path folder, SoundListener& listener, bool audible);
    StemSource(std::filesystem::path folder, SoundListener& listener, bool audible,
               std::shared_ptr<AudioSystem> audio, const Clock& clock, SoundPulse& pulse);
    ~StemSource();
    StemSource(const StemSource&) = delete;
    StemSource& operator=(const StemSource&) = delete;

    // Binds the folder's audio files to the saved roles, decodes them and writes the stems
    // file anew. Before `begin()`, from any one thread.
    Result<Unit, Failure> load();
    // `load()` on a worker thread, then `done` with the source and the outcome on the main
    // queue, where the caller begins it (or lets it go). Dropped unrun when the main loop is
    // gone by then.
    using Loaded = std::function<void(std::shared_ptr<StemSource> source, Result<Unit, Failure> outcome)>;
    static void loadInBackground(std::shared_ptr<StemSource> source, Loaded done);
    // For leaving the program: no load starts any more, a running one stops before its next
    // file, and none reports. Waits at most `wait` for a running load and tells whether none
    // runs; one that is still stuck (a file that never answers) is left behind, and the
    // process may exit without it.
    static bool abandonLoading(std::chrono::milliseconds wait);
    void begin();
    // Stops feeding and sound and takes the tracks' reports back out of the reactor and the
    // pulse; after it returns no block is fed any more.
    void end();
    // Roles edited by the user: the tracks take them from now on and the stems file is
    // rewritten. Gains stay as loaded.
    void apply(const StemSet& set);

    const std::filesystem::path& folder() const { return folder_; }
    StemSet set() const;
    // "Стемы · 3 дорожки".
    std::string name() const;
    static std::string tracksWord(long long count);
    // Seconds of one turn of the loop: the longest track's length.
    double loop() const { return static_cast<double>(loopFrames_) / kRate; }
    std::size_t trackCount() const { return tracks_.size(); }
    // Media time at which the loops start; 0 until `begin()`.
    double start() const { return start_; }
    std::int64_t fed() const { return fed_.load(); }

    // One run of the feeding thread: feeds every block complete by now and gives the wait
    // until the next one is, in whole microseconds. A source that was not begun can be
    // stepped by hand from one thread.
    std::int64_t feedDue();

private:
    struct Track {
        Stem stem;
        std::vector<float> mono;  // at `kRate`
        StemMeter meter;
    };

    void run();
    // Builds the mix of the block `fed` samples into the loop and tells the roles.
    void blockStep(std::int64_t fed);
    void startPlayback();
    std::size_t pull(float* out, std::size_t frames);
    void writeStemsFile(const StemSet& set) const;

    std::filesystem::path folder_;
    SoundListener& listener_;
    bool audible_;
    std::shared_ptr<AudioSystem> audio_;
    const Clock& clock_;
    SoundPulse& pulse_;

    mutable std::mutex lock_;  // guards `set_` and the tracks' roles and meters
    StemSet set_;
    std::vector<Track> tracks_;
    std::int64_t loopFrames_ = 0;
    // The heard loop: every track with its gain, silent past its end, stereo interleaved.
    std::vector<float> playMix_;
    std::array<float, kBlock> mix_{};
    std::atomic<std::int64_t> fed_ = 0;
    double start_ = 0;

    std::unique_ptr<AudioPlayback> playback_;
    std::int64_t played_ = 0;  // frames of the heard loop handed to the server
    bool playing_ = false;

    std::mutex threadMutex_;
    std::condition_variable wake_;
    bool begun_ = false;
    std::atomic<bool> ending_ = false;
    std::thread thread_;
};

}  // namespace orvane
