#pragma once

#include <QImage>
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

    // `write` on the serial queue "orvane.dump": a frame's pictures take seconds to encode on a
    // busy machine, longer than the watchdog lets the main thread be away. `done` gets the
    // outcome on that queue.
    static void writeLater(Frame frame, std::map<EffectKind, Frame> effects, std::string folder,
                           std::function<void(Outcome)> done);
};

}  // namespace orvane
