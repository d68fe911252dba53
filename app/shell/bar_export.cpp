#include "app/shell/bar_export.h"

#include <QImage>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <utility>

#include "app/model/app_model.h"
#include "app/ui/bar/bar_canvas.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/bar/bar_state.h"
#include "app/ui/bar/era_caption_gallery.h"
#include "app/ui/bar/status_menu.h"
#include "app/ui/kit/motion.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/snapshot_writer.h"
#include "platform/dispatch/main_queue.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

using Control = ControlBarState::Control;

constexpr double kSettleStep = 1.0 / 120;
constexpr double kStatusScale = 4;

// The hover rows: a picture each, the hovered control (none for the bar at rest); the row
// without a control and marked `gap` lights the gap between the glyphs and collage modes.
struct HoverRow {
    const char* name;
    std::optional<Control> control;
    bool gap = false;
};
const std::array<HoverRow, 9> kHoverRows = {{
    {"idle", std::nullopt},
    {"camera", Control::camera},
    {"gap", std::nullopt, true},
    {"preset", Control::preset},
    {"close", Control::close},
    {"settings", Control::settings},
    {"ink", Control::ink},
    {"record", Control::record},
    {"light", Control::light},
}};

std::string flightName(int ms) { return "flight-" + std::to_string(ms); }

// The status item's faces, drawn as the tray would show them.
std::vector<std::pair<std::string, StatusImage>> statusPictures() {
    return {
        {"menubar-paused", StatusMenu::pausedIcon()},
        {"menubar-running", StatusMenu::runningIcon()},
        {"menubar-recording", StatusMenu::recordingIcon(83)},
        {"menubar-countdown", StatusMenu::countdownIcon(3)},
    };
}

// What the script works on; lives until the process ends.
struct Run {
    ControlBar& bar;
    AppModel& model;
    SnapshotWriter& writer;
    std::function<void()> end;

    ControlBarState& state() { return bar.state(); }

    void shot(const std::string& name) {
        const QImage image = bar.snapshot();
        // A bar that gives no picture leaves its file missing; the end says which.
        if (!image.isNull()) writer.write(name, image);
    }
    // Takes the pointer off the bar and lets the glow fade out, as the clock of a bar on a
    // screen would have done before the next shot; the parked bar's clock is stopped.
    void clearPointer() {
        if (state().pointer()) state().pointer(std::nullopt);
        BarExport::settle(state(), 1);
    }
};

// Takes the bar off every screen for good. Parked, it neither remembers moves nor moves the
// stage; and its clock stops, as a window on no screen gets no frames: only the script moves the
// glow, so a shot shows exactly the settling the script gave it.
void park(ControlBar& bar) {
    bar.show();
    bar.setParked(true);
    if (QWidget* panel = bar.panel()) panel->move(-20000, -20000);
    bar.state().wake = nullptr;
    if (BarCanvas* canvas = bar.canvas()) {
        const double frozen = motionNow();
        canvas->setTimeSource([frozen] { return frozen; });
    }
}

}  // namespace

const std::vector<std::string>& BarExport::pictures() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& [name, image] : statusPictures()) all.push_back(name);
        for (const HoverRow& row : kHoverRows) all.emplace_back(row.name);
        for (int ms : kFlights) all.push_back(flightName(ms));
        for (const char* name : {"setup", "eras", "eras-hover", "eras-first", "eras-caption"})
            all.emplace_back(name);
        return all;
    }();
    return names;
}

void BarExport::settle(ControlBarState& state, double seconds) {
    for (double remaining = seconds; remaining > 0; remaining -= kSettleStep)
        state.step(std::min(kSettleStep, remaining));
}

void BarExport::start(ControlBar& bar, AppModel& model, SnapshotWriter& writer, std::function<void()> end) {
    park(bar);
    for (const auto& [name, image] : statusPictures())
        if (const auto pixels = StatusMenu::snapshot(image, kStatusScale)) writer.write(name, *pixels);

    auto run = std::make_shared<Run>(Run{bar, model, writer, std::move(end)});
    // Every step is timed from now, all scheduled at once; none waits for another.
    const auto at = [run](double seconds, std::function<void(Run&)> step) {
        MainQueue::postAfter(seconds, [run, step = std::move(step)] { step(*run); });
    };

    for (std::size_t i = 0; i < kHoverRows.size(); ++i) {
        const HoverRow row = kHoverRows[i];
        at(2.0 + 0.6 * i, [row](Run& r) {
            if (row.gap)
                r.bar.lightGap(Control::glyphs, Control::collage);
            else
                r.state().setHovered(row.control);
            settle(r.state(), 1);
        });
        at(2.3 + 0.6 * i, [row](Run& r) { r.shot(row.name); });
    }

    // The glow rests on the camera, then flies to the preset: a shot after each stretch of it.
    at(7.4, [](Run& r) {
        r.state().setHovered(Control::camera);
        settle(r.state(), 1);
        r.state().setHovered(Control::preset);
    });
    int flown = 0;
    for (std::size_t i = 0; i < kFlights.size(); ++i) {
        const int ms = kFlights[i];
        at(7.8 + 0.4 * i, [seconds = (ms - flown) / 1000.0](Run& r) { settle(r.state(), seconds); });
        at(8.0 + 0.4 * i, [ms](Run& r) { r.shot(flightName(ms)); });
        flown = ms;
    }

    at(10.0, [](Run& r) {
        r.clearPointer();
        r.model.setRecordSetup(true);
    });
    at(10.8, [](Run& r) { r.bar.fit(true); });
    at(11.2, [](Run& r) {
        r.shot("setup");
        r.model.setRecordSetup(false);
    });
    at(11.4, [](Run& r) {
        r.model.setEraCommitted(DeskStyle::ID::today);
        r.model.setEraBrowsed(DeskStyle::ID::noughties);
        r.model.setEraLine(true);
    });
    at(12.2, [](Run& r) { r.bar.fit(true); });
    at(12.6, [](Run& r) { r.shot("eras"); });
    at(12.8, [](Run& r) {
        r.state().setHovered(Control::era0);
        settle(r.state(), 1);
    });
    at(13.1, [](Run& r) { r.shot("eras-hover"); });
    at(13.3, [](Run& r) {
        r.clearPointer();
        r.model.setEraFirst(true);
    });
    at(13.8, [](Run& r) { r.shot("eras-first"); });
    at(14.0, [](Run& r) {
        r.model.setEraFirst(false);
        r.model.setEraLine(false);
        snapshotLater(makeEraCaptionPicture(r.model), "eras-caption", r.writer, 0.5, [] {});
    });
    at(kEnd, [](Run& r) {
        if (Log::enabled()) Log::print("bar snapshots in " + r.writer.folder().string());
        r.end();
    });
}

}  // namespace orvane
