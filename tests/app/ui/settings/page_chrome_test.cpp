/*
 * Checks two drawn pieces of the settings pages: the warning row, laid out in a real form with
 * short and long text, and the page tiles, read back pixel by pixel.
 */
#include "app/ui/settings/page_chrome.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>

#include "app/ui/panel/section_form.h"
#include "tests/app/ui/settings/settings_testing.h"

namespace orvane::testing {
namespace {

using settings::SettingsPage;

class PageChrome : public SettingsTest {};

// isHidden asks only about the button's own flag, so the answer does not depend on whether its
// parents are on screen. Null means no button is offered.
QAbstractButton* buttonIn(QWidget* w) {
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (!b->isHidden()) return b;
    return nullptr;
}

TEST_F(PageChrome, WarningShowsItsButtonOnlyWithAnActionAndGrowsWithItsText) {
    int pressed = 0;
    panel::SectionForm form;
    // The form is laid out as if shown, without a window appearing on the screen.
    form.setAttribute(Qt::WA_DontShowOnScreen, true);
    form.show();
    auto sections = [&](std::string text, bool withButton) {
        panel::FormSection s;
        s.id = "s";
        s.rows.push_back(withButton ? settings::warningRow("w", std::move(text), std::string("Убрать"),
                                                           [&pressed] { ++pressed; })
                                    : settings::warningRow("w", std::move(text)));
        return std::vector<panel::FormSection>{s};
    };
    form.setSections(sections("Недокачано.", false));
    form.fit();
    QWidget* view = form.control("w");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(buttonIn(view), nullptr);
    // The height with a short text is the yardstick for the long one below.
    const int shortHeight = form.rowWidget("w")->height();

    std::string longText;
    // Twenty sentences of 49 characters make 980, enough to wrap over many lines.
    for (int i = 0; i < 20; ++i) longText += "Файл модели скачан не до конца и занимает место. ";
    form.setSections(sections(longText, true));
    // As the event loop would: the wrapped text's height reaches the form on the next turn.
    QCoreApplication::processEvents();
    form.fit();
    // Looked up again, since the new sections may have brought a new widget for the same id.
    view = form.control("w");
    QAbstractButton* button = buttonIn(view);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Убрать"));
    button->click();
    EXPECT_EQ(pressed, 1);
    // The whole text shows: the row is as tall as the wrapped text needs.
    QLabel* text = nullptr;
    for (auto* l : view->findChildren<QLabel*>())
        if (l->text().startsWith(QStringLiteral("Файл"))) text = l;
    ASSERT_NE(text, nullptr);
    EXPECT_GT(form.rowWidget("w")->height(), shortHeight * 3);
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

TEST_F(PageChrome, TileIsThePagesColourWithTheSymbolInWhite) {
    const QImage tile = settings::SettingsIcon::image(SettingsPage::recording, 44);
    ASSERT_EQ(tile.size(), QSize(44, 44));
    // Corners are rounded away; the middle of an edge is the page's colour.
    EXPECT_EQ(qAlpha(tile.pixel(0, 0)), 0);
    // Column 22 is the middle of 44, and row 3 lies just inside the top edge, clear of the central
    // area where the symbol is looked for.
    const QColor edge = tile.pixelColor(22, 3);
    EXPECT_GT(edge.red(), 200);
    EXPECT_LT(edge.green(), 120);
    int white = 0;
    // Counts near-white pixels in the central 20 by 20 square, 400 in all. Lightness runs to 255,
    // so 230 allows for slightly softened edges.
    for (int y = 12; y < 32; ++y)
        for (int x = 12; x < 32; ++x) white += tile.pixelColor(x, y).lightness() > 230;
    EXPECT_GT(white, 20);
    // Every page has a symbol drawn on its tile.
    for (SettingsPage p : settings::kAllPages) {
        const QImage t = settings::SettingsIcon::image(p, 44);
        int marks = 0;
        for (int y = 12; y < 32; ++y)
            for (int x = 12; x < 32; ++x) marks += t.pixelColor(x, y).lightness() > 230;
        EXPECT_GT(marks, 10) << settings::rawValue(p);
    }
}

}  // namespace
}  // namespace orvane::testing
