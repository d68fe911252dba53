#include "app/shell/ui_exports.h"

#include <QApplication>
#include <QWidget>
#include <system_error>

#include "app/collage/collage_library.h"
#include "app/model/app_model.h"
#include "app/shell/about_window.h"
#include "app/shell/bar_export.h"
#include "app/shell/picker_export.h"
#include "app/sources/model_library.h"
#include "app/ui/cards/galleries.h"
#include "app/ui/cards/sticker_picker.h"
#include "app/ui/cards/style_gallery.h"
#include "app/ui/hud/hud_view.h"
#include "app/ui/hud/hud_window.h"
#include "app/ui/kit/offscreen_renderer.h"
#include "app/ui/kit/snapshot_writer.h"
#include "app/ui/panel/control_panel.h"
#include "app/ui/panel/section_form.h"
#include "app/ui/settings/settings_window.h"
#include "app/ui/sound/sound_panel_window.h"
#include "app/ui/sound/who_plays_snapshot.h"
#include "platform/defaults/in_memory_defaults.h"
#include "platform/defaults/user_defaults.h"
#include "platform/dispatch/background_pool.h"
#include "platform/dispatch/main_queue.h"
#include "platform/dispatch/shutdown.h"
#include "platform/log/log.h"

namespace orvane {

namespace fs = std::filesystem;

struct UiExports::Run {
    explicit Run(fs::path folder) : writer(std::move(folder)) {}
    SnapshotWriter writer;
    // The model the setup cards bind to; it outlives their view.
    std::unique_ptr<AppModel> model;
};

UiExports::UiExports(const Options& options, AppModel& model, ControlBar* bar)
    : options_(options), model_(model), bar_(bar) {}

UiExports::~UiExports() = default;

fs::path UiExports::folderOf(const std::string& argument) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(argument, ec);
    return ec ? fs::path(argument) : absolute.lexically_normal();
}

void UiExports::start() {
    if (options_.snapshotBar) snapshotBar(*options_.snapshotBar);
    if (options_.snapshotHUD) snapshotHUD(*options_.snapshotHUD);
    if (options_.snapshotLanguage) snapshotLanguage(*options_.snapshotLanguage);
    if (options_.snapshotRecord) snapshotRecord(*options_.snapshotRecord);
    if (options_.snapshotStickers) snapshotStickers(*options_.snapshotStickers);
    if (options_.snapshotPicker) snapshotPicker(*options_.snapshotPicker);
    if (options_.snapshotPanel) snapshotPanel(*options_.snapshotPanel);
    if (options_.snapshotSound) snapshotSound(*options_.snapshotSound);
    if (options_.snapshotSettings) snapshotSettings(*options_.snapshotSettings);
}

UiExports::Run& UiExports::newRun(const std::string& folder) {
    runs_.push_back(std::make_unique<Run>(folderOf(folder)));
    return *runs_.back();
}

void UiExports::finish(Run& run) { endProcess(run.writer.finish()); }

void UiExports::endProcess(int status) {
    runs_.clear();
    Shutdown::shared().prepareAndExit(status);
}

void UiExports::snapshotBar(const std::string& folder) {
    Run* run = &newRun(folder);
    for (const std::string& name : BarExport::pictures()) run->writer.promise(name);
    // The shell makes the bar before any export starts; without one every picture is missing.
    if (bar_ == nullptr) finish(*run);
    BarExport::start(*bar_, model_, run->writer, [this, run] { finish(*run); });
}

