/*
 * Turns incoming sound into a history of readings and passes copies of it to a classifier and a
 * recorder. `feed` mixes to mono and calls `analyze`, which queues the chunk for recording, hands
 * it to the classifier and runs the analyzer's blocks through the reactor into a ring that
 * `snapshot` unrolls. Classifier results come back through `heard`. `lock_` guards the analysis
 * state, the hub's mutex guards the way back to the listener, and the open file belongs to the
 * recording queue.
 */
#include "app/sound/sound_listener.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/sound/sound_file_writer.h"
#include "app/sound/yamnet_classifier.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {

namespace fs = std::filesystem;

// Classifier results arrive on the classifiers' queues, possibly after the listener is gone;
// they reach it only through here.
struct SoundListener::Hub {
    // Held for the whole delivery of a result, so the destructor cannot clear `listener` while
    // `heard` is running.
    std::mutex mutex;
    SoundListener* listener = nullptr;
};

// The file being written, on the recording queue only.
struct SoundListener::Recording {
    SoundFileWriter writer;
    std::optional<fs::path> base;  // the file asked for by the running recording
    int number = 0;                // number of the file opened last: 1 for `base` itself
    std::optional<fs::path> last;  // the file opened last

    void startAnew() {
        writer.close();
        base.reset();
        number = 0;
        last.reset();
    }

    static fs::path numbered(const fs::path& file, int n) {
        fs::path out = file;
        out.replace_filename(file.stem().string() + "-" + std::to_string(n) + file.extension().string());
        return out;
    }

    void write(const fs::path& asked, double rate, const std::vector<float>& chunk) {
        if (base != asked) {
            startAnew();
            base = asked;
        }
        if (!writer.isOpen() || writer.sampleRate() != rate) {
            writer.close();
            // Later files of the recording go beside the first and never replace a file.
            int n = number + 1;
            if (n > 1) {
                std::error_code error;
                while (fs::exists(numbered(asked, n), error)) ++n;
            }
            const fs::path file = n == 1 ? asked : numbered(asked, n);
            // A file that cannot be made loses this chunk; the next one tries again.
            if (!writer.open(file, rate)) return;
            number = n;
            last = file;
        }
        writer.write(chunk);
    }
};

namespace {

// Leaves the onset and hit fields unset; `analyze` fills them by comparing two states, and
// `catchUp` leaves them so for silence.
SoundListener::Sample sampleOf(const SoundReactor::State& s, double time) {
    SoundListener::Sample sample;
    sample.time = time;
    sample.decibels = s.decibels;
    sample.level = s.level;
    sample.open = s.open;
    sample.bass = s.bass;
    sample.voice = s.voice;
    sample.high = s.high;
    sample.flux = s.flux;
    sample.fluxThreshold = s.fluxThreshold;
    sample.sharpness = s.sharpness;
    sample.trend = s.trend;
    sample.brightness = s.brightness;
    sample.noisiness = s.noisiness;
    sample.pitch = s.pitch;
    return sample;
}

// A missing key counts as zero, so the first onset in a band or zone shows as a rise from 0 to 1.
template <typename Key>
int countOf(const std::map<Key, int>& counts, Key key) {
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

}  // namespace

SoundListener::SoundListener() : SoundListener(systemClock()) {}

SoundListener::SoundListener(const Clock& clock, YAMNetLoader loadYAMNet)
    : clock_(clock),
      loadYAMNet_(std::move(loadYAMNet)),
      hub_(std::make_shared<Hub>()),
      recording_(std::make_unique<Recording>()),
      recordingQueue_(std::make_unique<SerialQueue>("orvane.recording")) {
    hub_->listener = this;
    if (!loadYAMNet_) loadYAMNet_ = [] { return YAMNet::load(); };
    samples_.reserve(historyLength);
    // Built here and not in the initializer list: `classifier_` is declared before `hub_`, which
    // the callback needs.
    classifier_ = std::make_shared<InstrumentClassifier>(heardCallback());
}

SoundListener::~SoundListener() {
    {
        std::lock_guard guard(hub_->mutex);
        hub_->listener = nullptr;
    }
    // Queued chunks are still written, and the open file is finished.
    recordingQueue_->stop(SerialQueue::StopMode::drain);
    // The queued jobs hold a bare pointer to the recording, so they must be done before it is
    // touched here or destroyed.
    recording_->writer.close();
}

// The callback takes the hub's mutex and then, in `heard`, `lock_`, so code holding `lock_` must
// not take the hub's mutex. `use` may call this under `lock_` because making the callback just
// copies a pointer.
SoundHeard SoundListener::heardCallback() const {
    return [hub = std::weak_ptr<Hub>(hub_)](const SoundConfidences& confidences) {
        const auto strong = hub.lock();
        if (!strong) return;
        std::lock_guard guard(strong->mutex);
        if (strong->listener) strong->listener->heard(confidences);
    };
}

void SoundListener::feed(std::span<const float> interleaved, int channels, double sampleRate) {
    if (channels <= 0 || !(sampleRate > 0)) return;
    const std::size_t frames = interleaved.size() / static_cast<std::size_t>(channels);
    if (frames == 0) return;
    std::lock_guard guard(lock_);
    if (mono_.size() < frames) mono_.assign(frames, 0.0f);
    const auto n = static_cast<std::size_t>(channels);
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (std::size_t c = 0; c < n; ++c) sum += interleaved[i * n + c];
        mono_[i] = sum / static_cast<float>(channels);
    }
    analyze(std::span(mono_).first(frames), sampleRate, clock_.mediaTime());
}

