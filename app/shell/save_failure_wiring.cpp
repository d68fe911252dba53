// Settings that cannot be saved (a full disk where they live) are said once where the user is:
// an alert over whatever is on screen, besides the notice of the fine-tuning panel and the
// warning on every page of the settings window.
#include <QMessageBox>

#include "app/model/app_model.h"
#include "app/shell/app_controller.h"
#include "app/ui/kit/ui_text.h"
#include "platform/log/log.h"

namespace orvane {

void AppController::wireSaveFailure() {
    connect(model_.get(), &AppModel::saveFailureChanged, this, [this](const std::optional<std::string>& failure) {
        // A run that shows nothing of itself has no one to tell.
        if (!failure || options_.background) return;
        if (Log::enabled()) Log::print("defaults: told the user that settings are not saved");
        auto* alert = new QMessageBox;
        alert->setIcon(QMessageBox::Warning);
        // The store's reason is the system's words: plain text.
        alert->setTextFormat(Qt::PlainText);
        alert->setText(QString::fromStdString(*failure));
        alert->addButton(uiText("Понятно"), QMessageBox::AcceptRole);
        alert->setWindowFlag(Qt::WindowStaysOnTopHint);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // Not modal: the program goes on, only nothing is kept.
        alert->open();
    });
}

}  // namespace orvane
