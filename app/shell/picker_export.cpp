/*
 * Draws one named state per turn of the main queue, each turn posting the next, so `model` and
 * `writer`, captured by reference, must outlive the chain until `end` runs.
 */
#include "app/shell/picker_export.h"

#include "app/model/app_model.h"
#include "app/ui/kit/snapshot_writer.h"
#include "app/ui/picker/screen_picker.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

constexpr double kWidth = 1440;
constexpr double kHeight = 900;

std::string pictureName(const std::string& state) { return "picker-" + state; }

// With three names `index` runs 0, 1, 2, and the call with 3 draws nothing and runs `end`; an
// empty list ends on the first call.
void snapshotFrom(AppModel& model, SnapshotWriter& writer, std::size_t index, std::function<void()> end) {
    const auto& names = ScreenPicker::snapshotNames();
    if (index == names.size()) {
        if (Log::enabled()) Log::print("picker snapshots in " + writer.folder().string());
        end();
        return;
    }
    const std::string& name = names[index];
    // A state that gives no image writes nothing, and the chain still goes on.
    if (const std::optional<QImage> image = ScreenPicker::snapshot(name, QSizeF(kWidth, kHeight), model))
        writer.write(pictureName(name), *image);
    // `mutable` lets `end` be moved onward instead of copied at each step.
    MainQueue::post([&model, &writer, index, end = std::move(end)]() mutable {
        snapshotFrom(model, writer, index + 1, std::move(end));
    });
}

}  // namespace

void snapshotPicker(AppModel& model, SnapshotWriter& writer, std::function<void()> end) {
    // Every name is promised before the first picture is written.
    for (const std::string& name : ScreenPicker::snapshotNames()) writer.promise(pictureName(name));
    MainQueue::post([&model, &writer, end = std::move(end)]() mutable {
        snapshotFrom(model, writer, 0, std::move(end));
    });
}

}  // namespace orvane