void SoundListener::feed(std::span<const float* const> planes, int frames, double sampleRate) {
    if (planes.empty() || frames <= 0 || !(sampleRate > 0)) return;
    if (std::any_of(planes.begin(), planes.end(), [](const float* p) { return p == nullptr; })) return;
    const auto count = static_cast<std::size_t>(frames);
    std::lock_guard guard(lock_);
    if (mono_.size() < count) mono_.assign(count, 0.0f);
    const float channels = static_cast<float>(planes.size());
    for (std::size_t i = 0; i < count; ++i) {
        float sum = 0;
        for (const float* plane : planes) sum += plane[i];
        mono_[i] = sum / channels;
    }
    analyze(std::span(mono_).first(count), sampleRate, clock_.mediaTime());
}

void SoundListener::analyze(std::span<const float> samples, double sampleRate, double endingAt) {
    if (!(sampleRate > 0)) return;
    if (recordingTo_) {
        // The job outlives this call, and `samples` may be a view of `mono_`, which the next chunk
        // overwrites, so the job owns copies of the samples and the path.
        recordingQueue_->async([recording = recording_.get(), file = *recordingTo_, sampleRate,
                                chunk = std::vector<float>(samples.begin(), samples.end())] {
            recording->write(file, sampleRate, chunk);
        });
    }
    if (classifying_) classifier_->feed(std::vector<float>(samples.begin(), samples.end()), sampleRate);

    const auto blocks = analyzer_.feed(samples, sampleRate);
    lastFed_ = endingAt;
    if (!blocks.empty()) lastHop_ = blocks.front().seconds;

    const std::size_t n = blocks.size();
    for (std::size_t i = 0; i < n; ++i) {
        const SoundReactor::State before = reactor_.state();
        reactor_.feed(blocks[i]);
        const SoundReactor::State& after = reactor_.state();
        // The last block ends at `endingAt` and earlier ones step back: three blocks of 512
        // samples at 48 kHz end about 21.3 ms, 10.7 ms and 0 ms before it.
        Sample sample = sampleOf(after, endingAt - blocks[i].seconds * static_cast<double>(n - 1 - i));
        sample.onset = after.onsets > before.onsets;
        using Band = SoundReactor::Band;
        sample.bassHit = countOf(after.bandOnsets, Band::bass) > countOf(before.bandOnsets, Band::bass);
        sample.voiceHit = countOf(after.bandOnsets, Band::voice) > countOf(before.bandOnsets, Band::voice);
        sample.highHit = countOf(after.bandOnsets, Band::high) > countOf(before.bandOnsets, Band::high);
        for (const auto& [zone, count] : after.zoneOnsets)
            if (count > countOf(before.zoneOnsets, zone)) sample.zoneHits.insert(zone);
        append(std::move(sample));
    }
}

// A ring once full: the new sample takes the oldest one's slot and `oldest_` steps on, from 1124
// back to 0. Until then `oldest_` stays 0, so readers can use one index formula for both phases.
void SoundListener::append(Sample sample) {
    if (samples_.size() < historyLength) {
        samples_.push_back(std::move(sample));
        return;
    }
    samples_[oldest_] = std::move(sample);
    oldest_ = (oldest_ + 1) % historyLength;
}

void SoundListener::catchUp(double now) {
    if (!lastFed_ || !(now - *lastFed_ > catchUpAfter)) return;
    // With hops of 512 / 48000 s the limit is 187. A gap of 0.5 s gives 46 hops and leaves
    // `lastFed_` about 9 ms short of now; a gap of 5 s gives 187 hops, about 2 s, and the rest is
    // skipped.
    const auto most = static_cast<long>(std::trunc(catchUpMost / lastHop_));
    const auto gap = static_cast<long>(std::trunc((now - *lastFed_) / lastHop_));
    const long n = std::min(most, gap);
    const SoundReactor::Block silence = SoundReactor::Block::silence(lastHop_);
    for (long i = 1; i <= n; ++i) {
        // Silence goes to the reactor alone, so the analyzer's bands keep their last levels.
        reactor_.feed(silence);
        append(sampleOf(reactor_.state(), *lastFed_ + lastHop_ * static_cast<double>(i)));
    }
    *lastFed_ += lastHop_ * static_cast<double>(n);
    // A longer gap is not filled: the reading has decayed by now.
    if (now - *lastFed_ > catchUpAfter) lastFed_ = now;
}

