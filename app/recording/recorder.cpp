#include "app/recording/recorder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "app/recording/grab_copy.h"
#include "app/recording/mask_key.h"
#include "app/recording/movie_writer.h"
#include "app/recording/recording_config.h"
#include "app/recording/slot_ledger.h"
#include "app/recording/stage_cost.h"
#include "app/recording/strip_painter.h"
#include "app/recording/window_map.h"
#include "app/sound/followed_input.h"
#include "app/sound/microphone_source.h"
#include "app/sound/system_sound_source.h"
#include "core/base/choice.h"
#include "platform/audio/audio_system.h"
#include "platform/capture/screen_capture.h"
#include "platform/capture/window_order.h"
#include "platform/clock/clock.h"
#include "platform/dispatch/machine.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/timer_source.h"
#include "platform/layers/layer_tree.h"
#include "platform/log/log.h"
#include "platform/pixels/pixel_buffer_pool.h"

namespace orvane {

namespace {

namespace fs = std::filesystem;
using Track = MovieWriter::SoundTrack;

// Frames waiting for the record queue; a frame beyond them is dropped where it was grabbed.
// Half a second at 30 frames a second: a busy machine leaves the queue without a processor
// for that long at times, and what waits is cheap (a grab, or the windows' own pictures).
constexpr int kQueueDepth = 15;

void log(const std::string& line) {
    if (Log::enabled()) Log::print(line);
}

// One window's part of an exact-alpha picture.
struct Piece {
    QImage picture;  // what it shows, shared with the window, never written to
    QRectF from;     // in the picture's pixels
    QRectF to;       // in the file's pixels
    double opacity = 1;
};

// The application's windows as they stand at one moment, bottom first.
struct StagePicture {
    std::vector<Piece> pieces;
    std::uint64_t version = 0;
    // Media-clock seconds of the look that first saw them so.
    double time = 0;
};

// A tick that comes late names the slots it missed too: each shows the windows as the last
// look before it saw them. Further back than this many slots they have no picture.
constexpr std::int64_t kCatchUpSlots = 30;

// Everything one take owns. The capture and sound threads only copy what they are handed
// and queue it; the rest is touched on the record queue, and by stop once that queue is done
// with the take.
struct TakeState {
    std::unique_ptr<MovieWriter> writer;
    int fps = 30;
    // Frames are taken only while this is set: from the end of the start until stop begins.
    std::atomic<bool> live{false};
    std::atomic<int> pending{0};
    // Frames lost before the record queue saw them (it fell behind, or no buffer was free).
    std::atomic<std::int64_t> lost{0};
    // Why frames were lost, and what each step of the pipeline cost, for the take's log.
    std::atomic<std::int64_t> queueFull{0};
    std::atomic<std::int64_t> noBuffer{0};
    StageCost grabCost;     // capture thread: the grab's copy
    StageCost composeCost;  // main thread: gathering the windows' pictures
    StageCost paintCost;    // record queue: painting them into one picture
    StageCost prepareCost;  // record queue: fitting, keying, painting the strip
    StageCost handCost;     // record queue: handing a frame to the writer (a spill may wait)
    // Record queue: slots of the rate that no picture reached, between pictures.
    std::int64_t gaps = 0;

    // Record queue.
    std::optional<double> first;
    std::int64_t audioSamples = 0;
    std::unique_ptr<MaskKey> keyer;
    std::unique_ptr<StripPainter> painter;
    bool keying = false;
    MaskKey::Light drawnLight{1, 1, 1};
    MaskKey::Geometry geometry;
    int topRows = 0;
    double mapLag = 1.0 / 60;
    EffectEngine* engine = nullptr;
    PixelBufferRef last;
    double lastTime = -1;  // take seconds of `last`
    // A timed take holds exactly this many seconds: pictures and sound after them are left out.
    std::optional<double> seconds;
    // Media-clock seconds when the take went live.
    double startedAt = 0;
    // Media-clock seconds of the latest tick of the take's rate, a picture or not: a screen
    // that stays still to the end still makes the take that long.
    std::atomic<double> lastTick{0};

    std::unique_ptr<PixelBufferPool> grabs;   // the captured area's size
    std::unique_ptr<PixelBufferPool> frames;  // the file's size

    // Exact-alpha takes: what the windows showed when the main thread last looked, handed to
    // the ticks of the take's rate.
    std::mutex stageLock;
    // The latest looks that found the windows changed, oldest first.
    std::deque<std::shared_ptr<const StagePicture>> stages;
    // Record queue: the picture painted from it last, kept while the windows stay the same.
    std::uint64_t paintedVersion = 0;
    PixelBufferRef painted;
    // What was painted into each canvas of the pool the last time (by its pixels' address):
    // only that needs clearing when the canvas comes round again.
    std::map<const void*, QRect> drawnIn;

