/*
 * Keeps a connection to the PulseAudio server and offers its devices and streams through the
 * AudioSystem interface. A threaded main loop runs the PulseAudio callbacks, and a shared Core
 * holds that loop, the context, the watchers and a copy of the device lists. Server replies and
 * change events refresh the copy on the loop, after which the watchers are told; the getters read
 * it under a separate mutex, without the loop's lock. Streams open under the loop's lock, wait for
 * the server's answer unless opened on the loop itself, and then move samples in loop callbacks. A
 * lost connection empties the lists and is tried again from a timer.
 */
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/audio/audio_system.h"

namespace orvane {

namespace {

// How long after losing the server the next connection is tried.
constexpr pa_usec_t kRetryInterval = 500 * PA_USEC_PER_MSEC;
// Record fragments of about 10 ms keep the analysis close to the sound.
constexpr std::size_t kRecordFragmentFrames = 512;
// Enough queued playback to ride out a busy main thread, short enough to stay in step.
constexpr std::size_t kPlaybackTargetFrames = 4096;
// The longest a caller waits for a stream to start or fail.
constexpr pa_usec_t kStreamStartLimit = 5 * PA_USEC_PER_SEC;

// Folds PulseAudio's codes into the few kinds callers can act on. A code without a case stays
// streamFailed, and the text comes from pa_strerror in either case, so the detail is not lost with
// the kind.
AudioError errorOf(int code) {
    AudioErrorKind kind = AudioErrorKind::streamFailed;
    switch (code) {
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_INVALIDSERVER:
        case PA_ERR_BADSTATE:
            kind = AudioErrorKind::noServer;
            break;
        // The server kills a stream pinned to a device when the device goes away.
        case PA_ERR_NOENTITY:
        case PA_ERR_KILLED:
            kind = AudioErrorKind::noSuchDevice;
            break;
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY:
            kind = AudioErrorKind::accessRefused;
            break;
        default:
            break;
    }
    return {kind, pa_strerror(code)};
}

// A missing list, a missing key and a value that is not text all give an empty string, so callers
// need no null check.
std::string property(pa_proplist* list, const char* key) {
    const char* v = list ? pa_proplist_gets(list, key) : nullptr;
    return v ? v : "";
}

// The main loop, the current context and what the server last told; shared by the system
// and its streams, so that a stream outliving the system still finds a loop to lock.
struct Core {
    struct Watcher {
        AudioSystem::EventHandler handler;
        // Cleared when the watch is destroyed. announce() works from a copy of the list, so the
        // flag is what stops a call to a watcher removed by an earlier handler in the same round.
        bool alive = true;
    };

    // Its lock guards the context, the retry timer, the pending bits, the half-built lists and the
    // watchers. The getters' data below has its own mutex.
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Set while a reconnect is waiting, null otherwise; lost() uses it to keep a single timer
    // running.
    pa_time_event* retry = nullptr;
    bool stopping = false;
    // The lists still to arrive before a connection counts: one bit each.
    enum : int { serverList = 1, sourceList = 2, sinkList = 4 };
    // Starts at 7 when the context becomes ready. If the server info comes first it drops to 6,
    // after the sources to 4 and after the sinks to 0, which is the moment the connection is
    // announced. Outside that phase it is 0, and replies count as plain changes.
    int pendingLists = 0;
    // PulseAudio delivers a list one entry per callback. Entries gather here and replace the
    // public list in one step, so a getter never sees half a list.
    std::vector<AudioDevice> buildingSources;
    std::vector<AudioDevice> buildingSinks;
    std::map<int, std::shared_ptr<Watcher>> watchers;  // under the loop's lock
    int nextWatcher = 0;

    // Read from any thread; written on the loop.
    mutable std::mutex mutex;
    std::condition_variable settled;
    bool attempted = false;  // the first connection either worked or failed
    bool connected = false;
    // Set when the context fails with an access error or a record stream is refused, and cleared
    // when a record stream opens. Losing the server leaves it as it was.
    bool refused = false;
    std::vector<AudioDevice> sources;
    std::vector<AudioDevice> sinks;
    std::optional<std::string> defaultSource;
    std::optional<std::string> defaultSink;

