/*
 * Plays the sound server in memory: callers add devices, change defaults, cut the connection,
 * inject failures and move samples by hand. One State, guarded by one mutex, is shared by the
 * system and the streams and watches it gives out. Handlers run synchronously on the thread that
 * caused the event, after the lock is released. Each operation therefore changes the state or
 * collects what it needs under the lock first, and calls out afterwards, so a handler can query
 * the system or destroy its own stream without a deadlock.
 */
#include "platform/audio/audio_system_fake.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace orvane {

namespace {

// One stream, held by both the state's map and its Stream handle; push, pull and end hold it too
// while they call its handlers. `channels` is above zero, since refusal() turns other counts away
// before an entry is made, and write and push divide by it.
struct Entry {
    bool record = true;
    std::optional<std::string> device;  // none: follows the default
    int channels = 1;
    AudioSystem::ChunkHandler chunks;
    AudioSystem::PullHandler pull;
    AudioSystem::EndHandler ended;
    // Goes false once, when the stream ends or its handle is destroyed, and is not set again.
    bool open = true;
};


// Why a stream cannot open, in the order the server finds it; none when it can. A failure
// injected for the next stream is used up here. Under the state's lock.
template <class State>
std::optional<AudioError> refusal(State& state, const std::optional<std::string>& device, bool record,
                                  int channels) {
    // Checked before the injected failure, so an attempt made while disconnected leaves that
    // failure for a later one.
    if (!state.connected) return AudioError{AudioErrorKind::noServer, "Connection refused"};
    if (state.failNext) {
        AudioError error = std::move(*state.failNext);
        state.failNext.reset();
        return error;
    }
    if (record && state.refused) return AudioError{AudioErrorKind::accessRefused, "Access denied"};
    const auto& devices = record ? state.sources : state.sinks;
    // An unset default leaves no name, which is refused below like an unknown device.
    const auto name = device ? device : (record ? state.defaultSource : state.defaultSink);
    const bool exists = name && std::any_of(devices.begin(), devices.end(),
                                            [&](const AudioDevice& d) { return d.name == *name; });
    if (!exists) return AudioError{AudioErrorKind::noSuchDevice, "No such entity"};
    if (channels <= 0) return AudioError{AudioErrorKind::streamFailed, "Invalid argument"};
    return std::nullopt;
}
}  // namespace

struct FakeAudioSystem::State {
    mutable std::mutex mutex;
    bool connected = true;
    bool refused = false;
    std::optional<AudioError> failNext;
    std::vector<AudioDevice> sources;
    std::vector<AudioDevice> sinks;
    std::optional<std::string> defaultSource;
    std::optional<std::string> defaultSink;
    // Held by shared pointer so that a handler which destroys its own watch stays alive until it
    // returns.
    std::map<int, std::shared_ptr<EventHandler>> watchers;
    // A stream that ended on its own stays here, closed, until its handle is destroyed; walks over
    // the map must check `open`.
    std::map<int, std::shared_ptr<Entry>> streams;
    // Interleaved samples by sink name, from both write and pull; they outlast the streams that
    // played them.
    std::map<std::string, std::vector<float>> played;
    // Numbers watches and streams alike. The maps are ordered by it, so handlers are called in the
    // order they were registered.
    int nextId = 0;

    void announce(AudioEvent event) {
        std::vector<std::shared_ptr<EventHandler>> now;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, h] : watchers) now.push_back(h);
        }
        for (const auto& h : now) (*h)(event);
    }

    // Under the lock: whether a stream asking for `device` is on `name` now.
    bool on(const Entry& e, const std::string& name) const {
        if (e.device) return *e.device == name;
        // An unset default equals no name, so a following stream is then on no device.
        return e.record ? defaultSource == name : defaultSink == name;
    }

    // Ends the streams `which` picks; handlers run outside the lock.
    template <class Pick>
    void end(Pick which, const AudioError& error) {
        // `which` runs under the lock and must not take it again. Closing the entry in the same
        // step means that a second end, even from another thread, does not pick the stream again,
        // and `ended` is called at most once.
        std::vector<std::shared_ptr<Entry>> ending;
        {
            std::lock_guard lock(mutex);
            for (const auto& [id, e] : streams)
                if (e->open && which(*e)) {
                    e->open = false;
                    ending.push_back(e);
                }
        }
        for (const auto& e : ending)
            if (e->ended) e->ended(error);
    }
};

class FakeAudioSystem::Stream final : public AudioPlayback {
public:
    Stream(std::shared_ptr<State> state, int id, std::shared_ptr<Entry> entry)
        : state_(std::move(state)), id_(id), entry_(std::move(entry)) {}
    // Closing by the owner does not call `ended`, which is for streams that end on their own. It
    // takes the lock, so a handle must not be destroyed while the lock is held.
    ~Stream() override {
        std::lock_guard lock(state_->mutex);
        entry_->open = false;
        state_->streams.erase(id_);
    }