    // Record queue, after the last frame: the pool of frames and the pictures kept for the next
    // frame.
    // Buffers the writer still holds are freed as it lets go of them.
    void letGoOfPictures() {
        last.reset();
        painted.reset();
        frames.reset();
        drawnIn.clear();
        std::lock_guard lock(stageLock);
        stages.clear();
    }
};

// Scales a picture to the file's size when it differs.
PixelBufferRef fitted(const PixelBufferRef& picture, PixelBufferPool& pool) {
    if (picture->width() == pool.width() && picture->height() == pool.height()) return picture;
    PixelBufferRef out = pool.take();
    if (!out) return nullptr;
    QImage target = out->view();
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, target.width(), target.height()), std::as_const(*picture).view());
    return out;
}

// The slot of the frame rate at `at` seconds of the take.
std::int64_t slotAt(const TakeState& t, double at) { return std::llround(at * t.fps); }

// A picture at `at` seconds lies beyond the end of a timed take.
bool pastEnd(const TakeState& t, double at) { return t.seconds && slotAt(t, at) >= slotAt(t, *t.seconds); }

// Record queue: one picture of the take at `time` seconds of the media clock.
void takeFrame(TakeState& t, PixelBufferRef picture, double time) {
    if (!t.live) return;
    if (!t.first) t.first = time;
    const double at = time - *t.first;
    if (pastEnd(t, at)) return;
    const auto begun = StageCost::Clock::now();

    if (t.keying || t.painter) {
        picture = fitted(picture, *t.frames);
        if (!picture) {
            ++t.lost;
            ++t.noBuffer;
            return;
        }
    }
    if (t.keying && !t.keyer && t.geometry.width > 0 && t.geometry.height > 0) {
        const MaskKey::Light light =
            MaskKey::measure(*picture, WindowMap::shared().latest(), t.geometry, t.drawnLight, t.topRows);
        t.keyer = std::make_unique<MaskKey>(light, t.geometry, t.engine);
        char line[160];
        std::snprintf(line, sizeof line, "record: light %.3f %.3f %.3f (drawn %.3f %.3f %.3f)", light[0],
                      light[1], light[2], t.drawnLight[0], t.drawnLight[1], t.drawnLight[2]);
        log(line);
    }
    if (t.keyer || t.painter) {
        PixelBufferRef out = t.frames->take();
        if (!out) {
            ++t.lost;
            ++t.noBuffer;
            return;
        }
        if (t.keyer)
            t.keyer->key(*picture, WindowMap::shared().entries(time - t.mapLag), *out, t.topRows);
        else
            t.painter->paint(*picture, *out, t.topRows);
        picture = std::move(out);
        t.prepareCost.since(begun);
    }
    const std::int64_t slot = slotAt(t, at);
    const std::int64_t before = t.lastTime < 0 ? -1 : slotAt(t, t.lastTime);
    if (slot > before + 1) t.gaps += slot - before - 1;
    const auto handing = StageCost::Clock::now();
    const bool taken = t.writer->appendVideo(picture, at);
    t.handCost.since(handing);
    if (taken) {
        t.last = std::move(picture);
        t.lastTime = at;
    }
}

// The time line of one sound stream. Its samples follow one another without gaps, so a
// chunk's place comes from the samples before it, not from when it arrived: a busy machine
// hands chunks over late and in bunches. No sample arrives before it was recorded, so when
// one arrives earlier than the line allows, the line started late (its first chunk came
// late) and moves earlier, a little a chunk, so that what follows never lands on what came
// before. A chunk later than the line by `kStreamGap`, or a stream that reopened, starts a
// new line.
class SoundClock {
public:
    static constexpr double kStreamGap = 1.0;
    // At most this much earlier a chunk; 10 % of a chunk of 10 ms.
    static constexpr double kCatchUp = 0.001;

    // Media-clock seconds of the first of `count` samples at `rate` that arrived at `arrival`.
    double place(std::size_t count, int rate, double arrival) {
        std::lock_guard lock(mutex_);
        if (rate != rate_ || restart_) {
            rate_ = rate;
            samples_ = 0;
            base_.reset();
            restart_ = false;
        }
        samples_ += count;
        const double earliest = arrival - static_cast<double>(samples_) / rate;
        if (!base_ || earliest > *base_ + kStreamGap)
            base_ = earliest;
        else if (earliest < *base_)
            base_ = std::max(earliest, *base_ - kCatchUp);
        return *base_ + static_cast<double>(samples_ - count) / rate;
    }
    // The stream reopened: what comes next starts a new line.
    void restart() {
        std::lock_guard lock(mutex_);
        restart_ = true;
    }

private:
    std::mutex mutex_;
    int rate_ = 0;
    std::uint64_t samples_ = 0;
    std::optional<double> base_;
    bool restart_ = false;
};