    // Runs when the last holder lets go, which may be a stream or a watch that outlived the system
    // object.
    ~Core() {
        if (loop) pa_threaded_mainloop_free(loop);
    }

    // Needs a loop that exists. PulseAudio forbids taking the loop's lock on the loop's own
    // thread, so this check decides whether LoopLock locks.
    bool onLoop() const { return pa_threaded_mainloop_in_thread(loop) != 0; }

    // Called with the loop's lock held but the data mutex released, because handlers may call
    // getters that take that mutex. The copy lets a handler add or remove watches without breaking
    // the iteration, and its shared pointers keep a handler alive even if it drops its own watch
    // while running. A watch added during the round first hears the next event.
    void announce(AudioEvent event) {
        std::vector<std::shared_ptr<Watcher>> now;
        for (const auto& [id, w] : watchers) now.push_back(w);
        for (const auto& w : now)
            if (w->alive) w->handler(event);
    }

    void connect();
    void lost();
    void refreshSources();
    void refreshSinks();
    void refreshServer();
    void listArrived(int list);
    // Installs a list read to its end and says whether it changed.
    void finishList(std::vector<AudioDevice>& building, std::vector<AudioDevice>& kept, int list,
                    AudioEvent event);
};

// Holds the loop's lock unless already on the loop's thread, where it is held.
class LoopLock {
public:
    // A null loop_ records that no lock was taken here, so the destructor leaves the loop's own
    // locking alone.
    explicit LoopLock(const Core& core) : loop_(core.onLoop() ? nullptr : core.loop) {
        if (loop_) pa_threaded_mainloop_lock(loop_);
    }
    ~LoopLock() {
        if (loop_) pa_threaded_mainloop_unlock(loop_);
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;
    // False on the loop's thread. Waiting there would block the very thread that has to deliver
    // the awaited event.
    bool waitable() const { return loop_ != nullptr; }

private:
    pa_threaded_mainloop* loop_;
};

// Runs under the loop's lock, first from the system's constructor and later from the retry timer,
// which has dropped the old context by then. It returns before the server has answered; the state
// callback carries on from there.
void Core::connect() {
    if (stopping) return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    context = pa_context_new(api, "Orvane");
    pa_context_set_state_callback(
        context,
        [](pa_context* c, void* self) {
            auto* core = static_cast<Core*>(self);
            // A callback may still come from a context that has been replaced; it must not touch
            // the state of the new one.
            if (c != core->context) return;
            switch (pa_context_get_state(c)) {
                case PA_CONTEXT_READY: {
                    pa_context_set_subscribe_callback(
                        c,
                        [](pa_context* c, pa_subscription_event_type_t t, uint32_t, void* self) {
                            auto* core = static_cast<Core*>(self);
                            if (c != core->context) return;
                            switch (t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
                                case PA_SUBSCRIPTION_EVENT_SOURCE:
                                    core->refreshSources();
                                    break;
                                case PA_SUBSCRIPTION_EVENT_SINK:
                                    core->refreshSinks();
                                    break;
                                case PA_SUBSCRIPTION_EVENT_SERVER:
                                    core->refreshServer();
                                    break;
                                default:
                                    break;
                            }
                        },
                        core);
                    const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                          PA_SUBSCRIPTION_MASK_SINK |
                                                                          PA_SUBSCRIPTION_MASK_SERVER);
                    // Subscribing comes before the lists are requested, so a device that changes
                    // while they are being read still causes another refresh instead of being
                    // missed.
                    if (auto* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
                    // Set before the three requests, so that their first replies count towards the
                    // connection instead of being announced as changes.
                    core->pendingLists = serverList | sourceList | sinkList;
                    core->refreshServer();
                    core->refreshSources();
                    core->refreshSinks();
                    break;
                }
                case PA_CONTEXT_FAILED:
                case PA_CONTEXT_TERMINATED:
                    // Noted before lost() so that a caller woken by it, or a watcher told of the
                    // disconnect, already sees accessRefused().
                    if (pa_context_errno(c) == PA_ERR_ACCESS) {
                        std::lock_guard lock(core->mutex);
                        core->refused = true;
                    }
                    core->lost();
                    break;
                default:
                    break;
            }
        },
        this);
    // NOAUTOSPAWN keeps the client library from starting a server by itself. An immediate failure
    // goes the same way as a later one and arms the retry.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) lost();
}

// Resets the public state, wakes anyone waiting for the first attempt and arms the retry. Calling
// it twice for one loss does no harm: the second call finds connected already false and the timer
// already set, so it neither announces nor arms again.
void Core::lost() {
    bool wasConnected = false;
    {
        std::lock_guard lock(mutex);
        wasConnected = connected;
        connected = false;
        attempted = true;
        sources.clear();
        sinks.clear();
        defaultSource.reset();
        defaultSink.reset();
    }
    settled.notify_all();
    pendingLists = 0;
    // Failed retries stay silent. A server that is away through four attempts gives one
    // disconnected event, at the moment it was lost.
    if (wasConnected) announce(AudioEvent::disconnected);
    if (stopping || retry) return;
    // The context cannot be dropped from inside its own callback; the retry does it.
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kRetryInterval);
    retry = api->time_new(
        api, &when,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void* self) {
            auto* core = static_cast<Core*>(self);
            // The timer is freed and forgotten before connecting again, since a connect() that
            // fails at once calls lost(), which must find retry null to arm the next attempt.
            api->time_free(e);
            core->retry = nullptr;
            if (core->context) {
                // The callbacks come off before the disconnect. Otherwise the context's change to
                // terminated would run the state callback and enter lost() again from here.
                pa_context_set_state_callback(core->context, nullptr, nullptr);
                pa_context_set_subscribe_callback(core->context, nullptr, nullptr);
                pa_context_disconnect(core->context);
                pa_context_unref(core->context);
                core->context = nullptr;
            }
            core->connect();
        },
        this);
}

// Ticks off one awaited reply; the last one makes the connection count. A bit that is not pending
// is ignored. The mutex is released before the announcement, so a handler can read the complete
// lists at once.
void Core::listArrived(int list) {
    if (!(pendingLists & list)) return;
    pendingLists &= ~list;
    if (pendingLists != 0) return;
    {
        std::lock_guard lock(mutex);
        connected = true;
        attempted = true;
    }
    settled.notify_all();
    announce(AudioEvent::connected);
}

// The fields that sources and sinks share.
template <typename Info>
AudioDevice deviceOf(const Info& i) {
    AudioDevice d;
    d.name = i.name ? i.name : "";
    // The description falls back to the name, so a device without one still has something to show.
    d.description = i.description ? i.description : d.name;
    d.bus = property(i.proplist, PA_PROP_DEVICE_BUS);
    d.formFactor = property(i.proplist, PA_PROP_DEVICE_FORM_FACTOR);
    d.channels = i.sample_spec.channels;
    d.sampleRate = static_cast<int>(i.sample_spec.rate);
    return d;
}

// Called on the loop with the complete list. The comparison must come before the move, which
// empties the new list. While the first lists are still awaited, the arrival is only ticked off
// and the later connected event covers it; afterwards an event goes out only when the content
// differs, so a refresh that returns the same devices is silent.
void Core::finishList(std::vector<AudioDevice>& building, std::vector<AudioDevice>& kept, int list,
                      AudioEvent event) {
    bool changed = false;
    {
        std::lock_guard lock(mutex);
        changed = kept != building;
        kept = std::move(building);
    }
    // A moved-from vector has no promised content, and the next refresh appends to it, so it is
    // emptied explicitly.
    building.clear();
    if (pendingLists & list)
        listArrived(list);
    else if (changed)
        announce(event);
}

// Asks for the whole list even if a single source changed. The callback runs once per source with
// eol at 0 and then once more to close the list, which is when finishList() installs it.
void Core::refreshSources() {
    auto* op = pa_context_get_source_info_list(
        context,
        [](pa_context* c, const pa_source_info* i, int eol, void* self) {
            auto* core = static_cast<Core*>(self);
            if (c != core->context) return;
            if (eol == 0 && i) {
                AudioDevice d = deviceOf(*i);
                // The index tells whether a source is a monitor. A monitor whose sink name is
                // missing still gets monitorOf set, to an empty string, so it stays distinct from
                // an ordinary source.
                if (i->monitor_of_sink != PA_INVALID_INDEX)
                    d.monitorOf = i->monitor_of_sink_name ? i->monitor_of_sink_name : "";
                d.hardware = (i->flags & PA_SOURCE_HARDWARE) != 0;
                core->buildingSources.push_back(std::move(d));
                return;
            }
            core->finishList(core->buildingSources, core->sources, sourceList, AudioEvent::sourcesChanged);
        },
        this);
    // Letting go of the operation does not cancel it; the reply still reaches the callback.
    if (op) pa_operation_unref(op);
}

void Core::refreshSinks() {
    auto* op = pa_context_get_sink_info_list(
        context,
        [](pa_context* c, const pa_sink_info* i, int eol, void* self) {
            auto* core = static_cast<Core*>(self);
            if (c != core->context) return;
            if (eol == 0 && i) {
                AudioDevice d = deviceOf(*i);
                d.monitorSource = i->monitor_source_name ? i->monitor_source_name : "";
                d.hardware = (i->flags & PA_SINK_HARDWARE) != 0;
                core->buildingSinks.push_back(std::move(d));
                return;
            }
            core->finishList(core->buildingSinks, core->sinks, sinkList, AudioEvent::sinksChanged);
        },
        this);
    if (op) pa_operation_unref(op);
}

// Only the default names are kept from the reply. It comes in a single callback, so no building
// list is needed, and a null reply clears both names. As with the lists, the first answer counts
// towards the connection and later ones are announced only if a name differs.
void Core::refreshServer() {
    auto* op = pa_context_get_server_info(
        context,
        [](pa_context* c, const pa_server_info* i, void* self) {
            auto* core = static_cast<Core*>(self);
            if (c != core->context) return;
            bool changed = false;
            {
                std::lock_guard lock(core->mutex);
                std::optional<std::string> source, sink;
                if (i && i->default_source_name) source = i->default_source_name;
                if (i && i->default_sink_name) sink = i->default_sink_name;
                changed = source != core->defaultSource || sink != core->defaultSink;
                core->defaultSource = std::move(source);
                core->defaultSink = std::move(sink);
            }
            if (core->pendingLists & serverList)
                core->listArrived(serverList);
            else if (changed)
                core->announce(AudioEvent::defaultsChanged);
        },
        this);
    if (op) pa_operation_unref(op);
}

class PulseWatch final : public AudioWatch {
public:
    PulseWatch(std::shared_ptr<Core> core, int id) : core_(std::move(core)), id_(id) {}
    // Handlers run with the loop's lock held, so taking it from another thread waits for a running
    // handler to finish, and none starts afterwards. On the loop's thread the alive flag covers a
    // round already in progress. The entry may be gone already, since the system clears the
    // watchers when it is destroyed.
    ~PulseWatch() override {
        LoopLock lock(*core_);
        if (auto it = core_->watchers.find(id_); it != core_->watchers.end()) {
            it->second->alive = false;
            core_->watchers.erase(it);
        }
    }

private:
    std::shared_ptr<Core> core_;
    int id_;
};

// What record and playback streams share: the stream, its start and its end.
class PulseStream {
public:
    PulseStream(std::shared_ptr<Core> core, int channels, AudioSystem::EndHandler ended)
        : core_(std::move(core)), channels_(channels), ended_(std::move(ended)) {}