void UiExports::snapshotHUD(const std::string& folder) {
    Run* run = &newRun(folder);
    using Level = HUDData::Level;
    const std::pair<Level, const char*> levels[] = {
        {Level::minimal, "minimal"}, {Level::compact, "compact"}, {Level::detailed, "detailed"}};
    for (const auto& level : levels) run->writer.promise(level.second);
    // The shell makes the display before any export starts; without one every picture is missing.
    if (hud_ == nullptr) finish(*run);
    HUDData& data = model_.hud();
    // The levels shown for the pictures are never stored: the user's level stays as it was.
    const bool persisted = HUDData::persists;
    HUDData::persists = false;
    const Level keptLevel = data.level();
    const HUDData::Corner keptCorner = data.corner();
    data.setLevel(Level::detailed);
    for (int i = 0; i < 3; ++i) {
        const auto [level, name] = levels[i];
        MainQueue::postAfter(6.0 + 1.2 * i, [this, level] {
            model_.hud().setLevel(level);
            hud_->refresh();
        });
        MainQueue::postAfter(6.6 + 1.2 * i, [this, run, name] { run->writer.write(name, hud_->picture()); });
    }
    MainQueue::postAfter(9.9, [this, run, keptLevel, keptCorner, persisted] {
        HUDData& hud = model_.hud();
        hud.setLevel(keptLevel);
        // Set again only when something moved it meanwhile: every assignment stores the corner.
        if (hud.corner() != keptCorner) hud.setCorner(keptCorner);
        HUDData::persists = persisted;
        if (Log::enabled()) Log::print("hud snapshots in " + run->writer.folder().string());
        finish(*run);
    });
}

void UiExports::snapshotPicker(const std::string& folder) {
    Run* run = &newRun(folder);
    orvane::snapshotPicker(model_, run->writer, [this, run] { finish(*run); });
}

void UiExports::snapshotLanguage(const std::string& folder) {
    Run* run = &newRun(folder);
    run->writer.promise("language");
    snapshotLater(makeLanguageSample(), "language", run->writer, 2, [this, run] { finish(*run); });
}

void UiExports::snapshotRecord(const std::string& folder) {
    Run* run = &newRun(folder);
    for (const char* name : {"setup-cards", "light-cards", "sound-cards", "style-cards"})
        run->writer.promise(name);
    // The setup cards show the user's take setup from a copy of the stored settings held in
    // memory: whatever a card writes, the settings file stays as it was.
    AppModel::Environment environment = run->writer.scratchModel();
    environment.defaults = std::make_shared<InMemoryDefaults>(UserDefaults::standard()->allValues());
    run->model = std::make_unique<AppModel>(std::move(environment));
    // Each gallery is built when its turn comes, after the one before was written.
    snapshotLater(makeSetupCards(*run->model), "setup-cards", run->writer, 9, [this, run] {
        snapshotLater(makeLightCardSamples(), "light-cards", run->writer, 1, [this, run] {
            const fs::path scratch = run->writer.scratchFolder();
            snapshotLater(
                makeSoundCardSamples(scratch / "sound-cards"), "sound-cards", run->writer, 1,
                [this, run, scratch] {
                    // The style cards' sample wallpapers are written away from the main thread.
                    using Samples = std::shared_ptr<const StyleSamples>;
                    const auto make = [folder = scratch / "style-cards"] { return makeStyleSamples(folder); };
                    inBackground<Samples>(make, [this, run](Samples samples) {
                        auto gallery = makeStyleCardSamples(std::move(samples));
                        const QWidget* drawn = gallery.get();
                        snapshotLater(
                            std::move(gallery), "style-cards", run->writer, 2, [this, run] { finish(*run); },
                            [drawn] { return styleCardSamplesReady(*drawn); });
                    });
                });
        });
    });
}

void UiExports::snapshotStickers(const std::string& folder) {
    Run* run = &newRun(folder);
    run->writer.promise("stickers");
    // On the application's model, with a close that does nothing; the picker writes no setting
    // unless it is clicked.
    auto picker = std::make_unique<StickerPicker>(model_, [] {});
    const StickerPicker* drawn = picker.get();
    snapshotLater(
        std::move(picker), "stickers", run->writer, 4, [this, run] { finish(*run); },
        [drawn] { return drawn->pilesReady(); });
}

namespace {

// Opens every closed group of the section `sectionId` (its labels, not the groups of the views
// it hosts).
void openGroups(panel::ControlPanel& view, std::string_view sectionId) {
    const panel::FormSection* section = panel::findSection(view.sections(), sectionId);
    if (!section) return;
    const std::vector<panel::Row> rows = section->rows;
    for (const panel::Row& r : rows)
        if (r.kind == panel::RowKind::disclosure && r.indent == 0 && !r.on && r.setOn) r.setOn(true);
    view.evaluate();
}

// The panel's form at its whole height, on the window's colour, at one pixel a point; with
// `openSection`, every group of that section open.
QImage panelPicture(AppModel& model, panel::PanelServices& services, std::string_view openSection = {}) {
    panel::ControlPanel view(model, services);
    view.setAttribute(Qt::WA_DontShowOnScreen, true);
    view.show();
    QApplication::sendPostedEvents();
    view.evaluate();
    if (!openSection.empty()) openGroups(view, openSection);
    panel::SectionForm& form = view.form();
    form.fit();
    const QSize size = form.size().expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(view.palette().color(QPalette::Window));
    form.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    view.hide();
    return image;
}

}  // namespace

