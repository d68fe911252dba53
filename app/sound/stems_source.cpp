/*
 * Decodes a folder of audio files into memory, then walks them as one loop against the media
 * clock, feeding a listener their mix and optionally playing it. The load step fills the tracks,
 * the loop length and a stereo play mix, so it has to succeed before the start step does anything.
 * From then on a feeding thread and the sound server's callback each derive their position from
 * the same start time, which keeps the analysed and the heard loop together without passing data
 * between them. Stopping joins the feeding thread before the reports are withdrawn, so no late
 * block can put them back.
 */
#include "app/sound/stems_source.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <system_error>

#include "app/sound/audio_file_decoder.h"
#include "app/sound/sound_listener.h"
#include "app/sound/sound_pulse.h"
#include "platform/audio/audio_system.h"
#include "platform/clock/clock.h"
#include "platform/defaults/regular_file.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/thread_name.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// Bounds the sleep feedDue() asks for, so its conversion to microseconds stays in range: 3600 s
// becomes 3.6e9. A clock further behind than that is simply read again after an hour.
constexpr double kStemsLongestWait = 3600;
constexpr int kFolderDepth = 4;
constexpr std::size_t kLongestStemsFile = std::size_t{4} << 20;

// Gives none only when the folder cannot be opened; an error midway ends the listing and keeps the
// entries read so far. An entry whose type cannot be told counts as a file, and its error goes
// into a separate code so that it does not stop the loop.
std::optional<std::vector<StemSet::Entry>> listFolder(const std::filesystem::path& root,
                                                      const std::string& relative) {
    std::error_code error;
    const std::filesystem::path folder = relative.empty() ? root : root / relative;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return std::nullopt;
    std::vector<StemSet::Entry> entries;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::error_code kind;
        entries.push_back({it->path().filename().string(), it->is_directory(kind)});
    }
    return entries;
}

// A file that is absent, unreadable or undecodable gives none, and load() then binds the folder
// without saved entries instead of failing.
std::optional<StemSet> readStemsFile(const std::filesystem::path& file) {
    // A FIFO in its place would hold the loader for ever.
    const RegularFileRead read = readRegularFile(file, kLongestStemsFile);
    if (read.state != RegularFileRead::State::read) return std::nullopt;
    auto decoded = StemSet::decode(read.bytes);
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
}

// The one loader of the process. Never destroyed: leaving the program must not join a load
// that does not return.
struct Loader {
    SerialQueue queue{"orvane.stems.load", SerialQueue::AtQuit::close};
    std::mutex mutex;
    std::condition_variable idle;
    // Loads inside load() right now, guarded by `mutex`; `idle` is notified after each decrease.
    int running = 0;
    // Set under `mutex` and never cleared. Atomic because load() polls it between files without
    // taking the mutex.
    std::atomic<bool> abandoned = false;
};

Loader& loader() {
    static auto* instance = new Loader;
    return *instance;
}

}  // namespace

// The cap is printed in units of 1048576 bytes, so 1 << 30 reads as 1024. The empty string after
// the switch covers a value outside the enumeration.
std::string StemSource::Failure::description() const {
    switch (kind) {
        case Kind::noSound:
            return "В папке нет звуковых файлов (WAV, AIFF, CAF, M4A, MP3, FLAC)";
        case Kind::unreadable:
            return "Не удалось прочитать " + file + (reason.empty() ? "" : ": " + reason);
        case Kind::tooLarge:
            return "Дорожки не помещаются в память (больше " + std::to_string(kMemoryCap / 1048576) +
                   " МБ), начиная с " + file;
        case Kind::noFolder:
            return "Папка не найдена: " + file;
        case Kind::notFolder:
            return "Это не папка: " + file;
        case Kind::folderUnreadable:
            return "Не удалось открыть папку: " + file + (reason.empty() ? "" : " (" + reason + ")");
    }
    return {};
}

// The null audio system is replaced in startPlayback(), so a source that is not audible never asks
// for one.
StemSource::StemSource(std::filesystem::path folder, SoundListener& listener, bool audible)
    : StemSource(std::move(folder), listener, audible, nullptr, systemClock(), SoundPulse::shared()) {}