    // Under the loop's lock: makes the stream; false with `error` set when it cannot.
    bool make(const char* name, AudioError& error) {
        if (!core_->context || pa_context_get_state(core_->context) != PA_CONTEXT_READY) {
            error = {AudioErrorKind::noServer, "not connected to the sound server"};
            return false;
        }
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(kAudioSampleRate),
                                  static_cast<uint8_t>(channels_)};
        // The count is checked as an int because the narrowing to eight bits above can wrap: 257
        // channels would become 1 in the spec and pass PulseAudio's own check.
        if (channels_ <= 0 || channels_ > static_cast<int>(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&spec)) {
            error = {AudioErrorKind::streamFailed, "unsupported channel count"};
            return false;
        }
        stream_ = pa_stream_new(core_->context, name, &spec, nullptr);
        if (!stream_) {
            error = errorOf(pa_context_errno(core_->context));
            return false;
        }
        pa_stream_set_state_callback(
            stream_, [](pa_stream*, void* self) { static_cast<PulseStream*>(self)->stateChanged(); }, this);
        return true;
    }

    // Under the loop's lock, after connecting: waits for the stream to run or fail, unless
    // called on the loop's thread, where later failures go to the end handler.
    bool start(const LoopLock& lock, AudioError& error) {
        // The state callback cannot run until this thread returns to the loop, so the stream is
        // reported as started straight away.
        if (!lock.waitable()) {
            started_ = true;
            return true;
        }
        // A server that never answers still wakes the wait at the limit.
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(core_->loop);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, kStreamStartLimit);
        struct Wake {
            bool late = false;
            pa_threaded_mainloop* loop;
        } limit{false, core_->loop};
        // The timer writes to limit, which lives on this stack frame, so it has to be freed before
        // the function returns on any path.
        pa_time_event* wake = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* w = static_cast<Wake*>(data);
                w->late = true;
                pa_threaded_mainloop_signal(w->loop, 0);
            },
            &limit);
        bool ready = false;
        for (;;) {
            const auto state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) {
                ready = true;
                break;
            }
            if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
                error = errorOf(pa_context_errno(core_->context));
                break;
            }
            if (limit.late) {
                error = {AudioErrorKind::streamFailed, "the sound server did not start the stream"};
                break;
            }
            // The state callback or the limit signals; a spurious wake-up only loops again.
            pa_threaded_mainloop_wait(core_->loop);
        }
        // Freed after the loop whatever the outcome, while limit is still in scope.
        api->time_free(wake);
        // From here on stateChanged() reports failures to the end handler. On failure it stays
        // false, because the caller gets the error as the return value and the handler must not
        // report it a second time.
        started_ = ready;
        return ready;
    }

    // Under the loop's lock: no handler runs after this.
    void close() {
        // Makes a second close harmless: a failed open() closes the stream, and the owner's
        // destructor closes again.
        if (!stream_) return;
        // Taken off first, so that a disconnect made by the owner is not reported to the end
        // handler as a stream that ended by itself.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        if (pa_stream_get_state(stream_) == PA_STREAM_READY ||
            pa_stream_get_state(stream_) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    pa_stream* stream() const { return stream_; }
    int channels() const { return channels_; }
    Core& core() const { return *core_; }

private:
    // Before the stream has started, this only wakes the wait in start(), which reads the state
    // itself. Afterwards, a failed or terminated stream calls the end handler once. Runs on the
    // loop with its lock held.
    void stateChanged() {
        const auto state = pa_stream_get_state(stream_);
        if (!started_) {
            pa_threaded_mainloop_signal(core_->loop, 0);
            return;
        }
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !over_) {
            over_ = true;
            AudioError error = errorOf(pa_context_errno(pa_stream_get_context(stream_)));
            // A context that died takes its streams with it, whatever the stream's own errno.
            if (pa_context_get_state(pa_stream_get_context(stream_)) != PA_CONTEXT_READY)
                error.kind = AudioErrorKind::noServer;
            if (ended_) ended_(error);
        }
    }

    std::shared_ptr<Core> core_;
    pa_stream* stream_ = nullptr;
    int channels_;
    AudioSystem::EndHandler ended_;
    bool started_ = false;
    // Keeps the end handler to one call, even if both failed and terminated are reported.
    bool over_ = false;
};