// Record queue: sound whose first sample was recorded at `start` on the media clock.
void takeSound(TakeState& t, Track track, const std::vector<float>& samples, int channels, int rate,
               double start) {
    if (!t.live || !t.first || channels <= 0 || rate <= 0) return;
    const std::size_t count = samples.size() / static_cast<std::size_t>(channels);
    const double at = start - *t.first;
    // Sound from before the first picture has no place on the take's time line, nor sound
    // after the end of a timed take.
    if (at < 0) return;
    std::size_t kept = count;
    if (t.seconds) {
        const double room = std::floor((static_cast<double>(slotAt(t, *t.seconds)) / t.fps - at) * rate);
        kept = room <= 0 ? 0 : std::min(count, static_cast<std::size_t>(room));
    }
    if (kept == 0) return;
    const std::span<const float> part(samples.data(), kept * static_cast<std::size_t>(channels));
    if (t.writer->appendSound(track, part, channels, rate, at)) ++t.audioSamples;
}

// Record queue: the picture before stays on screen at `at` seconds of the take. Repeating
// it keeps one frame per slot of the rate, so the encoders' reordering never meets a gap.
void repeatLastAt(TakeState& t, double at) {
    if (!t.last || pastEnd(t, at) || slotAt(t, at) <= slotAt(t, t.lastTime)) return;
    if (t.writer->appendVideo(t.last, at)) t.lastTime = at;
}

// Record queue: a grab that found nothing new on the screen.
void repeatLast(TakeState& t, double time) {
    if (t.live && t.first) repeatLastAt(t, time - *t.first);
}

// Record queue, after the last grab: the take's length decides the last frame, whatever came
// late or was lost before it. A timed take that ran its course (`ranItsCourse`) is exactly as
// long as asked; any other ends with the slot of its last tick.
void closeTake(TakeState& t, bool ranItsCourse) {
    if (!t.first) return;
    std::int64_t length = std::max(slotAt(t, t.lastTick.load() - *t.first), slotAt(t, t.lastTime)) + 1;
    if (t.seconds) length = ranItsCourse ? slotAt(t, *t.seconds) : std::min(length, slotAt(t, *t.seconds));
    // The last picture fills the last slot, so the file's last frame ends at the end. Slots
    // after the one it holds had no picture of their own.
    if (t.last && length - 1 > slotAt(t, t.lastTime) + 1) t.gaps += length - 2 - slotAt(t, t.lastTime);
    if (length >= 1) repeatLastAt(t, static_cast<double>(length - 1) / t.fps);
}

// Record queue: the frame of the tick at `time` (media clock): the windows as `stage` saw
// them, painted once and kept while they stay the same.
void paintStage(TakeState& t, const StagePicture& stage, double time) {
    if (!t.live) return;
    if (!t.painted || t.paintedVersion != stage.version) {
        const auto painting = StageCost::Clock::now();
        PixelBufferRef canvas = t.frames->take();
        if (!canvas) {
            ++t.lost;
            ++t.noBuffer;
            return;
        }
        QImage target = canvas->view();
        QRect drawn;
        for (const Piece& piece : stage.pieces) drawn |= piece.to.toAlignedRect();
        drawn &= target.rect();
        QPainter painter(&target);
        const auto before = t.drawnIn.find(target.constBits());
        if (before == t.drawnIn.end()) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(target.rect(), Qt::transparent);
        } else if (!before->second.isEmpty()) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(before->second, Qt::transparent);
        }
        t.drawnIn[target.constBits()] = drawn;
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Piece& piece : stage.pieces) {
            painter.setOpacity(piece.opacity);
            // Source rectangles count the picture's own pixels.
            QImage picture = piece.picture;
            picture.setDevicePixelRatio(1);
            painter.drawImage(piece.to, picture, piece.from);
        }
        painter.end();
        t.painted = std::move(canvas);
        t.paintedVersion = stage.version;
        t.paintCost.since(painting);
    }
    takeFrame(t, t.painted, time);
}

// The captured pixels, opaque, in a buffer of the asked area's size.
// The buffers a take's pools hand out from its first frames on: the picture kept for the
// next slot, the one being made and one with the writer.
constexpr int kReadyBuffers = 3;

// Makes the pool's first buffers and writes every page of them before the take's first slot:
// fresh memory faults page by page as it is first written, which on a busy machine took each
// of the first frames longer than a slot.
void prepare(PixelBufferPool& pool) {
    std::vector<PixelBufferRef> made;
    for (int i = 0; i < kReadyBuffers; ++i) {
        PixelBufferRef buffer = pool.take();
        if (!buffer) break;
        std::memset(buffer->data(), 0, buffer->byteCount());
        made.push_back(std::move(buffer));
    }
}

int even(double v) {
    if (!(v > 0)) return 0;
    const auto n = static_cast<int>(std::min(v, 1e6));
    return n - n % 2;
}

bool sameScreen(const ScreenInfo& a, const ScreenInfo& b) {
    // Separate X screens may share an output name and a frame.
    if (a.xScreen != b.xScreen) return false;
    if (!a.output.empty() && !b.output.empty()) return a.output == b.output;
    return a.frame == b.frame;
}

QScreen* qtScreen(const ScreenInfo& screen) {
    for (QScreen* s : QGuiApplication::screens())
        if (s->name().toStdString() == screen.output) return s;
    return QGuiApplication::primaryScreen();
}

}  // namespace

struct Recorder::State {
    Services services;
    SerialQueue queue{"orvane.record"};
    // Files are finished here, so a long backlog holds up neither the main thread nor the
    // next take's frames.
    SerialQueue finisher{"orvane.record.finish"};
    // Posted main-thread work checks this before it touches the recorder.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // Main thread.
    std::shared_ptr<TakeState> take;
    std::unique_ptr<ScreenCapture> capture;
    // Exact-alpha takes: the main thread looks at the windows at each stage tick (and on this
    // timer when no stage tick comes); the ticks of the take's rate run on their own thread.
    std::unique_ptr<QTimer> composer;
    std::unique_ptr<TimerSource> ticker;
    // They reopen when the sound server or the device comes back during the take.
    std::unique_ptr<FollowedInput> systemSound;
    std::unique_ptr<FollowedInput> microphone;
    bool running = false;
    std::optional<fs::path> url;
    std::optional<std::chrono::system_clock::time_point> startedAt;

    // Exact-alpha pictures: where the take's region lies in Qt's coordinates and what to
    // leave out.
    QRectF composeRegion;
    std::set<const QWidget*> chrome;

    std::shared_ptr<AudioSystem> audio() {
        if (!services.audio) services.audio = AudioSystem::system();
        return services.audio;
    }

    // Ends every stream of the take; after it no handler hands in anything more. What they
    // handed in before still counts: the record queue takes it before the take closes.
    void stopStreams() {
        if (capture) capture->stop();
        capture.reset();
        if (ticker) ticker->cancel();
        ticker.reset();
        if (composer) composer->stop();
        composer.reset();
        WindowMap::shared().setTickListener(nullptr);
        if (composing) WindowMap::shared().setActive(false);
        composing = false;
        systemSound.reset();
        microphone.reset();
        if (take) {
            queue.sync([] {});
            take->live = false;
        }
    }

    // A start that failed half way: nothing of it stays, the file least of all.
    std::string abandon(std::string reason) {
        stopStreams();
        if (take && take->writer) take->writer->cancel();
        take.reset();
        running = false;
        startedAt.reset();
        log("record: start failed: " + reason);
        return reason;
    }

    // Stops the take's streams and gives back what the file needs to be finished.
    std::shared_ptr<TakeState> end() {
        const double stopped = mediaTime();
        running = false;
        startedAt.reset();
        stopStreams();
        auto t = std::move(take);
        // Within a frame of its length counts as the whole take: the stop's timer and the
        // first picture each start a little apart.
        const bool ranItsCourse = t->seconds && stopped - t->startedAt >= *t->seconds - 1.0 / t->fps;
        queue.sync([t, ranItsCourse] {
            closeTake(*t, ranItsCourse);
            // Every frame is with the writer now: what made them goes back to the system rather
            // than wait beside the backlog while it is encoded.
            t->letGoOfPictures();
        });
        return t;
    }

    // Exact-alpha pictures: the take looks at the windows; when the main thread last did; the
    // number of the last look that found them changed.
    bool composing = false;
    double lastLook = -1;
    std::uint64_t stageVersion = 0;
    void look();
};

namespace {

// Finishes the file of a take that has ended; none when it could not be finished (the file
// is then gone).
std::optional<Recorder::Take> finishTake(TakeState& t) {
    log("record: " + std::to_string(t.audioSamples) + " sound buffers");
    log("record: costs " + t.grabCost.text("grab") + ", " + t.composeCost.text("compose") + ", " +
        t.paintCost.text("paint") + ", " + t.prepareCost.text("prepare") + ", " +
        t.handCost.text("hand-over") + ", " + t.writer->costs().text(t.writer->spilled()));
    log("record: lost " + std::to_string(t.queueFull.load()) + " to a full queue, " +
        std::to_string(t.noBuffer.load()) + " for want of a buffer; " + std::to_string(t.gaps) +
        " slots without a picture");
    auto summary = t.writer->finish();
    if (!summary.ok()) {
        log("record: finishing failed: " + summary.error().message());
        return std::nullopt;
    }
    // Grabs lost on the way left their slots empty: the writer counts them with the rest.
    Recorder::Take take{summary.value().path, summary.value().frames, summary.value().dropped,
                        summary.value().cutShort.has_value()};
    if (summary.value().cutShort)
        log("record: the take was cut short, the file keeps what came before: " +
            summary.value().cutShort->message());
    log("record: " + std::to_string(take.frames) + " frames (" + std::to_string(take.dropped) +
        " dropped) → " + take.url.string());
    return take;
}

}  // namespace

Recorder::Recorder() : Recorder(Services{}) {}

Recorder::Recorder(Services services) : state_(std::make_unique<State>()) {
    if (!services.capture) services.capture = [] { return ScreenCapture::x11(); };
    state_->services = std::move(services);
}

Recorder::~Recorder() {
    if (state_->running) stopAndWait();
    state_->finisher.stop();
    state_->queue.stop();
}

