/*
 * An in-memory camera layer whose cameras, pictures and errors are scripted by its caller. The
 * layer, its opened devices and its watches share one State, guarded by one mutex and kept alive
 * by whichever of them lasts longest. push and failNext queue what readFrame will take out, and
 * add and remove change presence and then tell the watchers. What devices do is tallied in a
 * per-camera record, which waitForReads and waitForClose wait on through the same condition
 * variable that wakes blocked reads and opens.
 */
#include "platform/camera/camera_device_fake.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace orvane {

namespace {

// Negative times become zero, so a wait given -1 tests its condition and returns at once.
std::chrono::duration<double> seconds(double s) { return std::chrono::duration<double>(std::max(s, 0.0)); }

}  // namespace

struct FakeCameraLayer::State {
    struct Entry {
        Camera camera;
        bool present = true;
        Record record;
        std::deque<std::pair<std::vector<std::uint8_t>, std::optional<CameraStreamFormat>>> pictures;
        std::deque<CameraDeviceError> failures;
    };

    mutable std::mutex mutex;
    // Reads, held opens and the waitFor calls all sleep here on different conditions, so changes
    // use notify_all; notify_one could wake a waiter that has nothing to do.
    mutable std::condition_variable changed;
    // A deque keeps references valid when entries are added at the end, and readFrame depends on
    // that: it holds an Entry pointer while its wait releases the mutex.
    std::deque<Entry> entries;  // in plugging order; unplugged ones stay for their record (and stay put)
    std::map<int, HotplugHandler> watchers;
    int nextWatcher = 0;
    bool opensHeld = false;

    // The caller must hold the mutex. Unplugged cameras are found too, so callers that care check
    // present themselves.
    Entry* find(const std::string& id) {
        for (Entry& e : entries) {
            if (e.camera.info.id == id) return &e;
        }
        return nullptr;
    }
    const Entry* find(const std::string& id) const { return const_cast<State*>(this)->find(id); }

    // Must be called without the mutex, which is not recursive. Handlers are copied under the lock
    // and called after it is released, so a handler may call back into the layer, for instance to
    // list or open cameras. They run on the thread that called add or remove.
    void notify(const CameraHotplug& event) {
        std::vector<HotplugHandler> handlers;
        {
            std::lock_guard lock(mutex);
            for (const auto& [key, handler] : watchers) handlers.push_back(handler);
        }
        for (const HotplugHandler& h : handlers) h(event);
    }
};

class FakeCameraLayer::Device final : public CameraDevice {
public:
    Device(std::shared_ptr<State> state, std::string id) : state_(std::move(state)), id_(std::move(id)) {}
    // Closing works for an unplugged camera too, since its entry remains. The notification is what
    // lets waitForClose see the count fall.
    ~Device() override {
        std::lock_guard lock(state_->mutex);
        if (State::Entry* e = state_->find(id_)) {
            e->record.streaming = false;
            --e->record.openDevices;
        }
        state_->changed.notify_all();
    }

    Result<std::vector<CameraFormat>, CameraDeviceError> formats() override {
        std::lock_guard lock(state_->mutex);
        State::Entry* e = state_->find(id_);
        if (!e || !e->present) return fail(gone());
        return e->camera.formats;
    }

    Result<CameraStreamFormat, CameraDeviceError> setFormat(CameraPixelFormat pixelFormat, int width,
                                                            int height) override {
        std::lock_guard lock(state_->mutex);
        State::Entry* e = state_->find(id_);
        if (!e || !e->present) return fail(gone());
        if (e->camera.formatError) return fail(*e->camera.formatError);
        // YUYV takes two bytes a pixel, so a width of 640 gives 1280 bytes a line; MJPEG has no
        // fixed line length and gets 0.
        const CameraStreamFormat taken{pixelFormat, width, height,
                                       pixelFormat == CameraPixelFormat::yuyv ? width * 2 : 0};
        e->record.format = taken;
        format_ = taken;
        return taken;
    }

