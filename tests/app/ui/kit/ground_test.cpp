/*
 * Tests the groundwork that painted controls stand on: finding keys by position, interface texts,
 * symbol art, accessibility data and the bar's plate. The key and text tests work on plain values,
 * while those that draw or use a widget first call widgetApplication(), because Qt needs an
 * application object for them. Drawing is checked by painting into images and reading pixels back.
 * One test also leaves a picture of the symbols in the build folder.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include "app/ui/kit/accessible.h"
#include "app/ui/kit/glass.h"
#include "app/ui/kit/key_position.h"
#include "app/ui/kit/symbols.h"
#include "app/ui/kit/ui_text.h"
#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

TEST(KeyPositionTest, LettersAndDigitsAreFoundByWhereTheKeySits) {
    struct Case {
        std::uint32_t code;
        std::optional<char> key;
    };
    // The codes without a letter or digit include the neighbours of the rows: 9 lies just before
    // '1' at 10, 34 just after P at 33, and 59 just after M at 58.
    for (const Case& c : {Case{27, 'R'}, Case{24, 'Q'}, Case{33, 'P'}, Case{38, 'A'}, Case{46, 'L'},
                          Case{52, 'Z'}, Case{58, 'M'}, Case{10, '1'}, Case{19, '0'}, Case{9, std::nullopt},
                          Case{34, std::nullopt}, Case{36, std::nullopt}, Case{59, std::nullopt}}) {
        EXPECT_EQ(keyAtPosition(c.code), c.key) << c.code;
    }
    // The key that types "к" in a Russian layout sits where R is.
    const QKeyEvent russian(QEvent::KeyPress, 0x41a, Qt::NoModifier, 27, 0, 0, QStringLiteral("к"));
    // The event's key is the Cyrillic letter 0x41a, so only scan code 27 can make this match. The
    // letter asked for may be given in either case.
    EXPECT_TRUE(keyMatches(russian, 'r'));
    EXPECT_FALSE(keyMatches(russian, 'K'));
    // This shorter constructor leaves the native scan code at 0, which names no position, so the
    // match has to come from Qt's key value.
    const QKeyEvent noScanCode(QEvent::KeyPress, Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));
    EXPECT_TRUE(keyMatches(noScanCode, 'R'));
    EXPECT_FALSE(keyMatches(noScanCode, 'T'));
}

// The Russian text is its own key and comes back unchanged, with %1 and %2 filled in the order of
// the list.
TEST(UiTextTest, RussianKeysComeBackAsTheyAreWithTheirValues) {
    EXPECT_EQ(uiText("Вкл"), QStringLiteral("Вкл"));
    EXPECT_EQ(uiText("мягкий %1", {QStringLiteral("тёплый")}), QStringLiteral("мягкий тёплый"));
    EXPECT_EQ(uiText("%1 и %2", {QStringLiteral("синий"), QStringLiteral("красный")}),
              QStringLiteral("синий и красный"));
}

TEST(SymbolsTest, EveryNamedSymbolDrawsInItsTintAndUnknownNamesDrawNothing) {
    testing::widgetApplication();
    // Without a minimum, an empty list of names would let the loop below pass without checking a
    // single symbol.
    ASSERT_GE(Symbols::names().size(), 80u);
    for (const QString& name : Symbols::names()) {
        const QImage art = Symbols::image(name, 48, QColor(255, 128, 0));
        ASSERT_FALSE(art.isNull()) << name.toStdString();
        int inked = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                const QColor c = art.pixelColor(x, y);
                // Only nearly opaque pixels are compared: the antialiased edges are partly clear,
                // and their colour may be too coarse to match within 2.
                if (c.alpha() > 200) {
                    ++inked;
                    EXPECT_NEAR(c.red(), 255, 2);
                    EXPECT_NEAR(c.green(), 128, 2);
                }
            }
        }
        // Guards against art that is not null but blank, for which the colour checks above would
        // never run.
        EXPECT_GT(inked, 20) << name.toStdString();
    }
    // An unknown name gives a null image, and painting it must leave the canvas fully transparent.
    EXPECT_TRUE(Symbols::image("no.such.symbol", 48, Qt::white).isNull());
    QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    Symbols::paint(p, QRectF(0, 0, 32, 32), "no.such.symbol", Qt::white);
    p.end();
    EXPECT_EQ(canvas, [] {
        QImage empty(32, 32, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }());
}

// Every symbol with its name, written where a person can look at them.
TEST(SymbolsTest, TheSymbolSheetShowsEverySymbol) {
    testing::widgetApplication();
    const auto names = Symbols::names();
    const int columns = 6, cellW = 150, cellH = 44;
    // The row count is rounded up so that a last, partly filled row still fits: 80 names in 6
    // columns give 85 / 6 = 14 rows, a sheet of 900 × 616 pixels.
    QImage sheet(columns * cellW, static_cast<int>((names.size() + columns - 1) / columns) * cellH,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(43, 43, 43));
    QPainter p(&sheet);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    p.setFont(font);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int x = static_cast<int>(i % columns) * cellW, y = static_cast<int>(i / columns) * cellH;
        Symbols::paint(p, QRectF(x + 4, y + 4, 24, 24), names[i], Qt::white, Symbols::Weight::medium);
        p.setPen(QColor(200, 200, 200));
        p.drawText(QRectF(x + 32, y, cellW - 34, cellH), Qt::AlignVCenter | Qt::TextWordWrap, names[i]);
    }
    p.end();
    const QString out = QStringLiteral(ORVANE_BINARY_DIR) + QStringLiteral("/test-output");
    // QImage::save does not create folders, so the folder has to exist first. If it cannot be
    // made, the save below fails and the test reports it.
    QDir().mkpath(out);
    EXPECT_TRUE(sheet.save(out + QStringLiteral("/symbols.png")));
}

TEST(SymbolsTest, MarksCutIntoAFilledShapeAreHoles) {
    testing::widgetApplication();
    // Alpha is read rather than colour: a square painted over the disc in any opaque colour would
    // still have alpha 255 at the centre.
    const QImage art = Symbols::image("stop.circle.fill", 48, Qt::white);
    EXPECT_EQ(qAlpha(art.pixel(24, 24)), 0);   // the square cut out of the disc
    EXPECT_GT(qAlpha(art.pixel(24, 8)), 200);  // the disc around it
}

TEST(AccessibleTest, PaintedControlsHaveTheirLabelRoleAndState) {
    testing::widgetApplication();
    QWidget w;
    setAccessible(w, QStringLiteral("Микрофон"), QAccessible::CheckBox);
    setAccessibleValue(w, QStringLiteral("Вкл"));
    setAccessibleChecked(w, true);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&w);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::CheckBox);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Микрофон"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Вкл"));
    // No call above sets "checkable" by name; it has to follow from the check box role or from
    // setting the checked state.
    EXPECT_TRUE(a->state().checkable);
    EXPECT_TRUE(a->state().checked);
}

// A repaint of part of the bar's plate (the hover glow moving) must leave the same pixels as the
// plate drawn whole, at its corners, its straight edges and inside.
TEST(BarGlassTest, APartRepaintedMatchesThePlateDrawnWhole) {
    testing::widgetApplication();
    for (const bool opaque : {false, true}) {
        BarGlass plate(21, opaque);
        plate.resize(300, 64);
        QImage whole(plate.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        // An empty region means the whole widget. The empty flags replace Qt's defaults, so
        // neither the window background nor child widgets are drawn into the image.
        plate.render(&whole, QPoint(), QRegion(), QWidget::RenderFlags());
        // With the plate at 300 × 64, these touch the top edge, the inside, the left edge, the
        // right edge (x up to 299), a corner and the bottom edge (y up to 63).
        const QRect parts[] = {QRect(100, 0, 40, 10),  QRect(120, 20, 30, 20), QRect(0, 25, 6, 10),
                               QRect(290, 25, 10, 10), QRect(2, 2, 30, 30),    QRect(150, 54, 60, 10)};
        for (const QRect& part : parts) {
            QImage partial(plate.size(), QImage::Format_ARGB32_Premultiplied);
            partial.fill(Qt::transparent);
            // render() puts the top left of the region at the given offset, so the part's own
            // corner must be passed. With QPoint() the part would land at 0,0 and be compared with
            // the wrong pixels.
            plate.render(&partial, part.topLeft(), QRegion(part), QWidget::RenderFlags());
            // QRect::bottom() and right() are the last row and column inside the rectangle, hence
            // <= in both loops: the first part covers y 0 to 9.
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x)
                    ASSERT_EQ(partial.pixel(x, y), whole.pixel(x, y))
                        << "opaque " << opaque << " at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace orvane