Result<std::filesystem::path, std::string> Recorder::start(const RecordSettings& settings,
                                                           const ScreenInfo& asked,
                                                           const std::vector<QWidget*>& chrome,
                                                           bool exactAlpha,
                                                           const std::optional<Backdrop>& backdrop,
                                                           bool fillsMenuBar, std::optional<double> seconds) {
    State& s = *state_;
    using Stage = RecordSettings::Stage;
    if (s.running) stopAndWait();

    // There is no permission to ask for on X. A screen that has gone (unplugged since it was
    // chosen) records the first one there is. The screen's current entry gives the geometry:
    // the display may have changed since the take was set up.
    const auto screens = Screens::shared().list();
    if (screens.empty()) return fail(s.abandon(describe(Failure::noDisplay)));
    const auto found = std::find_if(screens.begin(), screens.end(),
                                    [&](const ScreenInfo& i) { return sameScreen(i, asked); });
    const ScreenInfo screen = found != screens.end() ? *found : screens.front();

    const RecordSettings::Region region = settings.region(screen.frame.size, screen.scale);
    const int width = even(region.pixels.width);
    const int height = even(region.pixels.height);
    const bool alpha = settings.stage == Stage::alpha;
    const bool exact = alpha && exactAlpha;
    // Out of range stays out of range, for the writer to refuse.
    const int fps = static_cast<int>(std::clamp<std::int64_t>(settings.fps, 0, 1001));

    auto t = std::make_shared<TakeState>();
    t->fps = fps;
    if (seconds && std::isfinite(*seconds) && *seconds > 0) t->seconds = seconds;
    t->engine = s.services.engine;
    t->keying = alpha && !exactAlpha;
    t->drawnLight = components(
        color(settings.background == RecordSettings::Background::color ? settings.backdrop : "F2E8D8"));
    if (const auto lag = RecordingConfig::current().mapLag) {
        t->mapLag = *lag;
    } else {
        QScreen* q = qtScreen(screen);
        const double hz = q ? q->refreshRate() : 60;
        t->mapLag = 1.0 / std::max(std::isfinite(hz) ? hz : 60.0, 30.0);
    }
    if (windowsOnly(settings.stage) || fillsMenuBar) {
        // No menu bar here: a top panel, when the desktop has one, takes its place.
        const double bar = screen.frame.maxY() - screen.visibleFrame.maxY();
        if (region.rect.minY() < bar && region.rect.height() > 0)
            t->topRows =
                static_cast<int>(std::ceil((bar - region.rect.minY()) * height / region.rect.height()));
    }
    t->geometry = {screen.frame, region.rect, width, height};
    if ((settings.stage == Stage::backdrop || fillsMenuBar) && t->topRows >= 1 && backdrop)
        t->painter = std::make_unique<StripPainter>(backdrop->color, backdrop->image, t->geometry);

    const fs::path folder = settings.folderURL();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return fail(
            s.abandon("Не удалось создать папку записей " + folder.string() + ": " + error.message()));

    // Without a sound server there is no system sound: the take goes on without that track,
    // as it does when the file cannot take a sound track.
    std::optional<AudioDevice> monitor;
    if (includesSystem(settings.sound)) {
        monitor = SystemSoundSource::monitorDevice(*s.audio());
        if (!monitor) log("record: no system sound to record, the take goes on without it");
    }
    std::vector<Track> tracks;
    if (monitor) tracks.push_back(Track::system);
    // Nor without a microphone.
    const bool microphone =
        includesMicrophone(settings.sound) && MicrophoneSource::pick(*s.audio(), settings.microphoneID);
    if (includesMicrophone(settings.sound) && !microphone)
        log("record: no microphone to record, the take goes on without it");
    if (microphone) tracks.push_back(Track::microphone);
    auto opened = MovieWriter::open(folder / RecordSettings::fileName(std::chrono::system_clock::now()),
                                    MovieWriter::settingsFor(width, height, fps, alpha, tracks));
    if (!opened.ok()) return fail(s.abandon(opened.error().message()));
    t->writer = std::move(opened.value());
    if (width > 0 && height > 0) {
        t->frames = std::make_unique<PixelBufferPool>(width, height);
        // Keyed, painted and exact-alpha frames are made in it.
        if (t->keying || t->painter || exact) prepare(*t->frames);
    }
    s.take = t;
    SerialQueue* queue = &s.queue;
    std::weak_ptr<int> alive = s.alive;
    Recorder* self = this;
    // Main thread: the take ends by itself, its file finished.
    auto stopByItself = [alive, self](const std::weak_ptr<TakeState>& weak) {
        MainQueue::post([alive, self, weak] {
            if (alive.expired() || !self->state_->running || self->state_->take != weak.lock()) return;
            self->stop([self](std::optional<Take> take) {
                if (self->onStoppedByItself) self->onStoppedByItself(std::move(take));
            });
        });
    };
    // Reported at the first failed write, not when the take ends.
    t->writer->setFailureHandler(
        [alive, self, weak = std::weak_ptr<TakeState>(t), stopByItself](const MovieWriter::Error& e) {
            log("record: writing the take failed: " + e.message());
            MainQueue::post([alive, self, text = e.message()] {
                if (!alive.expired() && self->onProblem) self->onProblem(text);
            });
            stopByItself(weak);
        });

    // Each sound track follows its device as the live sound input does: when the server or the
    // device goes and comes back, the stream reopens, and the writer fills the gap with silence.
    auto listen = [&](Track track, FollowedInput::Pick pick) -> std::optional<std::string> {
        const std::string name = track == Track::system ? "system" : "microphone";
        auto clock = std::make_shared<SoundClock>();
        auto input = std::make_unique<FollowedInput>(
            s.audio(),
            [t, queue, track, clock](const AudioChunk& chunk) {
                if (chunk.sampleRate <= 0) return;
                // The stream's line starts with its first chunk, before the take goes live.
                const double start = clock->place(chunk.frames, chunk.sampleRate, mediaTime());
                if (!t->live) return;
                std::vector<float> samples(chunk.samples, chunk.samples + chunk.frames * chunk.channels);
                queue->async([t, track, samples = std::move(samples), channels = chunk.channels,
                              rate = chunk.sampleRate,
                              start] { takeSound(*t, track, samples, channels, rate, start); });
            },
            "orvane.record." + name, std::move(pick));
        input->setHandlers(FollowedInput::Handlers{
            [name](const AudioError& e) { log("record: the " + name + " sound stopped: " + e.message); },
            [name, clock](const AudioDevice& device, bool moved) {
                clock->restart();
                log("record: the " + name + " sound " + (moved ? "moved to " : "is back from ") +
                    device.name);
            }});
        auto started = input->start();
        if (!started.ok()) return "Не удалось записать звук: " + started.error().message;
        (track == Track::system ? s.systemSound : s.microphone) = std::move(input);
        return std::nullopt;
    };
    if (monitor) {
        if (auto failed = listen(Track::system, SystemSoundSource::monitorDevice))
            return fail(s.abandon(*failed));
    }
    if (microphone) {
        auto pick = [id = settings.microphoneID](const AudioSystem& audio) {
            return MicrophoneSource::pick(audio, id);
        };
        if (auto failed = listen(Track::microphone, pick)) return fail(s.abandon(*failed));
    }

    const ScreenSpace space = Screens::shared().space();
    const Rect qt = space.toQt(screen.frame);
    if (exact) {
        s.composeRegion = QRectF(qt.minX() + region.rect.minX(), qt.minY() + region.rect.minY(),
                                 region.rect.width(), region.rect.height());
        s.chrome = {chrome.begin(), chrome.end()};
        s.composer = std::make_unique<QTimer>();
        s.composer->setTimerType(Qt::PreciseTimer);
        s.composer->setInterval(std::max(1, static_cast<int>(1000 / std::max(fps, 1))));
        QObject::connect(s.composer.get(), &QTimer::timeout, [state = state_.get()] { state->look(); });
    } else {
        // The screen's top-left corner keeps its device pixels in Qt's coordinates.
        ScreenCapture::Request request;
        request.area = {static_cast<int>(std::lround(qt.minX() + region.rect.minX() * screen.scale)),
                        static_cast<int>(std::lround(qt.minY() + region.rect.minY() * screen.scale)),
                        static_cast<int>(std::lround(region.rect.width() * screen.scale)),
                        static_cast<int>(std::lround(region.rect.height() * screen.scale))};
        request.xScreen = screen.xScreen;
        request.interval = 1.0 / std::max(fps, 1);
        if (request.area.width > 0 && request.area.height > 0) {
            const bool halved = halvesGrab(request.area.width, request.area.height, width, height);
            t->grabs = std::make_unique<PixelBufferPool>(halved ? width : request.area.width,
                                                         halved ? height : request.area.height);
            prepare(*t->grabs);
        }
        request.ended = [stopByItself, weak = std::weak_ptr<TakeState>(t)](const std::string& reason) {
            log("record: the stream stopped: " + reason);
            stopByItself(weak);
        };
        s.capture = s.services.capture();
        if (!s.capture || !t->grabs) return fail(s.abandon(describe(Failure::noDisplay)));
        const auto failed = s.capture->start(request, [t, queue](const CaptureFrame& frame) {
            if (!t->live) return;
            if (t->pending >= kQueueDepth) {
                if (frame.status == CaptureFrame::Status::complete) {
                    ++t->lost;
                    ++t->queueFull;
                }
                t->lastTick = frame.time;
                return;
            }
            const double time = frame.time;
            t->lastTick = time;
            if (frame.status != CaptureFrame::Status::complete || !frame.pixels) {
                ++t->pending;
                queue->async([t, time] {
                    --t->pending;
                    repeatLast(*t, time);
                });
                return;
            }
            const auto begun = StageCost::Clock::now();
            PixelBufferRef copy = copyGrab(frame, *t->grabs);
            if (!copy) {
                ++t->lost;
                ++t->noBuffer;
                return;
            }
            t->grabCost.since(begun);
            ++t->pending;
            queue->async([t, copy = std::move(copy), time]() mutable {
                --t->pending;
                takeFrame(*t, std::move(copy), time);
            });
        });
        if (failed)
            return fail(s.abandon(s.capture->unreadableScreen() ? *failed
                                                                : describe(Failure::noDisplay) + ": " + *failed));
    }

    const fs::path path = t->writer->path();
    t->startedAt = mediaTime();
    t->live = true;
    if (s.composer) {
        s.composing = true;
        s.lastLook = -1;
        s.look();
        WindowMap::shared().setTickListener([state = state_.get()] { state->look(); });
        WindowMap::shared().setActive(true);
        s.composer->start();
        // Every tick makes a frame of what the windows showed last: while the main thread is
        // busy they show nothing new, so a late main thread costs no frame.
        // The slots are laid from the ticker's own start, its ticks half a slot in: a tick a
        // little late or early still names its own slot. (Laid from the take's start, a first
        // look that took most of a slot put every tick at a slot's edge, and one late by a
        // millisecond left a slot empty.)
        const double rate = std::max(fps, 1);
        const double origin = mediaTime() - 0.5 / rate;
        // A tick late by more than a slot (a busy machine) also makes the frames of the slots it
        // missed, from the looks the windows had then; so does the first tick with room after
        // the record queue was still busy with earlier slots (a paint stalled on a busy machine).
        s.ticker = std::make_unique<TimerSource>(
            "orvane.record.tick",
            [t, queue, ledger = SlotLedger<StagePicture>(origin, rate, kCatchUpSlots)]() mutable {
                const std::int64_t slot = ledger.slotOf(mediaTime());
                t->lastTick = ledger.at(slot);
                SlotLedger<StagePicture>::Owed owed;
                {
                    std::lock_guard lock(t->stageLock);
                    owed = ledger.tick(slot, t->pending < kQueueDepth, t->stages);
                }
                if (owed.empty()) return;
                ++t->pending;
                queue->async([t, owed = std::move(owed)] {
                    --t->pending;
                    for (const auto& [stage, due] : owed) paintStage(*t, *stage, due);
                });
            });
        s.ticker->start(0, 1.0 / rate);
    }
    s.running = true;
    s.url = path;
    s.startedAt = std::chrono::system_clock::now();
    log("record: " + std::string(toString(settings.stage)) + " " + std::string(toString(settings.frame)) +
        " " + std::to_string(width) + "x" + std::to_string(height) + " @" + std::to_string(fps) + " sound " +
        std::string(toString(settings.sound)) + " → " + path.filename().string());
    return path;
}