StemSource::StemSource(std::filesystem::path folder, SoundListener& listener, bool audible,
                       std::shared_ptr<AudioSystem> audio, const Clock& clock, SoundPulse& pulse)
    : folder_(std::move(folder)),
      listener_(listener),
      audible_(audible),
      audio_(std::move(audio)),
      clock_(clock),
      pulse_(pulse) {}

StemSource::~StemSource() { end(); }

// Works on local variables until everything is decoded and publishes them under the lock at the
// end, so a failed load leaves the members as they were.
Result<Unit, StemSource::Failure> StemSource::load() {
    // A missing or wrong path is said as such, not as a folder without sound.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder_, error);
    // A path whose status cannot be determined has no known type and also fails this test, so it
    // is reported as missing.
    if (!std::filesystem::exists(status)) return fail(Failure{Failure::Kind::noFolder, folder_.string(), {}});
    if (!std::filesystem::is_directory(status))
        return fail(Failure{Failure::Kind::notFolder, folder_.string(), {}});
    // Opened just for its error: listFolder() reports failure as none, which could not tell a
    // forbidden folder from an empty one here.
    const std::filesystem::directory_iterator listing(folder_, error);
    if (error)
        return fail(Failure{Failure::Kind::folderUnreadable, folder_.string(),
                            error == std::errc::permission_denied ? "нет доступа" : ""});

    const std::vector<std::string> files = StemSet::audioFiles(
        [&](const std::string& relative) { return listFolder(folder_, relative); }, kFolderDepth);
    const std::filesystem::path stemsFile = folder_ / std::string(StemSet::fileName);
    StemSet set = StemSet::bind(files, readStemsFile(stemsFile));
    if (set.stems.empty()) return fail(Failure{Failure::Kind::noSound, {}, {}});

    // 600 s at 48000 frames a second is 28,800,000 frames per file.
    const auto longest = static_cast<std::size_t>(kLongestTrack * kRate);
    std::vector<Track> tracks;
    std::vector<float> playMix;
    std::size_t held = 0;  // bytes of decoded sound kept
    for (const Stem& stem : set.stems) {
        if (loader().abandoned) return fail(Failure{Failure::Kind::unreadable, stem.file, "abandoned"});
        // Kept at its own channel count (a mono file is not mixed into stereo at a lower level).
        auto decoded = AudioFileDecoder::decode(folder_ / stem.file, 0, static_cast<int>(kRate), longest);
        if (!decoded) {
            // A file without any sound stream stays in the set with no track.
            if (decoded.error().kind == AudioDecodeError::Kind::noSound) continue;
            return fail(Failure{Failure::Kind::unreadable, stem.file, decoded.error().reason});
        }
        const DecodedSound& sound = *decoded;
        const std::size_t frames = sound.frames();
        // Leaving out empty tracks means a successful load has a loop of at least one frame, which
        // the modulo in blockStep() and pull() relies on.
        if (frames == 0) continue;
        // The play mix is shared and grows only when a track is longer than those before it. With
        // 3000 frames and then 4000, the first track costs 3000 + 6000 floats and the second 4000
        // + 2000. Taking the maximum first keeps the unsigned subtraction from wrapping.
        const std::size_t mixGrowth = audible_ ? std::max(frames * 2, playMix.size()) - playMix.size() : 0;
        held += (frames + mixGrowth) * sizeof(float);
        if (held > kMemoryCap) return fail(Failure{Failure::Kind::tooLarge, stem.file, {}});

        const std::size_t channels = static_cast<std::size_t>(sound.channels);
        Track track{stem, std::vector<float>(frames), StemMeter(SoundReactor::Settings())};
        // The analysed copy is the plain average of the channels, without the stem's gain: 0.5
        // left and 0.1 right give 0.3.
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += sound.samples[i * channels + c];
            track.mono[i] = sum / static_cast<float>(channels);
        }
        // The gain is mixed in for good here, which is why a later apply() cannot change it. A
        // mono file goes to both sides, since min(c, 0) picks channel 0 twice; channels past the
        // second are not heard, though they count in the average above.
        if (audible_) {
            playMix.resize(std::max(playMix.size(), frames * 2), 0.0f);
            const auto gain = static_cast<float>(stem.gain);
            for (std::size_t i = 0; i < frames; ++i)
                for (std::size_t c = 0; c < 2; ++c)
                    playMix[2 * i + c] += sound.samples[i * channels + std::min(c, channels - 1)] * gain;
        }
        tracks.push_back(std::move(track));
    }
    if (tracks.empty()) return fail(Failure{Failure::Kind::noSound, {}, {}});
    // A program on its way out neither logs nor writes any more.
    if (loader().abandoned) return fail(Failure{Failure::Kind::unreadable, {}, "abandoned"});

    std::int64_t loopFrames = 0;
    for (const Track& track : tracks)
        loopFrames = std::max(loopFrames, static_cast<std::int64_t>(track.mono.size()));
    {
        std::lock_guard lock(lock_);
        // Copied, not moved, because the stems file is written from `set` below. Each track also
        // carries its own copy of its stem, so a role lives in two places and apply() updates
        // both.
        set_ = set;
        tracks_ = std::move(tracks);
        loopFrames_ = loopFrames;
        playMix_ = std::move(playMix);
    }
    if (Log::enabled()) {
        char line[128];
        std::snprintf(line, sizeof line, "stems: %d tracks, %.0f s, %.0f MB in memory",
                      static_cast<int>(tracks_.size()), loop(), static_cast<double>(held) / 1048576.0);
        Log::print(line);
    }
    // Done last and outside the lock; a failed write does not fail the load.
    writeStemsFile(set);
    return Unit{};
}