    void write(const float* samples, std::size_t count) override {
        // Drops a partial frame: 5 samples on a stereo stream become 4.
        count -= count % static_cast<std::size_t>(entry_->channels);
        std::lock_guard lock(state_->mutex);
        if (!entry_->open || entry_->record) return;
        // The sink is looked up at each write, so a stream that follows the default moves to the
        // new sink once the defaults change.
        const std::string sink = entry_->device.value_or(state_->defaultSink.value_or(""));
        auto& out = state_->played[sink];
        out.insert(out.end(), samples, samples + count);
    }

private:
    std::shared_ptr<State> state_;
    int id_;
    std::shared_ptr<Entry> entry_;
};

class FakeAudioSystem::Watch final : public AudioWatch {
public:
    Watch(std::shared_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}
    ~Watch() override {
        std::lock_guard lock(state_->mutex);
        state_->watchers.erase(id_);
    }

private:
    std::shared_ptr<State> state_;
    int id_;
};

FakeAudioSystem::FakeAudioSystem() : state_(std::make_shared<State>()) {}
// Handles still held keep the shared state alive after this.
FakeAudioSystem::~FakeAudioSystem() = default;

bool FakeAudioSystem::connected() const {
    std::lock_guard lock(state_->mutex);
    return state_->connected;
}

std::vector<AudioDevice> FakeAudioSystem::sources() const {
    std::lock_guard lock(state_->mutex);
    // The stored list is kept while disconnected and shows again on reconnection.
    return state_->connected ? state_->sources : std::vector<AudioDevice>{};
}

std::vector<AudioDevice> FakeAudioSystem::sinks() const {
    std::lock_guard lock(state_->mutex);
    return state_->connected ? state_->sinks : std::vector<AudioDevice>{};
}

std::optional<std::string> FakeAudioSystem::defaultSource() const {
    std::lock_guard lock(state_->mutex);
    return state_->connected ? state_->defaultSource : std::nullopt;
}

std::optional<std::string> FakeAudioSystem::defaultSink() const {
    std::lock_guard lock(state_->mutex);
    return state_->connected ? state_->defaultSink : std::nullopt;
}

bool FakeAudioSystem::accessRefused() const {
    std::lock_guard lock(state_->mutex);
    return state_->refused;
}

std::unique_ptr<AudioWatch> FakeAudioSystem::watch(EventHandler handler) {
    std::lock_guard lock(state_->mutex);
    const int id = state_->nextId++;
    state_->watchers.emplace(id, std::make_shared<EventHandler>(std::move(handler)));
    return std::make_unique<Watch>(state_, id);
}

Result<std::unique_ptr<AudioStream>, AudioError> FakeAudioSystem::record(
    const std::optional<std::string>& source, int channels, ChunkHandler chunks, EndHandler ended) {
    std::lock_guard lock(state_->mutex);
    // The check and the insertion share one lock, so the device cannot be removed between them.
    if (auto error = refusal(*state_, source, true, channels)) return fail(std::move(*error));
    auto entry = std::make_shared<Entry>();
    entry->device = source;
    entry->channels = channels;
    entry->chunks = std::move(chunks);
    entry->ended = std::move(ended);
    const int id = state_->nextId++;
    state_->streams.emplace(id, entry);
    return std::unique_ptr<AudioStream>(std::make_unique<Stream>(state_, id, entry));
}

Result<std::unique_ptr<AudioPlayback>, AudioError> FakeAudioSystem::play(
    const std::optional<std::string>& sink, int channels, PullHandler pull, EndHandler ended) {
    std::lock_guard lock(state_->mutex);
    if (auto error = refusal(*state_, sink, false, channels)) return fail(std::move(*error));
    auto entry = std::make_shared<Entry>();
    entry->record = false;
    entry->device = sink;
    entry->channels = channels;
    entry->pull = std::move(pull);
    entry->ended = std::move(ended);
    const int id = state_->nextId++;
    state_->streams.emplace(id, entry);
    return std::unique_ptr<AudioPlayback>(std::make_unique<Stream>(state_, id, entry));
}

void FakeAudioSystem::addSource(AudioDevice device) {
    {
        std::lock_guard lock(state_->mutex);
        state_->sources.push_back(std::move(device));
    }
    state_->announce(AudioEvent::sourcesChanged);
}

void FakeAudioSystem::addSink(AudioDevice device) {
    // A sink "speakers" without a named monitor gets "speakers.monitor". The matching source is
    // made here too, so that system sound can be recorded from it.
    if (device.monitorSource.empty()) device.monitorSource = device.name + ".monitor";
    AudioDevice monitor;
    monitor.name = device.monitorSource;
    monitor.description = "Monitor of " + device.description;
    monitor.monitorOf = device.name;
    monitor.channels = device.channels;
    monitor.sampleRate = device.sampleRate;
    {
        std::lock_guard lock(state_->mutex);
        state_->sinks.push_back(std::move(device));
        state_->sources.push_back(std::move(monitor));
    }
    // Both lists are complete before the first event, so a watcher of either event sees the sink
    // together with its monitor.
    state_->announce(AudioEvent::sinksChanged);
    state_->announce(AudioEvent::sourcesChanged);
}