class PulseRecord final : public AudioStream {
public:
    PulseRecord(std::shared_ptr<Core> core, int channels, AudioSystem::ChunkHandler chunks,
                AudioSystem::EndHandler ended)
        : stream_(std::move(core), channels, std::move(ended)), chunks_(std::move(chunks)) {}

    // The lock is held for the close alone. The members, the handlers and the buffer among them,
    // are destroyed after it, when no callback can reach them any more.
    ~PulseRecord() override {
        LoopLock lock(stream_.core());
        stream_.close();
    }

    bool open(const std::optional<std::string>& source, AudioError& error) {
        LoopLock lock(stream_.core());
        if (!stream_.make("Orvane record", error)) return false;
        // Set before connecting, so the first fragment already finds it.
        pa_stream_set_read_callback(
            stream_.stream(), [](pa_stream*, size_t, void* self) { static_cast<PulseRecord*>(self)->read(); },
            this);
        const auto frameBytes = static_cast<uint32_t>(sizeof(float) * stream_.channels());
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // With two channels a frame takes 8 bytes, so 512 frames ask for fragments of 4096 bytes.
        // The fields set to -1 leave the choice to the server.
        attr.fragsize = static_cast<uint32_t>(kRecordFragmentFrames) * frameBytes;
        attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        // A stream on a named device ends with it instead of moving to another device.
        auto flags = PA_STREAM_ADJUST_LATENCY;
        if (source) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_.stream(), source ? source->c_str() : nullptr, &attr, flags) <
            0) {
            error = errorOf(pa_context_errno(stream_.core().context));
            stream_.close();
            return false;
        }
        const bool ok = stream_.start(lock, error);
        {
            // The getters read refused under this mutex, not under the loop's lock. Only a refusal
            // sets it; a failure of another kind, such as a missing device, leaves the last answer
            // standing.
            std::lock_guard guard(stream_.core().mutex);
            if (ok)
                stream_.core().refused = false;
            else if (error.kind == AudioErrorKind::accessRefused)
                stream_.core().refused = true;
        }
        if (!ok) stream_.close();
        return ok;
    }

