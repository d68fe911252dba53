/*
 * Drives the real desktop panel services on a bare parent widget, playing the user by finding the
 * Qt dialog a request opened and accepting or clicking it. Answers are collected in a vector by a
 * recording callback, so a missing answer and a repeated one both show in the result. The lookup
 * follows the request directly, so a request has to open its dialog without waiting for the
 * answer.
 */
#include "app/ui/panel/panel_services.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "tests/app/ui/panel/panel_testing.h"

namespace orvane {
namespace {

class PanelServicesTest : public testing::PanelTest {
protected:
    template <class T>
    T* openDialog() {
        // Finds only dialogs that descend from `window`, so the services must parent them there.
        auto dialogs = window.findChildren<T*>();
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    }
    QWidget window;
    panel::PanelServices desktop =
        panel::desktopPanelServices(&window, [] { return std::filesystem::path("/x"); });
};

TEST_F(PanelServicesTest, AQuestionAnswersOnceWithTheTextOrNothing) {
    std::vector<std::optional<std::string>> answers;
    auto record = [&answers](std::optional<std::string> a) { answers.push_back(std::move(a)); };
    desktop.askText({"Сохранить как", "Название пресета", "Мой пресет", "Сохранить"}, record);
    auto* ask = openDialog<QInputDialog>();
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->okButtonText(), QString("Сохранить"));
    ask->setTextValue("Тест");
    ask->accept();
    // Closing the panel's dialogs answers the open ones with nothing, and only those.
    desktop.askText({"Сохранить как", "", "", ""}, record);
    panel::closePanelDialogs(&window);
    // A second close has nothing left to answer, so the count stays at two.
    panel::closePanelDialogs(&window);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], "Тест");
    EXPECT_EQ(answers[1], std::nullopt);
    EXPECT_EQ(desktop.pickStemsFolder(), std::filesystem::path("/x"));
}

TEST_F(PanelServicesTest, AConfirmationIsTrueOnlyForItsAction) {
    std::vector<bool> answers;
    auto record = [&answers](bool yes) { answers.push_back(yes); };
    desktop.confirm("Удалить пресет «Тест»?", "Удалить", record);
    auto* box = openDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    for (QAbstractButton* b : box->buttons())
        if (b->text() == QString("Удалить")) b->click();
    desktop.confirm("Удалить пресет «Тест»?", "Удалить", record);
    // Closing without a choice counts as a refusal, hence false after true.
    panel::closePanelDialogs(&window);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace orvane