void FakeAudioSystem::remove(const std::string& name) {
    // Removing a sink takes its monitor along: for "speakers" this comes to hold "speakers" and
    // "speakers.monitor", and streams opened on either name end.
    std::vector<std::string> gone{name};
    bool sinkGone = false;
    {
        std::lock_guard lock(state_->mutex);
        auto& sinks = state_->sinks;
        if (auto it = std::find_if(sinks.begin(), sinks.end(), [&](const auto& d) { return d.name == name; });
            it != sinks.end()) {
            // Read before the erase, which invalidates the iterator.
            gone.push_back(it->monitorSource);
            sinks.erase(it);
            sinkGone = true;
        }
        std::erase_if(state_->sources, [&](const AudioDevice& d) {
            return std::find(gone.begin(), gone.end(), d.name) != gone.end();
        });
    }
    state_->end(
        [&](const Entry& e) {
            // Streams that follow a default have no device of their own and are not ended here.
            return e.device && std::find(gone.begin(), gone.end(), *e.device) != gone.end();
        },
        AudioError{AudioErrorKind::noSuchDevice, "Entity killed"});
    if (sinkGone) state_->announce(AudioEvent::sinksChanged);
    state_->announce(AudioEvent::sourcesChanged);
}

void FakeAudioSystem::setDefaults(std::optional<std::string> source, std::optional<std::string> sink) {
    {
        std::lock_guard lock(state_->mutex);
        // Setting the same pair again announces nothing.
        if (state_->defaultSource == source && state_->defaultSink == sink) return;
        state_->defaultSource = std::move(source);
        state_->defaultSink = std::move(sink);
    }
    state_->announce(AudioEvent::defaultsChanged);
}

void FakeAudioSystem::setConnected(bool connected) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->connected == connected) return;
        state_->connected = connected;
    }
    // Streams end before watchers hear of the loss. The flag is already down, so an `ended`
    // handler that tries to reopen gets `noServer`.
    if (!connected)
        state_->end([](const Entry&) { return true; }, {AudioErrorKind::noServer, "Connection terminated"});
    state_->announce(connected ? AudioEvent::connected : AudioEvent::disconnected);
}

void FakeAudioSystem::setAccessRefused(bool refused) {
    std::lock_guard lock(state_->mutex);
    // Affects only record streams opened from now on; running ones go on, playback is untouched
    // and no event is sent.
    state_->refused = refused;
}

void FakeAudioSystem::failNext(AudioError error) {
    std::lock_guard lock(state_->mutex);
    state_->failNext = std::move(error);
}

void FakeAudioSystem::endStreams(const std::string& source, AudioError error) {
    // Also ends streams that follow the default while it is `source`. The pick runs inside end()'s
    // lock, as on() requires.
    state_->end([&](const Entry& e) { return e.record && state_->on(e, source); }, error);
}

int FakeAudioSystem::push(const std::string& source, const std::vector<float>& samples) {
    std::vector<std::shared_ptr<Entry>> to;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& [id, e] : state_->streams)
            if (e->open && e->record && state_->on(*e, source)) to.push_back(e);
    }
    for (const auto& e : to) {
        const auto channels = static_cast<std::size_t>(e->channels);
        // The same samples are read in each stream's own channel count: 5 samples are 5 mono
        // frames, or 2 stereo frames with the last sample left out. The chunk points into the
        // caller's vector, so it is valid only during the call.
        const std::size_t frames = samples.size() / channels;
        if (frames > 0 && e->chunks)
            e->chunks(AudioChunk{samples.data(), frames, e->channels, kAudioSampleRate});
    }
    // Counts the streams reached, including those whose handler was not called because the samples
    // made no whole frame.
    return static_cast<int>(to.size());
}

void FakeAudioSystem::pull(const std::string& sink, std::size_t frames) {
    std::vector<std::shared_ptr<Entry>> from;
    {
        std::lock_guard lock(state_->mutex);
        // Streams without a pull handler are skipped; their sound comes only through write.
        for (const auto& [id, e] : state_->streams)
            if (e->open && !e->record && e->pull && state_->on(*e, sink)) from.push_back(e);
    }
    for (const auto& e : from) {
        std::vector<float> buffer(frames * static_cast<std::size_t>(e->channels));
        // Capped so that a handler claiming more than it was asked for cannot make the copy run
        // past the buffer. With 480 stereo frames asked and 100 made, 200 of the 960 floats are
        // kept.
        const std::size_t made = std::min(frames, e->pull(buffer.data(), frames));
        // Taken only after the handler has returned, and again for each stream.
        std::lock_guard lock(state_->mutex);
        auto& out = state_->played[sink];
        out.insert(out.end(), buffer.begin(),
                   buffer.begin() + static_cast<std::ptrdiff_t>(made * e->channels));
    }
}

std::vector<float> FakeAudioSystem::played(const std::string& sink) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->played.find(sink);
    return it == state_->played.end() ? std::vector<float>{} : it->second;
}

int FakeAudioSystem::openStreams() const {
    std::lock_guard lock(state_->mutex);
    // Leaves out streams that ended while their handles are still held.
    return static_cast<int>(std::count_if(state_->streams.begin(), state_->streams.end(),
                                          [](const auto& s) { return s.second->open; }));
}

}  // namespace orvane