private:
    // Runs on the loop and empties what the server has delivered. Each peeked fragment has to be
    // dropped before the next can be seen, while an empty peek (0 bytes) must not be dropped,
    // hence the early return. For two channels, 4096 bytes become 512 frames and 1024 floats.
    void read() {
        pa_stream* s = stream_.stream();
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(stream_.channels());
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            // A hole (no data) is dropped like any fragment.
            if (data) {
                const std::size_t frames = bytes / frameBytes;
                // The server's memory need not be aligned for floats.
                buffer_.resize(frames * static_cast<std::size_t>(stream_.channels()));
                std::memcpy(buffer_.data(), data, frames * frameBytes);
                if (frames > 0 && chunks_)
                    chunks_(AudioChunk{buffer_.data(), frames, stream_.channels(), kAudioSampleRate});
            }
            pa_stream_drop(s);
        }
    }

    PulseStream stream_;
    AudioSystem::ChunkHandler chunks_;
    // Reused between fragments. A chunk points into it, so a handler that wants the samples after
    // it returns must copy them.
    std::vector<float> buffer_;
};

class PulsePlayback final : public AudioPlayback {
public:
    PulsePlayback(std::shared_ptr<Core> core, int channels, AudioSystem::PullHandler pull,
                  AudioSystem::EndHandler ended)
        : stream_(std::move(core), channels, std::move(ended)), pull_(std::move(pull)) {}

