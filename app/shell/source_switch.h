#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/app_model.h"
#include "app/shell/options.h"
#include "app/sources/camera_source.h"
#include "app/sources/frame_delivery.h"
#include "app/sources/frame_source.h"
#include "app/sources/video_file_source.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {

// The frame source in use: starts the chosen one, follows cameras coming, going and
// failing, and restarts a failing camera after a second. Main thread only; the news of the
// cameras arrives on their own threads and is handed over to the main queue.
class SourceSwitch : public QObject {
public:
    SourceSwitch(AppModel& model, std::shared_ptr<CameraDeviceLayer> devices, FrameDelivery& delivery,
                 const Options& options);
    ~SourceSwitch() override;

    // The command line's source, else the stored one, else the first camera.
    SourceChoice initialSource();
    // Replaces the running source; nothing while paused. While a substitute is set, it is
    // started instead of `choice`.
    void start(const SourceChoice& choice);
    // The test picture of the launch is made at once, so its first picture, the costliest, is
    // drawn while the rest of the launch goes on; the first `start` of that choice takes it.
    void prepare(const SourceChoice& choice);
    // What the first-run tour shows in place of the chosen source (its example clip or a video
    // of the user's); none gives the choice back. Takes effect at the next `start`.
    void setDemoSource(std::optional<SourceChoice> demo) { demo_ = std::move(demo); }
    // The same as giving none, without an empty optional to move from (GCC's checker took its
    // unset contents for read).
    void clearDemoSource() { demo_.reset(); }
    const std::optional<SourceChoice>& demoSource() const { return demo_; }
    // Asked at every start of a video file for the sound it plays; none leaves the video silent.
    using VideoSoundMaker = std::function<std::shared_ptr<VideoFileSource::Sound>()>;
    void setVideoSoundMaker(VideoSoundMaker make) { makeVideoSound_ = std::move(make); }
    // A running video source plays its own sound, which then feeds the listener.
    bool hasVideoSound() const { return videoSound_ != nullptr; }
    // Told on the main thread of every source that could not start, after the model's error
    // is set.
    void setOnFailure(std::function<void(const std::string& text)> told) { onFailure_ = std::move(told); }
    // Pausing stops the source and drops the frames under way; resuming starts nothing.
    void setPaused(bool paused);
    // At quit: the source stops, the object stays.
    void stopForQuit();
    // Waits until the cameras handed to the starting worker so far have opened or failed (their
    // failures are then on the main queue); false when the worker is gone.
    bool waitForStarts();

    // Lists the cameras now and from then on whenever one comes or goes.
    void observeCameras();
    void cameraDisconnected(const CameraSource::Event& event);
    void cameraConnected(const CameraSource::Event& event);
    void cameraFailed(const CameraSource::Event& event);

    FrameSource* source() const { return source_.get(); }
    CameraSource* camera() const { return dynamic_cast<CameraSource*>(source_.get()); }
    const std::optional<std::string>& lostCameraID() const { return lostCameraID_; }

private:
    std::vector<CameraSource::Info> listCameras();
    void begin(FrameSource* started, std::int64_t generation);
    void fail(const std::string& text);

    AppModel& model_;
    std::shared_ptr<CameraDeviceLayer> devices_;
    FrameDelivery& delivery_;
    const Options& options_;
    std::unique_ptr<CameraDeviceWatch> watch_;
    // Shared with the worker that starts a camera, which may still be opening it when it is
    // replaced.
    std::shared_ptr<FrameSource> source_;
    std::unique_ptr<FrameSource> prepared_;
    VideoSoundMaker makeVideoSound_;
    std::function<void(const std::string&)> onFailure_;
    std::shared_ptr<VideoFileSource::Sound> videoSound_;
    std::optional<std::string> lostCameraID_;
    std::optional<SourceChoice> demo_;
    // Counts every start and pause, so a delayed restart knows whether its source still runs.
    std::int64_t serial_ = 0;
    bool paused_ = false;
    // Opening a camera and starting its stream may take seconds: never on the main thread. A
    // quit does not wait for a camera that does not open. Last, so it ends first.
    SerialQueue starter_{"orvane.camera.start", SerialQueue::AtQuit::close};
};

}  // namespace orvane
