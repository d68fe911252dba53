#pragma once

#include <QColor>
#include <QImage>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/record_settings.h"
#include "core/base/result.h"
#include "platform/screens/screens.h"

class QWidget;

namespace orvane {

class AudioSystem;
class EffectEngine;
class ScreenCapture;

// Records one take at a time: grabs of the stage screen (or, for an exact-alpha take, a
// picture composed from the application's own windows), the system's and the microphone's
// sound, all written by a `MovieWriter`. Made once by the controller and kept for the whole
// process. `start` and `stop` run on the main thread; grabs and sound are handled on the
// recorder's own queue.
class Recorder {
public:
    enum class Failure { noDisplay, noApp, denied };

    // The backdrop that fills the menu-bar rows of a backdrop take.
    struct Backdrop {
        QColor color;
        QImage image;  // null: the colour alone
    };

    // What a finished take left.
    struct Take {
        std::filesystem::path url;
        std::int64_t frames = 0;
        // Slots of the frame rate, up to the last picture, that hold no picture.
        std::int64_t dropped = 0;
        // The take stopped early on a failure (`onProblem` said which); the file keeps what
        // was written before it.
        bool cutShort = false;
    };

    // What the recorder reaches outside; tests give fakes.
    struct Services {
        std::function<std::unique_ptr<ScreenCapture>()> capture;
        // None: the user's sound server, reached only when a take asks for sound.
        std::shared_ptr<AudioSystem> audio;
        // Where keyed frames are un-mixed; none keys on the processor. Outlives the recorder.
        EffectEngine* engine = nullptr;
        // The application's windows an exact-alpha picture is made of, bottom first; none:
        // every visible top-level widget as the X server stacks them.
        std::function<std::vector<QWidget*>()> windows;
    };

    // The real X screen and the user's sound server.
    Recorder();
    explicit Recorder(Services services);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Starts a take on `screen` and gives the movie's path, or the user's text of what went
    // wrong. A failed start stops whatever it started and leaves no file. `chrome`: the
    // application's control windows, left out of an exact-alpha picture. `seconds`: a timed
    // take, whose movie is exactly that long when it is stopped at its end or later.
    Result<std::filesystem::path, std::string> start(const RecordSettings& settings, const ScreenInfo& screen,
                                                     const std::vector<QWidget*>& chrome, bool exactAlpha,
                                                     const std::optional<Backdrop>& backdrop,
                                                     bool fillsMenuBar,
                                                     std::optional<double> seconds = std::nullopt);

    // Ends the take and finishes the movie off the main thread (a long backlog may take a
    // while); `done` runs on the main thread with the take, or none when no take ran or the
    // file could not be finished (then it is deleted and the reason logged).
    void stop(std::function<void(std::optional<Take>)> done);
    // The same, waiting; for quitting during a take.
    std::optional<Take> stopAndWait();
    // The same, waiting for the file until `timeout` seconds pass without a frame written;
    // none when it was not finished by then (it goes on being finished on the recorder's own
    // thread). `waiting` runs on the calling thread every tenth of a second of the wait.
    std::optional<Take> stopAndWait(double timeout, const std::function<void()>& waiting = {});

    // A take is running: the capture is live.
    bool running() const;
    // When the running take started capturing; none outside a take.
    std::optional<std::chrono::system_clock::time_point> startedAt() const;
    // The file of the current or last take.
    std::optional<std::filesystem::path> url() const;

    // Runs on the main thread when the capture stopped by itself during a take; the file has
    // been finished by then (none when it could not be).
    std::function<void(std::optional<Take>)> onStoppedByItself;
    // Runs on the main thread with the user's text when the file cannot be written (a full
    // disk, say); the take then stops by itself.
    std::function<void(const std::string&)> onProblem;

    // A colour from "#abc", "aabbcc" and the like; opaque black when the text is no colour.
    static QColor color(const std::string& hex);
    // Red, green and blue in sRGB, 0..1.
    static std::array<float, 3> components(const QColor& color);

    static std::string describe(Failure failure);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvane
