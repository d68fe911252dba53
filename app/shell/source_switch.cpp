/*
 * Holds the running picture source and replaces it when the choice, a pause or a camera event asks
 * for it. start stops the old source and builds the new one, then posts begin to the main queue,
 * which lets the frames flow into the delivery. Each switch raises serial_ and opens a delivery
 * generation: late reports are compared with the serial, and frames carry the generation they were
 * started with. A lost camera is remembered by its id, and the same id coming back starts the
 * source again.
 */
#include "app/shell/source_switch.h"

#include <QPointer>
#include <cstdio>

#include "app/sources/test_pattern_source.h"
#include "app/sources/video_file_source.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"
#include "platform/log/machine.h"

namespace orvane {

SourceSwitch::SourceSwitch(AppModel& model, std::shared_ptr<CameraDeviceLayer> devices,
                           FrameDelivery& delivery, const Options& options)
    : model_(model), devices_(std::move(devices)), delivery_(delivery), options_(options) {}

SourceSwitch::~SourceSwitch() {
    // The watch goes first, so hot-plug news does not come in while the source is being taken
    // down.
    watch_.reset();
    // The source first: its frames go to the delivery, which its owner ends next.
    if (source_) source_->stop();
    source_.reset();
}

std::vector<CameraSource::Info> SourceSwitch::listCameras() { return CameraSource::cameras(*devices_); }

// Looks at the command line first, then at the stored choice, then at the cameras present.
SourceChoice SourceSwitch::initialSource() {
    if (options_.sourceGiven) {
        switch (options_.source.kind) {
            case Options::Source::Kind::test:
            case Options::Source::Kind::sync:
                return SourceChoice::test();
            case Options::Source::Kind::video:
                return SourceChoice::video(options_.source.path);
            case Options::Source::Kind::camera: {
                const auto cameras = listCameras();
                if (options_.cameraName)
                    for (const auto& camera : cameras)
                        if (CameraSource::nameMatches(camera.name, *options_.cameraName))
                            return SourceChoice::camera(camera.id);
                // A name that matches no camera falls through to the first one. With no cameras
                // the id is empty, which start passes on as no id, so the failure is told there.
                return cameras.empty() ? SourceChoice::camera("") : SourceChoice::camera(cameras.front().id);
            }
        }
    }
    const std::optional<SourceChoice> saved = SourceChoice::load();
    // A stored choice other than a camera is used without listing the devices.
    if (saved && saved->kind() != SourceChoice::Kind::camera) return *saved;
    const auto cameras = listCameras();
    // A launch that did not name the camera shows the test picture while there is none; the
    // stored choice stays for when one is connected.
    if (cameras.empty()) {
        if (Log::enabled()) Log::print("no camera: the test picture stands in");
        return SourceChoice::test();
    }
    return saved ? *saved : SourceChoice::camera(cameras.front().id);
}

void SourceSwitch::prepare(const SourceChoice& choice) {
    // Builds the test picture ahead of its start. A second call keeps the first one, and start
    // either uses it or drops it.
    if (choice.kind() != SourceChoice::Kind::test || prepared_) return;
    prepared_ = std::make_unique<TestPatternSource>(options_.source.kind == Options::Source::Kind::sync);
}

// Passes a source's failure to the model, the log, standard error and, when one is set, the
// owner's callback.
void SourceSwitch::fail(const std::string& text) {
    model_.setError(text);
    if (Log::enabled()) Log::print("source error: " + text);
    // Said whether the log is on or not, as the command line's mistakes are.
    std::fprintf(stderr, "source error: %s\n", text.c_str());
    if (onFailure_) onFailure_(text);
}

void SourceSwitch::start(const SourceChoice& asked) {
    // While paused, the request is dropped, not kept for later.
    if (paused_) return;
    // The first-run tour's substitute wins while it is set.
    const SourceChoice choice = demo_.value_or(asked);
    // The old source is stopped before the new one is made, so a camera is released before it may
    // be opened again.
    if (source_) source_->stop();
    source_.reset();
    videoSound_.reset();
    const std::int64_t generation = delivery_.beginGeneration();
    // Reports still under way hold the earlier number. If a camera started under 4 fails after a
    // switch has made it 5, its message is ignored.
    ++serial_;
    lostCameraID_.reset();
    model_.setError(std::nullopt);

    std::unique_ptr<FrameSource> source;
    switch (choice.kind()) {
        case SourceChoice::Kind::camera: {
            CameraResolution resolution =
                CameraSource::resolved(model_.cameraResolution(), Machine::shared().isWeak);
            CameraSource::Environment environment = CameraSource::standardEnvironment();
            environment.devices = devices_;
            // A lost or failing stream is told on the camera queue; a source replaced since is
            // no longer asked about.
            environment.onEvent = [weak = QPointer<SourceSwitch>(this),
                                   serial = serial_](const CameraSource::Event& e) {
                MainQueue::post([weak, serial, e] {
                    if (!weak || weak->serial_ != serial) return;
                    if (e.kind == CameraSource::Event::Kind::disconnected)
                        weak->cameraDisconnected(e);
                    else if (e.kind == CameraSource::Event::Kind::failed)
                        weak->cameraFailed(e);
                });
            };
            auto made =
                CameraSource::make(choice.text().empty() ? std::nullopt : std::optional(choice.text()),
                                   options_.cameraName, model_.mirror(), resolution, std::move(environment));
            if (!made) {
                // The old source is already gone here, so after a failure no source runs until the
                // next start.
                fail(std::string(description(made.error())));
                return;
            }
            source = std::move(made).value();
            break;
        }
        case SourceChoice::Kind::video: {
            // Made before the source, which takes it in its constructor. It may be null, and the
            // video then has no sound to feed.
            if (makeVideoSound_) videoSound_ = makeVideoSound_();
            // Told on the source's thread once the file is open.
            auto onSound = [weak = QPointer<SourceSwitch>(this), serial = serial_](bool hasSound) {
                if (hasSound) return;
                MainQueue::post([weak, serial] {
                    if (weak && weak->serial_ == serial) weak->model_.setSoundSourceName("В видео нет звука");
                });
            };
            source = std::make_unique<VideoFileSource>(choice.text(), videoSound_, std::move(onSound));
            break;
        }
        case SourceChoice::Kind::test:
            source = prepared_ ? std::move(prepared_)
                               : std::make_unique<TestPatternSource>(options_.source.kind ==
                                                                     Options::Source::Kind::sync);
            break;
    }
    // Dropped whether used or not, so a test picture built ahead does not stay around behind a
    // camera or a video.
    prepared_.reset();
    source_ = std::move(source);
    model_.setSourceName(source_->name());
    if (Log::enabled()) Log::print("source: " + source_->name());
    // A bare pointer is enough, because begin compares it with source_ before using it.
    FrameSource* started = source_.get();
    MainQueue::post([weak = QPointer<SourceSwitch>(this), started, generation] {
        if (weak) weak->begin(started, generation);
    });
}

void SourceSwitch::begin(FrameSource* started, std::int64_t generation) {
    if (source_.get() != started) return;  // replaced before it began
    // The delivery is held by address and must outlive the running source; that is why the
    // destructor stops the source.
    auto onFrame = [delivery = &delivery_, generation](Frame frame) {
        delivery->submit(std::move(frame), generation);
    };
    if (auto* video = dynamic_cast<VideoFileSource*>(started)) {
        // A file may take long to open (or be a FIFO): the source opens it on its own thread
        // and a failure comes back here.
        video->begin(std::move(onFrame), [weak = QPointer<SourceSwitch>(this), serial = serial_](
                                             const Result<Unit, VideoFileSource::VideoError>& opened) {
            if (opened) return;
            MainQueue::post([weak, serial, text = opened.error().description()] {
                if (weak && weak->serial_ == serial) weak->fail(text);
            });
        });
        return;
    }
    if (dynamic_cast<CameraSource*>(started)) {
        // The start runs off the main thread, so a slow camera does not hold up the windows. The
        // job shares ownership of the source, which therefore stays alive even if it is replaced
        // before or during its start.
        starter_.async([source = source_, onFrame = std::move(onFrame), weak = QPointer<SourceSwitch>(this),
                        serial = serial_]() mutable {
            auto result = source->start(std::move(onFrame));
            if (result) return;
            MainQueue::post([weak, serial, text = result.error().description] {
                if (weak && weak->serial_ == serial) weak->fail(text);
            });
        });
        return;
    }
    // Other sources start right here on the main thread, so a failure is known at once and needs
    // no serial check.
    if (auto result = started->start(std::move(onFrame)); !result) fail(result.error().description);
}

bool SourceSwitch::waitForStarts() {
    // An empty job waits its turn behind the camera starts already queued, so its return means
    // that those have finished.
    return starter_.sync([] {});
}

void SourceSwitch::setPaused(bool paused) {
    paused_ = paused;
    // Resuming only lifts the block; the caller has to call start to get a picture again.
    if (!paused) return;
    if (source_) source_->stop();
    source_.reset();
    videoSound_.reset();
    // Makes late reports of the stopped source stale, and with them a camera restart still waiting
    // for its second to pass.
    ++serial_;
    delivery_.beginGeneration();
    delivery_.release();
}

void SourceSwitch::stopForQuit() {
    if (source_) source_->stop();
}

void SourceSwitch::observeCameras() {
    // The list is refreshed on each call, while the watch below is set up once.
    model_.setCameras(listCameras());
    if (watch_) return;
    // Hot-plug news arrives on the device layer's thread.
    watch_ = CameraSource::watchDevices(*devices_, [weak = QPointer<SourceSwitch>(this)](
                                                       const CameraSource::Event& e) {
        MainQueue::post([weak, e] {
            if (!weak) return;
            if (e.kind == CameraSource::Event::Kind::connected)
                weak->cameraConnected(e);
            else if (e.kind == CameraSource::Event::Kind::disconnected)
                weak->cameraDisconnected(e);
        });
    });
}

void SourceSwitch::cameraDisconnected(const CameraSource::Event& event) {
    // Refreshed for any camera that goes, even if the one in use is another.
    model_.setCameras(listCameras());
    const CameraSource* running = camera();
    if (!running || !running->owns(event)) return;
    // The stream's end and the hot-plug watch both tell of one unplugging.
    if (lostCameraID_ == running->device().id) return;
    // Lets cameraConnected recognise this camera. The dead source stays in place until start
    // replaces it.
    lostCameraID_ = running->device().id;
    const std::string& name = running->device().name;
    model_.setError("Камера «" + name + "» отключилась. Жду, пока она вернётся…");
    if (Log::enabled()) Log::print("camera lost: " + name);
}

void SourceSwitch::cameraConnected(const CameraSource::Event& event) {
    model_.setCameras(listCameras());
    // A different camera only updates the list; just the one that was lost brings the picture
    // back.
    if (!lostCameraID_ || !event.deviceID || *event.deviceID != *lostCameraID_) return;
    lostCameraID_.reset();
    if (Log::enabled()) Log::print("camera back");
    // A new source is built for the current choice, and start also clears the waiting message.
    start(model_.source());
}

void SourceSwitch::cameraFailed(const CameraSource::Event& event) {
    const CameraSource* running = camera();
    if (!running || !running->owns(event)) return;
    // An empty message counts as none, so the text does not end after its colon.
    const bool described = event.message && !event.message->empty();
    if (Log::enabled()) Log::print("camera error: " + (described ? *event.message : std::string("unknown")));
    model_.setError("Ошибка камеры, перезапускаю: " + (described ? *event.message : std::string("неизвестно")));
    // A switch of source or an unplugging meanwhile cancels the restart.
    MainQueue::postAfter(1.0, [weak = QPointer<SourceSwitch>(this), choice = model_.source(), serial = serial_] {
        // Two failures within the second give one restart. At 0 s and 0.3 s both waits hold serial
        // 7; the restart at 1 s makes it 8, and the wait that ends at 1.3 s no longer matches.
        if (weak && weak->serial_ == serial && weak->source_ && !weak->lostCameraID_) weak->start(choice);
    });
}

}  // namespace orvane
