// The controller's side of setting up a take: where it records, and the recordings folder.
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>
#include <system_error>

#include "app/model/app_screen.h"
#include "app/shell/app_controller.h"
#include "app/shell/take_state.h"

namespace orvane {

void AppController::openRecordSetup() {
    if (!take_) return;
    TakeState& t = *take_;
    const bool busy = (t.recorder && t.recorder->running()) || (t.countdown && t.countdown->running()) ||
                      t.starting || t.stopping;
    if (busy) return;
    // No screen picker yet: the take starts on the stage screen, as if the picker had chosen it,
    // with the free area remembered for that screen.
    if (const auto screen = stageScreen())
        if (const auto id = AppScreen::id(*screen)) {
            const RecordSettings& settings = model_->recordSettings();
            if (const auto it = settings.screenAreas.find(*id); it != settings.screenAreas.end()) {
                RecordSettings s = settings;
                s.area = it->second;
                model_->setRecordSettings(s);
            }
        }
    // Escape in the countdown has no picker to return to.
    t.takeFromSetup = false;
    beginTake();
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
