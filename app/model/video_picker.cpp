#include "app/model/video_picker.h"

#include <QFileDialog>
#include <QStringList>
#include <QTimer>

namespace orvane {

std::optional<SourceChoice> pickVideo() {
    QFileDialog panel;
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    // The localisation is keyed by the text itself.
    panel.setWindowTitle(QString::fromUtf8("Видео будет крутиться по кругу вместо камеры."));
    panel.setNameFilter(
        QStringLiteral("Видео (*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.mpg *.mpeg *.ts *.mts *.m2ts *.3gp "
                       "*.ogv *.wmv *.flv)"));
    // The stage's windows never take focus, so the panel brings itself to the front.
    QTimer::singleShot(0, &panel, [&panel] {
        panel.raise();
        panel.activateWindow();
    });
    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = panel.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return SourceChoice::video(files.front().toStdString());
}

}  // namespace orvane
