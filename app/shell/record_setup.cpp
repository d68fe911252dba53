// The controller's side of setting up a take: the screen picker in its record mode, the area
// remembered for each screen, the bar's setup face, and the recordings folder.
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <system_error>

#include "app/desktop/artwork/skin_scene.h"
#include "app/model/app_screen.h"
#include "app/shell/app_controller.h"
#include "app/shell/hot_keys.h"
#include "app/shell/take_state.h"
#include "app/ui/bar/bar_panel.h"
#include "app/ui/picker/screen_picker.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/log.h"

namespace orvane {

namespace {

// `--open-setup` opens the setup 2 s after the launch and the run ends at 12 s; `--morph-loop`
// opens it at 3, 6 and 9 s, cancels each 1.5 s later and ends the run at 13 s.
constexpr double kOpenSetupAt = 2;
constexpr double kOpenSetupQuitAt = 12;
constexpr double kMorphFirstAt = 3;
constexpr double kMorphEvery = 3;
constexpr double kMorphCancelAfter = 1.5;
constexpr int kMorphRounds = 3;
constexpr double kMorphQuitAt = 13;

// What one opening of the setup shares between its hover and done.
struct Setup {
    // The screen that was current when the setup opened.
    std::optional<ScreenInfo> current;
    // The screen being set up; none when it has no stable id.
    std::optional<std::string> id;
    // The pointer took the setup to another screen.
    bool moved = false;
};

AppModel::SetupScreen setupScreenOf(const ScreenInfo& screen) { return {screen.frame.size, screen.scale}; }

// The free area goes under the screen's id, so the screen gets it back next time.
void rememberArea(AppModel& model, const std::optional<std::string>& id) {
    const RecordSettings& settings = model.recordSettings();
    if (!id || !settings.area) return;
    RecordSettings s = settings;
    s.screenAreas[*id] = *settings.area;
    model.setRecordSettings(s);
}

void restoreArea(AppModel& model, const std::optional<std::string>& id) {
    if (!id) return;
    const RecordSettings& settings = model.recordSettings();
    const auto it = settings.screenAreas.find(*id);
    if (it == settings.screenAreas.end()) return;
    RecordSettings s = settings;
    s.area = it->second;
    model.setRecordSettings(s);
}

}  // namespace

void AppController::makeScreenPicker() {
    if (screenPicker_) return;
    screenPicker_ = std::make_unique<ScreenPicker>();
    screenPicker_->otherKey = [](const QKeyEvent& event) { return HotKeys::pressed(event); };
    // The era desk's first icons stand where the setup pill would.
    screenPicker_->keepClear = [this](const ScreenInfo& screen) {
        const SkinScene* scene = eraScene();
        return scene && scene->screen().output == screen.output ? scene->iconRects() : std::vector<Rect>();
    };
    // The setup's start and cancel act on the picker only while it is open for a take.
    connect(model_.get(), &AppModel::onSetupStart, this, [this] {
        if (model_->recordSetup() && screenPicker_->isOpen())
            screenPicker_->finish(screenPicker_->activeScreen());
    });
    connect(model_.get(), &AppModel::onSetupCancel, this, [this] {
        if (model_->recordSetup() && screenPicker_->isOpen()) screenPicker_->finish(std::nullopt);
    });
    connect(model_.get(), &AppModel::onOpenRecordings, this, [this] { openRecordings(); });
    connect(model_.get(), &AppModel::onChooseRecordFolder, this, [this] { chooseRecordingsFolder(); });
}

void AppController::openRecordSetup() {
    if (!take_ || !screenPicker_) return;
    TakeState& t = *take_;
    const bool busy = (t.recorder && t.recorder->running()) || (t.countdown && t.countdown->running()) ||
                      t.starting || t.stopping;
    // One opening at a time: a second would leave the first's bar and areas behind.
    if (busy || screenPicker_->isOpen()) return;

    auto setup = std::make_shared<Setup>();
    setup->current = AppScreen::current();
    const std::optional<ScreenInfo>& current = setup->current;
    model_->setRecordSetupScreen(current ? std::optional(setupScreenOf(*current)) : std::nullopt);
    if (controlBar_) controlBar_->beginSetup(current);
    model_->setRecordSetup(true);
    if (current) setup->id = AppScreen::id(*current);
    restoreArea(*model_, setup->id);
    if (Log::enabled())
        Log::print("record setup: open on " + (current ? current->name : std::string("no screen")));

    const auto hover = weakly(this, [setup](AppController& c, const ScreenInfo& screen) {
        c.model_->setRecordSetupScreen(setupScreenOf(screen));
        rememberArea(*c.model_, setup->id);
        setup->id = AppScreen::id(screen);
        restoreArea(*c.model_, setup->id);
        setup->moved = true;
        if (Log::enabled()) Log::print("record setup: moved to " + screen.name);
        c.flyStage(screen);
        if (c.controlBar_) c.controlBar_->moveSetup(screen);
    });
    const auto done = weakly(this, [setup](AppController& c, std::optional<ScreenInfo> screen) {
        rememberArea(*c.model_, setup->id);
        if (!screen) {
            if (Log::enabled()) Log::print("record setup: cancelled");
            c.model_->setRecordSetup(false);
            c.model_->setRecordSetupScreen(std::nullopt);
            if (c.controlBar_) c.controlBar_->endSetup();
            if (setup->moved && setup->current) c.flyStage(*setup->current);
            return;
        }
        if (Log::enabled()) Log::print("record setup: take on " + screen->name);
        const auto leave = weakly(&c, [](AppController& c2) {
            // Escape in the countdown may have opened the setup again during the fade.
            if (c2.screenPicker_->isOpen()) {
                if (c2.controlBar_) c2.controlBar_->unconceal();
                return;
            }
            c2.model_->setRecordSetup(false);
            c2.model_->setRecordSetupScreen(std::nullopt);
            if (c2.controlBar_) c2.controlBar_->endSetup();
        });
        // The countdown starts at once; the setup ends when the bar has faded.
        if (c.controlBar_)
            c.controlBar_->concealForTake(leave);
        else
            leave();
        c.moveStage(*screen);
        c.take_->takeFromSetup = true;
        c.take_->setupScreen = *screen;
        c.beginTake();
    });
    screenPicker_->pick(current, "Щёлкни — записывать здесь", false, model_.get(), hover, done);
}

void AppController::scheduleSetupRuns() {
    if (options_.previewPicker) {
        if (const std::optional<ScreenInfo> screen = AppScreen::current())
            screenPicker_->preview(*screen, options_.pickerSketch);
        MainQueue::postAfter(std::max(0.0, *options_.previewPicker),
                             [] { Shutdown::shared().prepareAndExit(0); });
    }
    if (options_.openSetup) {
        MainQueue::postAfter(kOpenSetupAt, weakly(this, [](AppController& c) { c.openRecordSetup(); }));
        // The run's end is fixed; the log says what of a take it started was still under way.
        MainQueue::postAfter(kOpenSetupQuitAt, [self = QPointer<AppController>(this)] {
            if (Log::enabled()) {
                const TakeState* t = self ? self->take_.get() : nullptr;
                std::string line = "record setup: the --open-setup run ends " +
                                   std::to_string(static_cast<int>(kOpenSetupQuitAt)) + " s after launch";
                if (t && t->recorder && t->recorder->running())
                    line += "; the take is finished";
                else if (t && t->countdown && t->countdown->running())
                    line += "; the countdown is dropped";
                Log::print(line);
            }
            Shutdown::shared().prepareAndExit(0);
        });
    }
    if (options_.morphLoop) {
        for (int k = 0; k < kMorphRounds; ++k) {
            const double at = kMorphFirstAt + kMorphEvery * k;
            MainQueue::postAfter(at, weakly(this, [](AppController& c) { c.openRecordSetup(); }));
            // Cancelled as the picker's Escape would: its done runs with no screen.
            MainQueue::postAfter(at + kMorphCancelAfter, weakly(this, [](AppController& c) {
                                     if (c.screenPicker_) c.screenPicker_->finish(std::nullopt);
                                 }));
        }
        MainQueue::postAfter(kMorphQuitAt, [] { Shutdown::shared().prepareAndExit(0); });
    }
}

void AppController::openRecordings() {
    const std::filesystem::path folder = model_->recordSettings().folderURL();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // the file manager shows what it can
    if (std::filesystem::is_directory(folder, ec))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

void AppController::chooseRecordingsFolder() {
    QFileDialog panel(nullptr, "Папка для записей Orvane",
                      QString::fromStdString(model_->recordSettings().folderURL().string()));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setLabelText(QFileDialog::Accept, "Сохранять сюда");
    panel.activateWindow();
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    RecordSettings s = model_->recordSettings();
    s.folderPath = panel.selectedFiles().front().toStdString();
    model_->setRecordSettings(s);
}

}  // namespace orvane