// Main thread: what the application's windows show, where they stand on the screen, for the
// take's ticks. At most about once a tick of the take's rate; only gathering their pictures
// needs this thread, they are painted into one picture on the record queue.
void Recorder::State::look() {
    auto t = take;
    if (!t || !composing || !t->frames) return;
    const double now = mediaTime();
    if (lastLook >= 0 && now - lastLook < 0.75 / std::max(t->fps, 1)) return;
    lastLook = now;
    const auto begun = StageCost::Clock::now();
    std::vector<QWidget*> windows;
    if (services.windows) {
        windows = services.windows();
    } else {
        std::vector<std::uint32_t> ids;
        std::map<std::uint32_t, QWidget*> byId;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const Qt::WindowType type = w->windowType();
            if (!w->isVisible() || w->isMinimized() || type == Qt::Popup || type == Qt::ToolTip ||
                type == Qt::Desktop || !w->testAttribute(Qt::WA_WState_Created))
                continue;
            const auto id = static_cast<std::uint32_t>(w->winId());
            ids.push_back(id);
            byId[id] = w;
        }
        for (std::uint32_t id : stackedBottomFirst(ids)) windows.push_back(byId[id]);
    }

    auto stage = std::make_shared<StagePicture>();
    const double sx = t->frames->width() / composeRegion.width();
    const double sy = t->frames->height() / composeRegion.height();
    for (QWidget* w : windows) {
        if (!w || chrome.count(w) || !w->isVisible()) continue;
        const QRectF place(w->geometry());
        const QRectF seen = place.intersected(composeRegion);
        if (seen.isEmpty() || place.isEmpty()) continue;
        // A layer-drawn window hands over what it last drew, transparency and all; any other
        // window draws itself again.
        QImage picture;
        const auto* layers = dynamic_cast<const LayerWidget*>(w);
        if (layers) picture = layers->picture();
        if (picture.isNull()) picture = w->grab().toImage();
        if (picture.isNull()) continue;
        const double px = picture.width() / place.width();
        const double py = picture.height() / place.height();
        // A layer window's picture is shared, not copied: the window draws its next picture
        // elsewhere while this one is held.
        const QRectF from((seen.x() - place.x()) * px, (seen.y() - place.y()) * py, seen.width() * px,
                          seen.height() * py);
        const QRectF to((seen.x() - composeRegion.x()) * sx, (seen.y() - composeRegion.y()) * sy,
                        seen.width() * sx, seen.height() * sy);
        stage->pieces.push_back({std::move(picture), from, to, std::clamp(w->windowOpacity(), 0.0, 1.0)});
    }
    {
        std::lock_guard lock(t->stageLock);
        // Windows that drew nothing new since the last look keep its picture, painted once.
        const auto same = [](const Piece& a, const Piece& b) {
            return a.picture.cacheKey() == b.picture.cacheKey() && a.from == b.from && a.to == b.to &&
                   a.opacity == b.opacity;
        };
        const auto& last = t->stages.empty() ? nullptr : t->stages.back();
        const bool unchanged = last && std::equal(stage->pieces.begin(), stage->pieces.end(),
                                                  last->pieces.begin(), last->pieces.end(), same);
        if (!unchanged) {
            stage->version = ++stageVersion;
            stage->time = now;
            t->stages.push_back(std::move(stage));
            // The ticks take what they need long before this many pile up.
            if (t->stages.size() > 2 * kCatchUpSlots) t->stages.pop_front();
        }
    }
    t->composeCost.since(begun);
}

