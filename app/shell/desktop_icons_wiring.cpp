/*
 * Applies the icon choice given at launch, and lets the user pick a folder or clear it while the
 * program runs. Picking and clearing both store the choice first and then show the era scene
 * again, which is skipped when there is no stage screen.
 */
#include <QFileDialog>

#include "app/desktop/desktop_icons.h"
#include "app/shell/app_controller.h"

namespace orvane {

void AppController::applyLaunchDesktopIcons() {
    DesktopIcons::apply(options_.desktopIcons, options_.desktopIconsRaw);
}

void AppController::chooseDesktopIcons() {
    QFileDialog panel(nullptr, QStringLiteral("Папка с картинками и программами — они встанут на стол"));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Выбрать"));
    if (const auto folder = DesktopIcons::folder())
        panel.setDirectory(QString::fromStdString(folder->string()));
    panel.activateWindow();
    // A cancelled panel leaves the stored folder and the scene as they were.
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
    DesktopIcons::setFolder(std::filesystem::path(panel.selectedFiles().front().toStdString()));
    if (const auto screen = stageScreen()) showEraScene(*screen);
}

void AppController::resetDesktopIcons() {
    DesktopIcons::setFolder(std::nullopt);
    if (const auto screen = stageScreen()) showEraScene(*screen);
}

}  // namespace orvane
