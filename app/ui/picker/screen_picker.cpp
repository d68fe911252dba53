// Stand-in until the picker's panels exist: it keeps the callbacks and the active display and
// answers finish and close, so the shell's take setup can be built against it.
#include "app/ui/picker/screen_picker.h"

#include <QWidget>

#include "app/model/app_screen.h"

namespace orvane {

struct ScreenPicker::Open {
    Hover hover;
    Done done;
    AppModel* record = nullptr;
    std::optional<ScreenInfo> current;
};

ScreenPicker::ScreenPicker() = default;
ScreenPicker::~ScreenPicker() = default;

void ScreenPicker::pick(std::optional<ScreenInfo> current, const QString&, bool, AppModel* record, Hover hover,
                        Done done) {
    close();
    open_ = std::make_unique<Open>(Open{std::move(hover), std::move(done), record, current});
    state_.setSetup(record != nullptr);
    const auto active = record ? (current ? current : AppScreen::underPointer()) : AppScreen::underPointer();
    state_.setActive(active ? AppScreen::id(*active) : std::nullopt);
    state_.setFromLeft(true);
}

void ScreenPicker::close() { open_.reset(); }

bool ScreenPicker::isOpen() const { return open_ != nullptr; }

void ScreenPicker::finish(std::optional<ScreenInfo> screen) {
    if (!open_) return;
    Done done = std::move(open_->done);
    close();
    if (done) done(std::move(screen));
}

std::optional<ScreenInfo> ScreenPicker::activeScreen() const {
    for (const ScreenInfo& s : Screens::shared().list())
        if (AppScreen::id(s) == state_.active()) return s;
    return std::nullopt;
}

void ScreenPicker::preview(const ScreenInfo&) { close(); }

std::optional<QImage> ScreenPicker::snapshot(const std::string&, QSizeF, AppModel&) { return std::nullopt; }

const std::vector<std::string>& ScreenPicker::snapshotNames() {
    static const std::vector<std::string> names = {"alive",       "dim",        "setup-vertical", "setup-free",
                                                   "setup-full",  "setup-dim",  "setup-lit",      "setup-neon",
                                                   "setup-alpha", "setup-narrow", "setup-top"};
    return names;
}

std::vector<QWidget*> ScreenPicker::panels() const { return {}; }

bool ScreenPicker::key(const QKeyEvent&) { return false; }

}  // namespace orvane