SoundListener::Snapshot SoundListener::snapshot(double since) {
    // Read before the lock, so a chunk may arrive in between and put `lastFed_` later than this;
    // `catchUp` then finds no gap.
    const double now = clock_.mediaTime();
    std::lock_guard guard(lock_);
    catchUp(now);
    Snapshot snap;
    snap.samples.reserve(samples_.size());
    const std::size_t count = samples_.size();
    std::size_t skipped = 0;
    // A sample timed exactly `since` is kept; `SoundScope::refresh` matches on it to extend its
    // own copy.
    for (; skipped < count; ++skipped)
        if (!(samples_[(oldest_ + skipped) % count].time < since)) break;
    for (std::size_t k = skipped; k < count; ++k) snap.samples.push_back(samples_[(oldest_ + k) % count]);
    snap.bands.assign(analyzer_.bands().begin(), analyzer_.bands().end());
    snap.state = reactor_.state();
    snap.classes = classes_;
    return snap;
}

void SoundListener::heard(const SoundConfidences& confidences) {
    std::vector<Label> labels;
    labels.reserve(confidences.size());
    for (const auto& [name, confidence] : confidences) labels.push_back({name, confidence});
    std::stable_sort(labels.begin(), labels.end(),
                     [](const Label& a, const Label& b) { return a.confidence > b.confidence; });
    if (labels.size() > 5) labels.resize(5);
    std::lock_guard guard(lock_);
    reactor_.classify(confidences);
    classes_ = std::move(labels);
}

void SoundListener::setClassifies(bool on) {
    std::shared_ptr<LiveSoundClassifier> toReset;
    {
        std::lock_guard guard(lock_);
        if (on == classifying_) return;
        classifying_ = on;
        if (!on) {
            reactor_.classify({});
            classes_.clear();
            // The shared pointer keeps this classifier alive for the reset after unlocking, even
            // if `use` swaps it out meanwhile.
            toReset = classifier_;
        }
    }
    if (toReset) toReset->reset();
}

SoundListener::Classifier SoundListener::use(Classifier) {
    // No built-in classifier runs here, so every choice takes YAMNet when it loads; without
    // it the instrument classifier stands in and says once that it cannot run.
    std::shared_ptr<YAMNet> yamnet = loadYAMNet_();
    std::shared_ptr<LiveSoundClassifier> next;
    if (yamnet) next = std::make_shared<YAMNetClassifier>(std::move(yamnet), heardCallback());
    // Settled now because the swap below moves `next` away.
    const Classifier inUse = next ? Classifier::yamnet : Classifier::macos;

    std::shared_ptr<LiveSoundClassifier> old;
    {
        std::lock_guard guard(lock_);
        classifier_->reset();
        // When YAMNet loads, the classifier is replaced even if YAMNet was already in use. When it
        // does not, a new instrument classifier is made if YAMNet was in use; otherwise the
        // present one stays.
        if (next || inUse_ != Classifier::macos) {
            if (!next) next = std::make_shared<InstrumentClassifier>(heardCallback());
            old = std::exchange(classifier_, std::move(next));
        }
        inUse_ = inUse;
        reactor_.classify({});
        classes_.clear();
    }
    // Destroyed outside the lock: a YAMNet classifier waits for its running piece, which may
    // be waiting for the lock to report.
    old.reset();
    return inUse;
}

void SoundListener::reset() {
    std::shared_ptr<LiveSoundClassifier> classifier;
    {
        std::lock_guard guard(lock_);
        reactor_ = SoundReactor(reactor_.settings);
        samples_.clear();
        // Must go back to 0 with the cleared history, since `append` fills from the front until
        // the ring is full again.
        oldest_ = 0;
        classes_.clear();
        // Otherwise `catchUp` would fill the pause between two sources with silence.
        lastFed_.reset();
        classifier = classifier_;
    }
    classifier->reset();
}

void SoundListener::startRecording(fs::path file) {
    std::lock_guard guard(lock_);
    recordingTo_ = std::move(file);
    // Queued under the lock, so it runs ahead of the new recording's chunks. Without it, recording
    // again to the same path would look to `write` like the old recording going on.
    recordingQueue_->async([recording = recording_.get()] { recording->startAnew(); });
}

std::optional<fs::path> SoundListener::stopRecording() {
    {
        std::lock_guard guard(lock_);
        // Cleared before the job below is queued, so chunks analysed from here on are not added to
        // the recording being ended.
        recordingTo_.reset();
    }
    std::optional<fs::path> file;
    recordingQueue_->sync([&file, recording = recording_.get()] {
        file = recording->last;
        recording->startAnew();
    });
    return file;
}

}  // namespace orvane
