// The commands that change the era wallpapers and the take's backdrop: the colour panel, the
// backdrop picture, importing and removing own wallpapers.
#include <QColorDialog>
#include <QFileDialog>
#include <QPointer>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "app/desktop/own_wallpapers.h"
#include "app/model/app_screen.h"
#include "app/model/desk_style.h"
#include "app/recording/recorder.h"
#include "app/shell/app_controller.h"
#include "platform/defaults/user_defaults.h"
#include "platform/screens/screens.h"

namespace orvane {

namespace {

const char* kImageFilter = "Картинки (*.png *.jpg *.jpeg *.heic *.heif *.webp *.bmp *.gif *.tif *.tiff)";

// One panel for the process, like the system's shared colour panel; it keeps the controller
// that opened it last as its target.
QPointer<QColorDialog>& colorPanel() {
    static QPointer<QColorDialog> panel;
    return panel;
}

// Puts the era scene on the first listed screen whose frame equals the stage's. Without a director
// or a match it falls back to the current screen, and with none of these it does nothing.
void showFirstMatchingScreen(AppController& c) {
    if (c.director()) {
        const Rect& stage = c.director()->stage().mapping().screen;
        for (const ScreenInfo& screen : Screens::shared().list())
            if (screen.frame == stage) {
                c.showEraScene(screen);
                return;
            }
    }
    if (const auto screen = AppScreen::current()) c.showEraScene(*screen);
}

// Collects the ids that the stored era wallpapers and this backdrop path refer to; both callers
// hand them to the store along with the new files.
std::set<QUuid> inUseNow(const RecordSettings& settings) {
    return OwnWallpapers::inUse(OwnWallpapers::styleWallpapers(*UserDefaults::standard()), settings.imagePath,
                                OwnWallpapers::shared().folder());
}

}  // namespace

// Gives an id only when the backdrop path begins with the store folder's text and the file name
// without its extension parses as one. The comparison is textual, so a path that reaches the
// folder by another spelling counts as the user's own file.
std::optional<QUuid> AppController::ownBackdropId(const RecordSettings& settings,
                                                  const std::filesystem::path& folder) {
    if (!settings.imagePath) return std::nullopt;
    const std::string& path = *settings.imagePath;
    if (!path.starts_with(folder.string())) return std::nullopt;
    return WallpaperChoice::parseId(std::filesystem::path(path).stem().string());
}

void AppController::chooseBackgroundColor() {
    QPointer<QColorDialog>& panel = colorPanel();
    if (!panel) {
        panel = new QColorDialog;
        // Closing only hides the dialog, so the next call finds it again through the shared
        // pointer.
        panel->setAttribute(Qt::WA_DeleteOnClose, false);
        panel->setOption(QColorDialog::NoButtons, true);
    }
    panel->setOption(QColorDialog::ShowAlphaChannel, false);
    const QColor start = Recorder::color(model_->recordSettings().backdrop);
    panel->setCurrentColor(start.isValid() ? start : QColor(Qt::white));
    // Every change while the user drags reaches the backdrop.
    QObject::disconnect(panel, &QColorDialog::currentColorChanged, nullptr, nullptr);
    // The dialog outlives each opening, so its earlier connections are dropped first; otherwise a
    // second opening would handle every change twice.
    connect(panel, &QColorDialog::currentColorChanged, this, &AppController::backgroundColorChanged);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void AppController::backgroundColorChanged(const QColor& color) {
    const QColor rgb = color.toRgb();
    if (!rgb.isValid()) return;
    // Scales 0–1 to 0–255, rounding to nearest: red 1.0, green 0.5, blue 0 become 255, 128, 0 and
    // the text "FF8000". Six digits and the terminator fit the eight-byte buffer.
    const auto channel = [](double v) { return static_cast<int>(std::lround(v * 255)); };
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", channel(rgb.redF()), channel(rgb.greenF()),
                  channel(rgb.blueF()));
    RecordSettings s = model_->recordSettings();
    s.backdrop = hex;
    model_->setRecordSettings(s);
    // The colour is stored before the background switches to it. The settings are read again so
    // that the second write builds on what the model holds after the first.
    s = model_->recordSettings();
    s.background = RecordSettings::Background::color;
    model_->setRecordSettings(s);
}

void AppController::chooseBackgroundImage() {
    QFileDialog panel(nullptr, "Картинка для фона записи");
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setNameFilter(kImageFilter);
    panel.setLabelText(QFileDialog::Accept, "Поставить фоном");
    panel.activateWindow();
    // Cancelling leaves both the picture and the kind of background as they were.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    RecordSettings s = model_->recordSettings();
    s.imagePath = panel.selectedFiles().front().toStdString();
    model_->setRecordSettings(s);
    // Same order as for the colour: the path is in the model before the background turns to the
    // picture.
    s = model_->recordSettings();
    s.background = RecordSettings::Background::image;
    model_->setRecordSettings(s);
}

// Copies the chosen backdrop into the own-wallpaper store and points the settings at the copy. It
// does nothing while settings are not being stored, when no picture is set or when the path
// already names a store file, so repeated calls do not copy a copy.
void AppController::adoptBackgroundPicture() {
    if (!RecordSettings::persists) return;
    const RecordSettings settings = model_->recordSettings();
    OwnWallpapers& store = OwnWallpapers::shared();
    if (!settings.imagePath || ownBackdropId(settings, store.folder())) return;
    const std::string path = *settings.imagePath;
    std::error_code ec;
    // With the error code, a path that cannot be examined gives false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return;
    // A regular file may still refuse reading; opening it once finds that out before the store is
    // asked to copy it.
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
        std::fclose(f);
    else
        return;
    const std::set<QUuid> inUse = inUseNow(settings);
    store.add({path}, inUse, weakly(this, [path](AppController& c, std::optional<QUuid> id) {
                  // The user may have chosen another picture while the copy was made.
                  RecordSettings now = c.model().recordSettings();
                  // If the user went from picture A to B while A was being copied, the paths
                  // differ and B stays. A failed copy brings no id, and the original path is kept.
                  if (!id || now.imagePath != path) return;
                  now.imagePath = WallpaperChoice::ownFile(*id, OwnWallpapers::shared().folder()).string();
                  c.model().setRecordSettings(now);
              }));
}

void AppController::setStyleWallpaper(const WallpaperChoice& choice) {
    // The choice goes into the defaults under the current style before the signal, so a listener
    // that reads them finds the new one.
    DeskStyle::setWallpaper(choice.word(), model_->style(), *UserDefaults::standard());
    emit model_->eraWallpapersChanged();
    showFirstMatchingScreen(*this);
}

void AppController::chooseStyleWallpapers() {
    QFileDialog panel(nullptr, "Orvane сохранит копии — оригиналы можно убрать");
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setNameFilter(kImageFilter);
    panel.setLabelText(QFileDialog::Accept, "Добавить");
    panel.activateWindow();
    if (panel.exec() != QDialog::Accepted) return;
    std::vector<std::filesystem::path> files;
    for (const QString& f : panel.selectedFiles()) files.emplace_back(f.toStdString());
    addStyleWallpapers(files);
}

void AppController::addStyleWallpapers(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) return;
    // The style is looked up when the callback runs, so a picture goes to the era current at that
    // moment, even if another one was current when the files were picked.
    OwnWallpapers::shared().add(files, inUseNow(model_->recordSettings()),
                                weakly(this, [](AppController& c, std::optional<QUuid> id) {
                                    // Today's desk has no wallpaper of its own: the pictures
                                    // only join the store.
                                    if (id && DeskStyle::named(c.model().style()).skin)
                                        c.setStyleWallpaper(WallpaperChoice::own(*id));
                                }));
}

