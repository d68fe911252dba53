#pragma once

#include <QObject>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/audio_system.h"

namespace orvane {

class MainQueue;

// A level meter of one microphone (the default input or a chosen one) for the views to
// show. Main thread only, except the level step, which runs on the sound server's thread.
// `level` signals only when it changes.
class MicLevel : public QObject {
    Q_OBJECT

public:
    // Seconds between two publishes of the level.
    static constexpr double kTick = 0.05;

    // `queue` (default: the main queue) runs the publish timer and the restarts.
    explicit MicLevel(std::shared_ptr<AudioSystem> audio, MainQueue* queue = nullptr,
                      QObject* parent = nullptr);
    // A meter fixed at `level` for good.
    explicit MicLevel(double level, QObject* parent = nullptr);
    ~MicLevel() override;

    double level() const { return level_; }
    bool metering() const { return stream_ != nullptr; }
    const std::optional<std::string>& listening() const { return listening_; }

    // Meters the microphone `id` (none: the default input); an id the server does not list
    // meters the default input. While asked to meter, a meter that loses its device or the
    // server takes up metering again when they return.
    void start(std::optional<std::string> id);
    // Stops metering and shows 0. Does nothing for a fixed meter.
    void stop();

    bool allowed() const;
    static bool refused(const AudioSystem& audio) { return audio.accessRefused(); }

    // The level one block of sound shows: the first channel's loudness from -60 dB (0) to
    // 0 dB (1).
    static double levelOf(const float* samples, std::size_t frames, int channels);

signals:
    void levelChanged();

private:
    struct Held {
        std::mutex mutex;
        double latest = 0;
    };

    void open();
    void close();
    void publish(int generation);
    void setLevel(double level);

    std::shared_ptr<AudioSystem> audio_;
    MainQueue* queue_ = nullptr;
    std::optional<double> still_;
    double level_ = 0;
    bool asked_ = false;  // started and not stopped
    std::optional<std::string> listening_;
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
    std::unique_ptr<AudioStream> stream_;
    std::unique_ptr<AudioWatch> watch_;
    int generation_ = 0;  // bumped whenever a stream closes, so its timer and end go stale
    std::shared_ptr<MicLevel*> self_;
};

}  // namespace orvane