// The source is held by shared pointer through the queue and the post to the main queue, so it
// stays alive until `done` receives it.
void StemSource::loadInBackground(std::shared_ptr<StemSource> source, Loaded done) {
    // One loader for the process: a folder switched while another loads waits its turn
    // rather than doubling the memory held.
    Loader& l = loader();
    if (l.abandoned) return;
    l.queue.async([&l, source = std::move(source), done = std::move(done)]() mutable {
        {
            // The check and the count share one critical section with abandonLoading(): either
            // this load sees the flag and never starts, or it is already counted and gets waited
            // for.
            std::lock_guard lock(l.mutex);
            if (l.abandoned) return;
            ++l.running;
        }
        Result<Unit, Failure> outcome = source->load();
        {
            std::lock_guard lock(l.mutex);
            --l.running;
            l.idle.notify_all();
        }
        if (l.abandoned) return;
        MainQueue::post(
            [source = std::move(source), done = std::move(done), outcome = std::move(outcome)]() mutable {
                done(std::move(source), std::move(outcome));
            });
    });
}

// Returns true at once when nothing is running and false when the wait runs out. The flag stays
// set, so loading is over for the rest of the process.
bool StemSource::abandonLoading(std::chrono::milliseconds wait) {
    Loader& l = loader();
    std::unique_lock lock(l.mutex);
    l.abandoned = true;
    return l.idle.wait_for(lock, wait, [&] { return l.running == 0; });
}

void StemSource::writeStemsFile(const StemSet& set) const {
    const auto encoded = set.encoded();
    if (!encoded) return;
    // Written beside and renamed, so a failed write never leaves a cut stems file.
    const std::filesystem::path file = folder_ / std::string(StemSet::fileName);
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    // Whatever an earlier run left there goes first: opening a FIFO to write waits for a reader.
    std::error_code stale;
    std::filesystem::remove(temporary, stale);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out << *encoded;
        // Closed before the check because buffered bytes may fail to reach the disk only when
        // flushed; testing earlier could rename an incomplete file into place.
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) std::filesystem::remove(temporary, error);
}

// Does nothing on a second call, after end(), or before a successful load().
void StemSource::begin() {
    {
        std::lock_guard lock(threadMutex_);
        if (begun_ || ending_ || loopFrames_ == 0) return;
        begun_ = true;
    }
    // The start time and the fed count must be set before playback and the thread start, as both
    // read them right away.
    start_ = clock_.mediaTime() + kLead;
    fed_ = 0;
    if (audible_) startPlayback();
    thread_ = std::thread(&StemSource::run, this);
}