    ~PulsePlayback() override {
        LoopLock lock(stream_.core());
        stream_.close();
    }

    bool open(const std::optional<std::string>& sink, AudioError& error) {
        LoopLock lock(stream_.core());
        if (!stream_.make("Orvane playback", error)) return false;
        pa_stream_set_write_callback(
            stream_.stream(),
            [](pa_stream*, size_t, void* self) { static_cast<PulsePlayback*>(self)->feed(true); }, this);
        const auto frameBytes = static_cast<uint32_t>(sizeof(float) * stream_.channels());
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        // For two channels this is 4096 frames of 8 bytes, 32768 bytes queued at the server.
        attr.tlength = static_cast<uint32_t>(kPlaybackTargetFrames) * frameBytes;
        attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
        auto flags = PA_STREAM_ADJUST_LATENCY;
        if (sink) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_playback(stream_.stream(), sink ? sink->c_str() : nullptr, &attr, flags,
                                       nullptr, nullptr) < 0) {
            error = errorOf(pa_context_errno(stream_.core().context));
            stream_.close();
            return false;
        }
        // The server asks for the first sound itself, through the write callback.
        if (!stream_.start(lock, error)) {
            stream_.close();
            return false;
        }
        return true;
    }

    // Queues the samples and sends what the server has room for now; the rest follows from the
    // write callback. May be called from any thread, the pull handler included.
    void write(const float* samples, std::size_t count) override {
        const auto channels = static_cast<std::size_t>(stream_.channels());
        // Cuts a trailing partial frame, which would shift the channels of everything after it: 5
        // samples for two channels become 4. The channel count is not zero here, because open()
        // rejects such a stream.
        count -= count % channels;
        LoopLock lock(stream_.core());
        if (!stream_.stream()) return;
        // Written samples are erased once they fill more than half of the queue. With 1000 samples
        // and start_ at 600 the last 400 move to the front; at 500 nothing moves yet. This avoids
        // shifting the queue on each small write.
        if (start_ > 0 && start_ * 2 > pending_.size()) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        pending_.insert(pending_.end(), samples, samples + count);
        // No pulling here, since this may be the caller's thread.
        feed(false);
    }

