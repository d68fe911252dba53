#include "app/shell/picker_export.h"

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/shell/options.h"
#include "app/shell/ui_exports.h"
#include "app/ui/kit/snapshot_writer.h"
#include "app/ui/picker/screen_picker.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

constexpr double kWidth = 1440;
constexpr double kHeight = 900;

std::string pictureName(const std::string& state) { return "picker-" + state; }

void snapshotFrom(AppModel& model, SnapshotWriter& writer, std::size_t index, std::function<void(int)> end) {
    const auto& names = ScreenPicker::snapshotNames();
    if (index == names.size()) {
        if (Log::enabled()) Log::print("picker snapshots in " + writer.folder().string());
        end(writer.finish());
        return;
    }
    const std::string& name = names[index];
    if (const std::optional<QImage> image = ScreenPicker::snapshot(name, QSizeF(kWidth, kHeight), model))
        writer.write(pictureName(name), *image);
    MainQueue::post([&model, &writer, index, end = std::move(end)]() mutable {
        snapshotFrom(model, writer, index + 1, std::move(end));
    });
}

}  // namespace

PickerExport::PickerExport(const Options& options, AppModel& model, ScreenPicker& picker)
    : options_(options), model_(model), picker_(picker) {}

PickerExport::~PickerExport() = default;

void PickerExport::snapshots(AppModel& model, SnapshotWriter& writer, std::function<void(int)> end) {
    for (const std::string& name : ScreenPicker::snapshotNames()) writer.promise(pictureName(name));
    MainQueue::post([&model, &writer, end = std::move(end)]() mutable {
        snapshotFrom(model, writer, 0, std::move(end));
    });
}

void PickerExport::start() {
    if (options_.snapshotPicker) {
        writer_ = std::make_unique<SnapshotWriter>(UiExports::folderOf(*options_.snapshotPicker));
        snapshots(model_, *writer_, [](int status) { Shutdown::shared().prepareAndExit(status); });
    }
    if (options_.previewPicker) {
        if (const std::optional<ScreenInfo> screen = AppScreen::current()) {
            picker_.preview(*screen, options_.pickerSketch);
        }
        MainQueue::postAfter(std::max(0.0, *options_.previewPicker),
                             [] { Shutdown::shared().prepareAndExit(0); });
    }
}

}  // namespace orvane
