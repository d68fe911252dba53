/*
 * Supplies the panel with callbacks that ask for text, confirm an action, pick a folder and reveal
 * a file. Each dialog opens without blocking: the callback returns at once, and the answer reaches
 * `done` later from QDialog::finished. A handler is connected before the dialog opens and gives a
 * refusal as nullopt or false. Dialogs carry a property and are children of the panel window,
 * which is how closePanelDialogs finds and rejects them, sending the same refusals through the
 * same handlers.
 */
#include "app/ui/panel/panel_services.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <memory>

#include "app/stage/window_level.h"
#include "app/ui/kit/ui_text.h"

namespace orvane::panel {

namespace {

constexpr const char* kPanelDialog = "orvanePanelDialog";

// Opens the dialog over the panel: at the panel's level, where the panel, kept above other
// windows, cannot cover it; it leaves the level when answered.
void openOver(QDialog* dialog, QWidget* owner) {
    dialog->open();
    // Without an owner there is no level to copy, so the dialog keeps the place open() gave it.
    if (owner) WindowStacking::showAtLevel(dialog, windowLevel(WindowStacking::levelOf(owner)));
    // An answered dialog is forgotten here and again on destruction, so forget must accept a
    // window it has already dropped.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] { WindowStacking::forget(dialog); });
    // Also when it goes with its panel unanswered.
    QObject::connect(dialog, &QObject::destroyed, [dialog] { WindowStacking::forget(dialog); });
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace

PanelServices desktopPanelServices(QWidget* window,
                                   std::function<std::optional<std::filesystem::path>()> pickStemsFolder) {
    PanelServices s;
    // The callbacks can outlive the window. The pointer then reads null and a dialog is made
    // without a parent instead of with a dangling one.
    QPointer<QWidget> owner(window);
    s.askText = [owner](const PanelServices::Ask& ask, std::function<void(std::optional<std::string>)> done) {
        auto* dialog = new QInputDialog(owner);
        dialog->setProperty(kPanelDialog, true);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->setWindowTitle(modelText(ask.title));
        dialog->setLabelText(ask.message.empty() ? modelText(ask.title) : modelText(ask.message));
        dialog->setInputMode(QInputDialog::TextInput);
        dialog->setTextValue({});
        if (!ask.accept.empty()) dialog->setOkButtonText(modelText(ask.accept));
        dialog->setCancelButtonText(uiText("Отмена"));
        // QInputDialog has no setter for a placeholder, so its inner line edit is looked up, after
        // the text mode is set.
        if (auto* field = dialog->findChild<QLineEdit*>())
            field->setPlaceholderText(modelText(ask.placeholder));
        // An accepted empty field gives an empty string, while cancelling gives nullopt; callers
        // can tell them apart.
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            if (!done) return;
            if (result == QDialog::Accepted)
                done(dialog->textValue().toStdString());
            else
                done(std::nullopt);
        });
        openOver(dialog, owner);
    };
    s.confirm = [owner](const std::string& title, const std::string& action, std::function<void(bool)> done) {
        auto* box = new QMessageBox(owner);
        box->setProperty(kPanelDialog, true);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        box->setIcon(QMessageBox::Warning);
        box->setWindowTitle(modelText(title));
        box->setText(modelText(title));
        QPushButton* yes = box->addButton(modelText(action), QMessageBox::DestructiveRole);
        QPushButton* no = box->addButton(uiText("Отмена"), QMessageBox::RejectRole);
        // Cancel takes both Enter and Escape, so the destructive action needs a deliberate choice.
        box->setDefaultButton(no);
        box->setEscapeButton(no);
        // With custom buttons the result code doesn't name the choice, so the clicked button is
        // compared. A reject() from closePanelDialogs clicks nothing and reads as false.
        QObject::connect(box, &QDialog::finished, box, [box, yes, done = std::move(done)](int) {
            if (done) done(box->clickedButton() == yes);
        });
        openOver(box, owner);
    };
    s.pickStemsFolder = std::move(pickStemsFolder);
    s.pickFolder = [owner](const std::string& message, const std::string& prompt,
                           std::function<void(std::optional<std::filesystem::path>)> done) {
        auto* dialog = new QFileDialog(owner);
        dialog->setProperty(kPanelDialog, true);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setLabelText(QFileDialog::Accept, modelText(prompt));
        // The dialog has no message line: the message is its title.
        dialog->setWindowTitle(modelText(message));
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
            if (!done) return;
            // A cancelled dialog may still list a selection, so the result is tested as well; the
            // empty check guards front().
            const QStringList chosen = dialog->selectedFiles();
            if (result != QDialog::Accepted || chosen.isEmpty())
                done(std::nullopt);
            else
                done(std::filesystem::path(chosen.front().toStdString()));
        });
        openOver(dialog, owner);
    };
    // The file manager shows the file's folder; no shell is involved.
    s.reveal = [](const std::filesystem::path& file) {
        // The error_code overloads make a missing path read as "not a directory" instead of
        // throwing. For /a/x.wav the folder is /a, even when the file itself is gone.
        std::error_code ec;
        const std::filesystem::path folder =
            std::filesystem::is_directory(file, ec) ? file : file.parent_path();
        if (!std::filesystem::is_directory(folder, ec)) return;
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    };
    return s;
}

void closePanelDialogs(QWidget* window) {
    if (!window) return;
    for (QDialog* d : window->findChildren<QDialog*>()) {
        // Dialogs already answered but awaiting deletion are hidden, so they are skipped and
        // `done` isn't called twice.
        if (d->property(kPanelDialog).toBool() && d->isVisible()) d->reject();
    }
}

}  // namespace orvane::panel