    Result<double, CameraDeviceError> setFrameRate(int framesPerSecond) override {
        std::lock_guard lock(state_->mutex);
        State::Entry* e = state_->find(id_);
        if (!e || !e->present) return fail(gone());
        // Noted before the scripted error is checked, so a refused rate still shows in the record.
        // setFormat does the reverse and records accepted formats alone.
        e->record.frameRateAsked = framesPerSecond;
        if (e->camera.frameRateError) return fail(*e->camera.frameRateError);
        return e->camera.takenFrameRate.value_or(static_cast<double>(framesPerSecond));
    }

    Result<Unit, CameraDeviceError> startStreaming() override {
        std::lock_guard lock(state_->mutex);
        State::Entry* e = state_->find(id_);
        if (!e || !e->present) return fail(gone());
        if (e->camera.streamError) return fail(*e->camera.streamError);
        ++e->record.streamStarts;
        e->record.streaming = true;
        return Unit{};
    }

    // Outcomes are checked in a fixed order: unplugged, then a queued failure, then a picture,
    // then the time-out. With one failure and one picture queued, the first call returns the error
    // and the second delivers the picture, whichever was queued first.
    Result<bool, CameraDeviceError> readFrame(double timeoutSeconds, const PictureHandler& handler) override {
        std::vector<std::uint8_t> bytes;
        CameraStreamFormat format = format_;
        {
            std::unique_lock lock(state_->mutex);
            State::Entry* e = state_->find(id_);
            if (!e) return fail(gone());
            const auto ready = [&] { return !e->present || !e->failures.empty() || !e->pictures.empty(); };
            if (!e->record.streaming)
                return fail(CameraDeviceError{CameraDeviceErrorKind::failed, "not streaming"});
            state_->changed.wait_for(lock, seconds(timeoutSeconds), ready);
            if (!e->present) return fail(gone());
            if (!e->failures.empty()) {
                const CameraDeviceError error = e->failures.front();
                e->failures.pop_front();
                return fail(error);
            }
            if (e->pictures.empty()) return false;
            bytes = std::move(e->pictures.front().first);
            // A format pushed with the picture overrides the one from setFormat for this picture
            // alone.
            if (e->pictures.front().second) format = *e->pictures.front().second;
            e->pictures.pop_front();
        }
        // The mutex is free here, so the handler may use the layer. The bytes live in a local and
        // last until the call returns.
        if (handler) handler(CameraPicture{format, bytes.data(), bytes.size()});
        {
            std::lock_guard lock(state_->mutex);
            // Counted after the handler returns, so a waitForReads that succeeds means that many
            // handler calls have finished.
            if (State::Entry* e = state_->find(id_)) ++e->record.picturesRead;
        }
        state_->changed.notify_all();
        return true;
    }

    void stopStreaming() override {
        std::lock_guard lock(state_->mutex);
        if (State::Entry* e = state_->find(id_)) e->record.streaming = false;
    }

private:
    CameraDeviceError gone() const { return {CameraDeviceErrorKind::gone, id_ + ": No such device"}; }

    std::shared_ptr<State> state_;
    std::string id_;
    CameraStreamFormat format_;
};

class FakeCameraLayer::Watch final : public CameraDeviceWatch {
public:
    Watch(std::shared_ptr<State> state, int key) : state_(std::move(state)), key_(key) {}
    ~Watch() override {
        std::lock_guard lock(state_->mutex);
        state_->watchers.erase(key_);
    }

private:
    std::shared_ptr<State> state_;
    int key_;
};

FakeCameraLayer::FakeCameraLayer() : state_(std::make_shared<State>()) {}
FakeCameraLayer::~FakeCameraLayer() = default;

std::vector<CameraDeviceInfo> FakeCameraLayer::devices() {
    std::lock_guard lock(state_->mutex);
    std::vector<CameraDeviceInfo> list;
    for (const State::Entry& e : state_->entries) {
        if (e.present) list.push_back(e.camera.info);
    }
    return list;
}

