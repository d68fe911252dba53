#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "app/sound/stems_source.h"

namespace orvane {

std::optional<std::filesystem::path> StemSource::pickFolder() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
    QFileDialog panel;
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    panel.setLabelText(QFileDialog::Accept, QString::fromUtf8("Стемы"));
    // The texts are their own localisation keys; the dialog has no message line, so the
    // message is its title.
    panel.setWindowTitle(QString::fromUtf8("Папка с дорожками из DAW: kick.wav, bass.wav, vocal.wav…"));
    // The panel asks from behind the stage's windows, which never take focus: it comes forward.
    QTimer::singleShot(0, &panel, [&panel] {
        panel.raise();
        panel.activateWindow();
    });
    if (panel.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = panel.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return std::filesystem::path(chosen.front().toStdString());
}

}  // namespace orvane