private:
    // Under the loop's lock: fills what the server asks for, queued samples first; the pull
    // handler is asked only on the loop's thread.
    void feed(bool pull) {
        pa_stream* s = stream_.stream();
        // Samples queued before the stream is ready stay in pending_ until the server first asks
        // for sound.
        if (!s || pa_stream_get_state(s) != PA_STREAM_READY) return;
        const std::size_t channels = static_cast<std::size_t>(stream_.channels());
        const std::size_t frameBytes = sizeof(float) * channels;
        const size_t writable = pa_stream_writable_size(s);
        if (writable == static_cast<size_t>(-1)) return;
        std::size_t room = writable / frameBytes;
        // Counted in whole frames. With two channels, 8192 writable bytes are room for 1024
        // frames; 600 queued samples fill 300 of them and leave 724 for the pull handler.
        const std::size_t queued = std::min(room, (pending_.size() - start_) / channels);
        if (queued > 0) {
            pa_stream_write(s, pending_.data() + start_, queued * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            start_ += queued * channels;
            room -= queued;
        }
        if (start_ == pending_.size()) {
            pending_.clear();
            start_ = 0;
        }
        if (room == 0 || !pull || !pull_) return;
        pulled_.resize(room * channels);
        // The handler's answer is capped at the room it was given, so a larger number cannot make
        // the write read past pulled_. Fewer frames than asked are fine: only those made are sent,
        // and none at all sends nothing.
        const std::size_t made = std::min(room, pull_(pulled_.data(), room));
        if (made > 0) pa_stream_write(s, pulled_.data(), made * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
    }

    PulseStream stream_;
    AudioSystem::PullHandler pull_;
    std::vector<float> pending_;
    // Always a multiple of the channel count, as whole frames are written, and back at 0 once the
    // queue runs empty.
    std::size_t start_ = 0;  // first sample of `pending_` not yet written
    std::vector<float> pulled_;
};

class PulseAudioSystem final : public AudioSystem {
public:
    PulseAudioSystem() : core_(std::make_shared<Core>()) {
        core_->loop = pa_threaded_mainloop_new();
        if (!core_->loop) {
            std::lock_guard lock(core_->mutex);
            // Nothing will ever connect, so the first attempt counts as over and
            // waitForFirstAttempt() returns at once. The null loop is what watch(), record() and
            // play() test before touching PulseAudio.
            core_->attempted = true;
            return;
        }
        pa_threaded_mainloop_set_name(core_->loop, "orvane.audio");
        // The first connection is set up before the loop's thread starts, so none of its callbacks
        // can run on that thread before the setup is complete.
        pa_threaded_mainloop_lock(core_->loop);
        core_->connect();
        pa_threaded_mainloop_unlock(core_->loop);
        if (pa_threaded_mainloop_start(core_->loop) < 0) {
            std::lock_guard lock(core_->mutex);
            core_->attempted = true;
            pa_threaded_mainloop_free(core_->loop);
            // Puts the system in the same state as one that never got a loop, which also keeps the
            // destructors from using the freed one.
            core_->loop = nullptr;
        }
    }

    // Must not run on the loop's thread, because both the lock and the stop are forbidden there.
    // Retry, callbacks and context go under the lock; it is released before the stop, which waits
    // for the thread to end and would hang if the loop still needed the lock.
    ~PulseAudioSystem() override {
        if (!core_->loop) return;
        pa_threaded_mainloop_lock(core_->loop);
        core_->stopping = true;
        if (core_->retry) {
            pa_threaded_mainloop_get_api(core_->loop)->time_free(core_->retry);
            core_->retry = nullptr;
        }
        if (core_->context) {
            pa_context_set_state_callback(core_->context, nullptr, nullptr);
            pa_context_set_subscribe_callback(core_->context, nullptr, nullptr);
            pa_context_disconnect(core_->context);
            pa_context_unref(core_->context);
            core_->context = nullptr;
        }
        core_->watchers.clear();
        pa_threaded_mainloop_unlock(core_->loop);
        pa_threaded_mainloop_stop(core_->loop);
    }

    // Returns after the first success or failure, or when the time is up. In the last two cases
    // the system stays usable and keeps trying, so callers check connected() or watch for the
    // event.
    void waitForFirstAttempt(double seconds) {
        std::unique_lock lock(core_->mutex);
        core_->settled.wait_for(lock, std::chrono::duration<double>(seconds),
                                [&] { return core_->attempted; });
    }

    bool connected() const override {
        std::lock_guard lock(core_->mutex);
        return core_->connected;
    }
    std::vector<AudioDevice> sources() const override {
        std::lock_guard lock(core_->mutex);
        return core_->sources;
    }
    std::vector<AudioDevice> sinks() const override {
        std::lock_guard lock(core_->mutex);
        return core_->sinks;
    }
    std::optional<std::string> defaultSource() const override {
        std::lock_guard lock(core_->mutex);
        return core_->defaultSource;
    }
    std::optional<std::string> defaultSink() const override {
        std::lock_guard lock(core_->mutex);
        return core_->defaultSink;
    }
    bool accessRefused() const override {
        std::lock_guard lock(core_->mutex);
        return core_->refused;
    }

    std::unique_ptr<AudioWatch> watch(EventHandler handler) override {
        // Without a loop there are no events, so the caller gets an empty watch instead of null
        // and need not tell the cases apart.
        if (!core_->loop) return std::make_unique<AudioWatch>();
        LoopLock lock(*core_);
        const int id = core_->nextWatcher++;
        auto w = std::make_shared<Core::Watcher>();
        w->handler = std::move(handler);
        core_->watchers.emplace(id, std::move(w));
        return std::make_unique<PulseWatch>(core_, id);
    }

    Result<std::unique_ptr<AudioStream>, AudioError> record(const std::optional<std::string>& source,
                                                            int channels, ChunkHandler chunks,
                                                            EndHandler ended) override {
        if (!core_->loop) return fail(AudioError{AudioErrorKind::noServer, "no sound main loop"});
        auto stream = std::make_unique<PulseRecord>(core_, channels, std::move(chunks), std::move(ended));
        AudioError error;
        // On failure the half-opened stream is destroyed on return; open() has already closed it,
        // so its destructor finds nothing to disconnect.
        if (!stream->open(source, error)) return fail(std::move(error));
        return std::unique_ptr<AudioStream>(std::move(stream));
    }

    Result<std::unique_ptr<AudioPlayback>, AudioError> play(const std::optional<std::string>& sink,
                                                            int channels, PullHandler pull,
                                                            EndHandler ended) override {
        if (!core_->loop) return fail(AudioError{AudioErrorKind::noServer, "no sound main loop"});
        auto stream = std::make_unique<PulsePlayback>(core_, channels, std::move(pull), std::move(ended));
        AudioError error;
        if (!stream->open(sink, error)) return fail(std::move(error));
        return std::unique_ptr<AudioPlayback>(std::move(stream));
    }

private:
    std::shared_ptr<Core> core_;
};

}  // namespace

// Gives back a system even when no server was reached in time; the connection may still come up
// later.
std::shared_ptr<AudioSystem> AudioSystem::connectPulse(double seconds) {
    auto system = std::make_shared<PulseAudioSystem>();
    system->waitForFirstAttempt(seconds);
    return system;
}

std::shared_ptr<AudioSystem> AudioSystem::system() {
    // Made on the first call and shared by the whole process. The language makes this
    // initialisation safe between threads: callers arriving meanwhile wait until the first attempt
    // has settled or timed out.
    static const std::shared_ptr<AudioSystem> shared = connectPulse();
    return shared;
}

}  // namespace orvane