void StemSource::end() {
    {
        std::lock_guard lock(threadMutex_);
        if (ending_) return;
        // Set under the mutex run() waits with, so the change cannot fall between its test of the
        // flag and its sleep.
        ending_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    playback_.reset();
    // A source that never fed told nothing, and must not clear what another one told.
    if (!begun_ && fed_ == 0) return;
    {
        std::lock_guard lock(listener_.lock());
        listener_.reactor().forgetRoles();
    }
    pulse_.clearTracks();
}

void StemSource::run() {
    setCurrentThreadName("orvane.stems");
    std::unique_lock lock(threadMutex_);
    // The first run comes when the loops start.
    wake_.wait_for(lock, std::chrono::duration<double>(kLead), [&] { return ending_.load(); });
    while (!ending_) {
        // Released while feeding so that end() can set the flag meanwhile; feedDue() tests it
        // before each block, which cuts a long catch-up short. The wait below tests it again
        // before sleeping, so a notification sent in between is not lost.
        lock.unlock();
        const auto wait = std::chrono::microseconds(feedDue());
        lock.lock();
        wake_.wait_for(lock, wait, [&] { return ending_.load(); });
    }
}

// Counts due samples from the clock, not from the sleeps, so timing errors do not add up and a
// late run feeds every block it missed. At 0.02 s after the start 960 samples are due: one block
// of 512 is fed, and the next is complete at 1024, about 1333 microseconds later.
std::int64_t StemSource::feedDue() {
    const double now = clock_.mediaTime();
    const double dueSeconds = (now - start_) * kRate;
    // Before the start nothing is due; the upper bound keeps the cast within 64 bits.
    const std::int64_t due = dueSeconds > 0 ? static_cast<std::int64_t>(std::min(dueSeconds, 1e18)) : 0;
    std::int64_t fed = fed_.load();
    while (fed + kBlock <= due && !ending_ && loopFrames_ > 0) {
        blockStep(fed);
        fed += kBlock;
        fed_.store(fed);
        // Taken only after blockStep() has returned, since that takes the same lock itself. The
        // block is stamped with the time of its end, so the first one carries the start plus 512 /
        // 48000 s.
        std::lock_guard lock(listener_.lock());
        listener_.analyze(mix_, kRate, start_ + static_cast<double>(fed) / kRate);
    }
    // The clock is read again so that the time spent feeding shortens the sleep.
    const double wait = start_ + static_cast<double>(fed + kBlock) / kRate - clock_.mediaTime();
    if (!(wait > 0)) return 0;
    return static_cast<std::int64_t>(std::min(wait, kStemsLongestWait) * 1e6);
}

// Holds the source's lock throughout, so apply() cannot change roles in the middle of a block. The
// position wraps per sample: in a loop of 1000 frames the block at 512 takes frames 512 to 999 and
// then 0 to 23.
void StemSource::blockStep(std::int64_t fed) {
    constexpr double seconds = kBlock / kRate;
    mix_.fill(0.0f);
    struct Told {
        double level = 0;
        bool hit = false;
    };
    std::map<InstrumentRole, Told> roles;
    std::lock_guard lock(lock_);
    const std::int64_t first = fed % loopFrames_;
    // Dividing by the track count keeps the mix within the range of the tracks themselves, however
    // many play.
    const float share = 1.0f / static_cast<float>(tracks_.size());
    for (Track& track : tracks_) {
        const auto length = static_cast<std::int64_t>(track.mono.size());
        double power = 0;
        for (int j = 0; j < kBlock; ++j) {
            // Past its end a short track is silent until the loop turns.
            const std::int64_t at = (first + j) % loopFrames_;
            if (at >= length) continue;
            const float sample = track.mono[static_cast<std::size_t>(at)];
            power += static_cast<double>(sample) * sample;
            mix_[static_cast<std::size_t>(j)] += sample * share;
        }
        const double mean = power / kBlock;
        // The floor avoids the logarithm of zero, so digital silence reads as -120 dB; a mean
        // power of 0.01 gives -20 dB.
        const double decibels = std::max(10.0 * std::log10(std::max(mean, 1e-12)), -120.0);
        // The meter is fed for silent blocks too, so its time runs on evenly.
        const StemMeter::Reading reading = track.meter.feed(decibels, seconds);
        pulse_.track(track.stem.name(), reading.level, reading.hit);
        // Such a track is still in the mix and in the pulse; only the reactor is not told of it.
        if (track.stem.role == InstrumentRole::silent) continue;
        Told& told = roles[track.stem.role];
        // Tracks sharing a role are told as one: levels 0.3 and 0.7 with a hit on either become
        // 0.7 with a hit.
        told.level = std::max(told.level, reading.level);
        told.hit = told.hit || reading.hit;
    }
    if (roles.empty()) return;
    std::lock_guard listening(listener_.lock());
    for (const auto& [role, told] : roles) listener_.reactor().hear(role, told.level, told.hit);
}

// Tracks are matched by file, and one the set gives no role keeps its old one. The reactor then
// forgets what it was told, or a role no track holds any more would linger; the next block tells
// the current ones again.
void StemSource::apply(const StemSet& set) {
    {
        std::lock_guard lock(lock_);
        set_ = set;
        for (Track& track : tracks_)
            if (const auto role = set.role(track.stem.file)) track.stem.role = *role;
    }
    {
        std::lock_guard lock(listener_.lock());
        listener_.reactor().forgetRoles();
    }
    writeStemsFile(set);
}

StemSet StemSource::set() const {
    std::lock_guard lock(lock_);
    return set_;
}

std::string StemSource::name() const {
    return "Стемы · " + std::to_string(tracks_.size()) + " " +
           tracksWord(static_cast<long long>(tracks_.size()));
}

// Russian plural forms follow the last digit, except 11 to 14, which must be tested first: 21
// takes the form of 1, but 11 and 111 take that of 5.
std::string StemSource::tracksWord(long long count) {
    const long long n = count < 0 ? -count : count;
    if (n % 100 >= 11 && n % 100 <= 14) return "дорожек";
    if (n % 10 == 1) return "дорожка";
    if (n % 10 >= 2 && n % 10 <= 4) return "дорожки";
    return "дорожек";
}

// Failing to open the sound is logged at most, and feeding goes on without it.
void StemSource::startPlayback() {
    if (playMix_.empty()) return;
    if (!audio_) audio_ = AudioSystem::system();
    if (!audio_) return;
    auto opened = audio_->play(
        std::nullopt, 2, [this](float* out, std::size_t frames) { return pull(out, frames); },
        [](const AudioError& error) {
            if (Log::enabled()) Log::print("stems play silently: " + error.message);
        });
    if (!opened) {
        if (Log::enabled()) Log::print("stems play silently: " + opened.error().message);
        return;
    }
    playback_ = std::move(opened).value();
}

// On the sound server's thread: the heard loop from where the media clock stands, silence
// before the loops start. A server that stalled (a sink waking up, a busy machine) would
// leave the heard loop behind the analysed one for good, so a lag past a quarter second
// jumps back onto the clock.
std::size_t StemSource::pull(float* out, std::size_t frames) {
    // Rounded down so that times before the start stay negative; a plain cast would turn the last
    // fraction of a frame before it into 0. At -0.15 s this is -7200, and the counter climbs
    // through that many silent frames to the loop's first.
    const auto now = static_cast<std::int64_t>(std::floor((clock_.mediaTime() - start_) * kRate));
    // A quarter second is 12000 frames: with the clock at 48000, a position of 35000 jumps to
    // 48000, while 36500 plays on unbroken. Smaller lags are left alone because every jump is a
    // cut in the sound.
    if (!playing_ || played_ < now - static_cast<std::int64_t>(kRate / 4)) played_ = now;
    playing_ = true;
    const auto mixFrames = static_cast<std::int64_t>(playMix_.size() / 2);
    for (std::size_t i = 0; i < frames; ++i, ++played_) {
        float left = 0, right = 0;
        if (played_ >= 0) {
            const std::int64_t at = played_ % loopFrames_;
            if (at < mixFrames) {
                left = playMix_[static_cast<std::size_t>(2 * at)];
                right = playMix_[static_cast<std::size_t>(2 * at + 1)];
            }
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
    return frames;
}

}  // namespace orvane