Result<std::unique_ptr<CameraDevice>, CameraDeviceError> FakeCameraLayer::open(
    const CameraDeviceInfo& device) {
    std::unique_lock lock(state_->mutex);
    // Waits without a time limit until holdOpens(false). The camera is looked up afterwards, so
    // one removed during the hold is reported as gone.
    state_->changed.wait(lock, [this] { return !state_->opensHeld; });
    State::Entry* e = state_->find(device.id);
    if (!e || !e->present)
        return fail(CameraDeviceError{CameraDeviceErrorKind::gone, device.path + ": No such device"});
    // Counts attempts on a present camera, including those that then fail with openError;
    // openDevices counts successes alone.
    ++e->record.opens;
    if (e->camera.openError) return fail(*e->camera.openError);
    ++e->record.openDevices;
    return std::unique_ptr<CameraDevice>(std::make_unique<Device>(state_, device.id));
}

void FakeCameraLayer::holdOpens(bool held) {
    std::lock_guard lock(state_->mutex);
    state_->opensHeld = held;
    state_->changed.notify_all();
}

std::unique_ptr<CameraDeviceWatch> FakeCameraLayer::watch(HotplugHandler handler) {
    std::lock_guard lock(state_->mutex);
    // Keys are not reused, so a Watch being destroyed erases its own handler and no other.
    const int key = state_->nextWatcher++;
    state_->watchers.emplace(key, std::move(handler));
    return std::make_unique<Watch>(state_, key);
}

// Plugging in a known id replaces the camera's description but keeps its record and any queued
// failures, as a replugged device would continue its history.
void FakeCameraLayer::add(Camera camera) {
    // Copied first, because camera is moved away before the watchers are told.
    const CameraDeviceInfo info = camera.info;
    {
        std::lock_guard lock(state_->mutex);
        if (State::Entry* e = state_->find(info.id)) {
            e->camera = std::move(camera);
            e->present = true;
        } else {
            State::Entry entry;
            entry.camera = std::move(camera);
            state_->entries.push_back(std::move(entry));
        }
    }
    state_->changed.notify_all();
    state_->notify({CameraHotplug::Kind::added, info});
}

void FakeCameraLayer::remove(const std::string& id) {
    CameraDeviceInfo info;
    {
        std::lock_guard lock(state_->mutex);
        State::Entry* e = state_->find(id);
        // An unknown or already unplugged id sends no second removed event.
        if (!e || !e->present) return;
        e->present = false;
        // Undelivered pictures do not survive a replug. Waking the waiters afterwards makes a
        // blocked readFrame return gone without sitting out its time-out.
        e->pictures.clear();
        info = e->camera.info;
    }
    state_->changed.notify_all();
    state_->notify({CameraHotplug::Kind::removed, info});
}

void FakeCameraLayer::push(const std::string& id, std::vector<std::uint8_t> bytes,
                           std::optional<CameraStreamFormat> format) {
    {
        std::lock_guard lock(state_->mutex);
        // An unknown id is ignored, while an unplugged camera still queues the picture.
        if (State::Entry* e = state_->find(id)) e->pictures.emplace_back(std::move(bytes), format);
    }
    state_->changed.notify_all();
}

void FakeCameraLayer::failNext(const std::string& id, CameraDeviceError error) {
    {
        std::lock_guard lock(state_->mutex);
        if (State::Entry* e = state_->find(id)) e->failures.push_back(std::move(error));
    }
    state_->changed.notify_all();
}

FakeCameraLayer::Record FakeCameraLayer::record(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    const State::Entry* e = state_->find(id);
    // Returns a copy, so the caller can inspect it without the lock; an unknown id gives a default
    // Record.
    return e ? e->record : Record{};
}

bool FakeCameraLayer::waitForReads(const std::string& id, int count, double s) const {
    std::unique_lock lock(state_->mutex);
    // The camera is looked up afresh on each wake, so the wait may begin before it has been added.
    // The count covers all reads so far, not those since the call.
    return state_->changed.wait_for(lock, seconds(s), [&] {
        const State::Entry* e = state_->find(id);
        return e && e->record.picturesRead >= count;
    });
}

bool FakeCameraLayer::waitForClose(const std::string& id, double s) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, seconds(s), [&] {
        const State::Entry* e = state_->find(id);
        // An unknown or never opened camera counts as closed, so this returns true at once.
        return !e || e->record.openDevices == 0;
    });
}

}  // namespace orvane