void Recorder::stop(std::function<void(std::optional<Take>)> done) {
    State& s = *state_;
    auto finished = [alive = std::weak_ptr<int>(s.alive), done = std::move(done)](std::optional<Take> take) {
        MainQueue::post([alive, done, take = std::move(take)] {
            if (!alive.expired() && done) done(take);
        });
    };
    if (!s.running || !s.take) {
        finished(std::nullopt);
        return;
    }
    auto t = s.end();
    s.finisher.async([t, finished] { finished(finishTake(*t)); });
    t.reset();
    // The take's frames and encoders are gone by now: their memory goes back to the system
    // rather than stay with the stage.
    s.finisher.async([] { releaseFreeMemory(); });
}

std::optional<Recorder::Take> Recorder::stopAndWait() {
    State& s = *state_;
    if (!s.running || !s.take) {
        // A take stopped just before is still being finished: quitting waits for its file.
        s.finisher.sync([] {});
        return std::nullopt;
    }
    auto t = s.end();
    // Files of earlier takes first, so the finisher holds nothing of this one.
    s.finisher.sync([] {});
    return finishTake(*t);
}

std::optional<Recorder::Take> Recorder::stopAndWait(double timeout, const std::function<void()>& waiting) {
    State& s = *state_;
    auto result = std::make_shared<std::promise<std::optional<Take>>>();
    auto finished = result->get_future();
    std::shared_ptr<TakeState> t;
    if (!s.running || !s.take) {
        s.finisher.async([result] { result->set_value(std::nullopt); });
    } else {
        t = s.end();
        s.finisher.async([t, result] { result->set_value(finishTake(*t)); });
    }
    using Clock = std::chrono::steady_clock;
    const auto allowed = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::isfinite(timeout) ? std::clamp(timeout, 0.0, 1e6) : 1e6));
    // A backlog being written out is no hang: the time-out counts from the last frame written.
    auto deadline = Clock::now() + allowed;
    std::int64_t written = t ? t->writer->frames() : 0;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (finished.wait_for(std::min<Clock::duration>(left, std::chrono::milliseconds(100))) ==
            std::future_status::ready)
            return finished.get();
        if (waiting) waiting();
        if (t && t->writer->frames() != written) {
            written = t->writer->frames();
            deadline = Clock::now() + allowed;
        }
        if (Clock::now() >= deadline) break;
    }
    log("record: the file was not finished in time");
    return std::nullopt;
}