void UiExports::snapshotPanel(const std::string& folder) {
    Run* run = &newRun(folder);
    struct Picture {
        const char* name;
        AppModel::Mode mode;
        GlyphSettings::Layout layout;
    };
    using Layout = GlyphSettings::Layout;
    const Picture pictures[] = {
        {"motion", AppModel::Mode::motion, Layout::screen},
        {"preview", AppModel::Mode::preview, Layout::screen},
        {"stress", AppModel::Mode::stress, Layout::screen},
        {"glyphs", AppModel::Mode::glyphs, Layout::screen},
        {"glyphs-windows", AppModel::Mode::glyphs, Layout::windows},
        {"collage", AppModel::Mode::collage, Layout::screen},
        {"sound", AppModel::Mode::sound, Layout::screen},
        {"lab", AppModel::Mode::lab, Layout::screen},
    };
    for (const Picture& p : pictures) run->writer.promise(p.name);
    run->writer.promise("effect-groups");
    // The panel shows the user's look from a copy of the stored settings held in memory: what
    // a section writes while it is drawn, the settings file stays as it was.
    AppModel::Environment environment = run->writer.scratchModel();
    environment.defaults = std::make_shared<InMemoryDefaults>(UserDefaults::standard()->allValues());
    run->model = std::make_unique<AppModel>(std::move(environment));
    AppModel& model = *run->model;
    model.setPersists(false);
    model.setDarkTheme(model_.darkTheme());
    // Nothing is asked while drawing; the model rows and the collage controls show the shared
    // libraries, as the panel window does.
    panel::PanelServices services;
    services.models = &ModelLibrary::shared();
    services.collage = &CollageLibrary::shared();
    for (const Picture& p : pictures) {
        MotionSettings look = model.motion();
        look.effects.glyphs.layout = p.layout;
        model.setMotion(std::move(look));
        model.setMode(p.mode);
        run->writer.write(p.name, panelPicture(model, services));
        if (Log::enabled()) Log::print(std::string(p.name) + " snapshot in " + run->writer.folder().string());
    }
    // The motion mode's panel with every effect group open.
    {
        MotionSettings look = model.motion();
        look.effects.glyphs.layout = Layout::screen;
        model.setMotion(std::move(look));
        model.setMode(AppModel::Mode::motion);
        run->writer.write("effect-groups", panelPicture(model, services, "effectSettings"));
        if (Log::enabled()) Log::print("effect-groups snapshot in " + run->writer.folder().string());
    }
    // The pictures are written; the process ends once the event loop runs.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [this, run] { finish(*run); }, Qt::QueuedConnection);
}

void UiExports::snapshotSound(const std::string& folder) {
    Run* run = &newRun(folder);
    for (const char* name : {"sound-panel", "about", "who-plays"}) run->writer.promise(name);
    if (soundPanel_) soundPanel_->show();
    // Eight seconds fill the panel's ten-second traces most of the way.
    MainQueue::postAfter(8, [this, run] {
        if (soundPanel_) {
            const QImage panel = soundPanel_->snapshot();
            if (!panel.isNull() && run->writer.write("sound-panel", panel) && Log::enabled())
                Log::print("sound panel snapshot in " + run->writer.file("sound-panel").string());
        }
        if (const auto about = AboutWindow::snapshot()) run->writer.write("about", *about);
        const fs::path whoPlays = run->writer.file("who-plays");
        if (writeWhoPlaysPicture(model_, whoPlays) && Log::enabled())
            Log::print("who plays snapshot in " + whoPlays.string());
        finish(*run);
    });
}

void UiExports::snapshotSettings(const std::string& folder) {
    if (!settings_) return;
    settings_().snapshot(folderOf(folder), [this](int status) { endProcess(status); });
}

}  // namespace orvane
