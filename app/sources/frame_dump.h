#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/effect_kind.h"
#include "app/sources/frame.h"
#include "app/sources/motion_pipeline.h"
#include "platform/dispatch/serial_queue.h"

namespace orvane {

// The folder of a dump switch: a leading "~" (alone or before "/") stands for `home`.
std::filesystem::path expandDumpFolder(std::string_view folder, const std::filesystem::path& home);

// Developer aid: JPEGs of source frames with the analysis drawn on them (motion boxes, faces,
// parts and a label band with the frame number and the counts), for `--annotate`.
struct DetectionDump {
    // The one serial queue "orvane.annotate" the drawing and writing run on, made on first
    // use; it lives until the process ends.
    static SerialQueue& queue();

    // Returns at once; the job holds its own copies of the frame and the result and writes
    // FOLDER/frame-NNNNN.jpg later on `queue()`. Failures write nothing and report nothing.
    static void write(Frame frame, MotionPipeline::Result motion, std::int64_t index, std::string folder);

    // The annotated picture at the frame's size; a null image for an empty frame. Needs a
    // running QGuiApplication for the label's font.
    static QImage annotate(const Frame& frame, const MotionPipeline::Result& motion, std::int64_t index);

    // "#120 faces:1 eye:2 brow:2 …", the parts in the fixed part order.
    static std::string label(const MotionPipeline::Result& motion, std::int64_t index);

    // "frame-00007.jpg"; more digits when the index needs them.
    static std::string fileName(std::int64_t index);
};

// Developer aid: the source frame and each effect's rendering of it as PNG files, for `--dump`.
struct FrameDump {
    struct Outcome {
        int written = 0;
        // The files that could not be written, in the order tried.
        std::vector<std::filesystem::path> failed;
    };
    // Writes FOLDER/original.png and FOLDER/<kind>.png for every effect frame, on the calling
    // thread, overwriting older files; an effect that gave no picture is left out. Logs the
    // number of pictures written.
    static Outcome write(const Frame& frame, const std::map<EffectKind, Frame>& effects,
                         std::string_view folder);

    // `write` on the process's dump queue (`FrameDumpQueue::shared()`): a frame's pictures take
    // seconds to encode on a busy machine, longer than the watchdog lets the main thread be away.
    // `done` gets the outcome on that queue. False when the frame was skipped (see the queue).
    static bool writeLater(Frame frame, std::map<EffectKind, Frame> effects, std::string folder,
                           std::function<void(Outcome)> done);
};

// The frame dumps' own serial queue. A frame offered while the last one is still being written
// is skipped and counted: a disk slower than the frames then holds one frame's pictures at a
// time, not a backlog that grows with every frame.
class FrameDumpQueue {
public:
    using Writer =
        std::function<FrameDump::Outcome(const Frame&, const std::map<EffectKind, Frame>&, std::string_view)>;

    explicit FrameDumpQueue(Writer writer = &FrameDump::write, std::string label = "orvane.dump");

    // Writes the pictures later on the queue, unless a dump is still being written: then the
    // frames are let go at once, the skip is counted and the result is false. `done` gets the
    // outcome on the queue. After a dump during which frames were skipped, logs "dump: skipped
    // N frames while writing FOLDER".
    bool offer(Frame frame, std::map<EffectKind, Frame> effects, std::string folder,
               std::function<void(FrameDump::Outcome)> done = {});

    // The frames skipped so far.
    std::int64_t skipped() const { return skipped_.load(); }
    // Whether a dump is queued or being written.
    bool busy() const { return busy_.load(); }

    // The process's queue, closed with the other workers at quit; never destroyed.
    static FrameDumpQueue& shared();

private:
    Writer writer_;
    std::atomic<bool> busy_{false};
    std::atomic<std::int64_t> skipped_{0};
    std::atomic<std::int64_t> skippedWhileBusy_{0};
    SerialQueue queue_;
};

}  // namespace orvane