// Clears the references to the wallpaper before deleting it: first notes whether the current era
// shows it, then takes it out of the take's backdrop, then removes it from the store and redraws
// if needed.
void AppController::removeOwnWallpaper(const QUuid& id) {
    const auto defaults = UserDefaults::standard();
    OwnWallpapers& store = OwnWallpapers::shared();
    // The lookup is given a test that accepts an own wallpaper only if its id parses and its file
    // exists. It therefore has to run before the removal, after which the test would reject this
    // very id.
    const auto word = DeskStyle::named(model_->style()).wallpaper(*defaults, [&store](std::string_view own) {
        const auto ownId = WallpaperChoice::parseId(own);
        return ownId && WallpaperChoice::own(*ownId).exists(store.folder());
    });
    const bool shown = word && word == WallpaperChoice::own(id).word();
    // A backdrop outside the store yields no id, which never equals the given one, so the user's
    // own files stay selected.
    if (ownBackdropId(model_->recordSettings(), store.folder()) == id) {
        RecordSettings s = model_->recordSettings();
        s.imagePath.reset();
        model_->setRecordSettings(s);
        // A picture background would now have no picture, so it changes to the colour; another
        // kind of background is left alone.
        if (model_->recordSettings().background == RecordSettings::Background::image) {
            s = model_->recordSettings();
            s.background = RecordSettings::Background::color;
            model_->setRecordSettings(s);
        }
    }
    store.remove(id);
    // The scene is shown again only after the file is gone, and only if this wallpaper was the
    // current era's.
    if (shown) showFirstMatchingScreen(*this);
}

}  // namespace orvane