bool Recorder::running() const { return state_->running; }

std::optional<std::chrono::system_clock::time_point> Recorder::startedAt() const { return state_->startedAt; }

std::optional<std::filesystem::path> Recorder::url() const { return state_->url; }

QColor Recorder::color(const std::string& hex) {
    auto trimmed = [](char c) { return c == '#' || std::isspace(static_cast<unsigned char>(c)); };
    std::size_t from = 0, to = hex.size();
    while (from < to && trimmed(hex[from])) ++from;
    while (to > from && trimmed(hex[to - 1])) --to;
    std::string digits = hex.substr(from, to - from);
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    const bool readable = digits.size() == 6 && std::all_of(digits.begin(), digits.end(), [](char c) {
                              return std::isxdigit(static_cast<unsigned char>(c));
                          });
    if (!readable) return QColor(0, 0, 0);
    const auto value = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
    return QColor(static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>(value & 0xff));
}

std::array<float, 3> Recorder::components(const QColor& color) {
    const QColor rgb = color.toRgb();
    return {static_cast<float>(rgb.redF()), static_cast<float>(rgb.greenF()),
            static_cast<float>(rgb.blueF())};
}

std::string Recorder::describe(Failure failure) {
    switch (failure) {
        case Failure::noDisplay:
            return "Экран для записи не найден";
        case Failure::noApp:
            return "Окна Orvane не найдены среди доступных для записи";
        case Failure::denied:
            return "Нет доступа к записи экрана: разреши Orvane запись экрана и системного звука в "
                   "настройках "
                   "компьютера";
    }
    return {};
}

}  // namespace orvane
