/*
 * Checks a cache that hands out text lines ready to draw, keyed by text, font and colour: when an
 * entry is reused, what happens at the limit, which metrics come back and which pixels are drawn.
 * The suite shares one QGuiApplication, since fonts need it, while the fixture gives each test its
 * own empty cache. The drawing test paints into an in-memory image and reads the pixels back.
 */
#include "app/effects/text_lines.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace orvane {
namespace {

// Fonts need a GUI application; the offscreen platform needs no display.
class TextLinesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // An application that already exists is used as it is; `app` then stays null and the
        // teardown deletes nothing.
        if (QCoreApplication::instance()) return;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps a reference to argc and the argv pointers for the application's lifetime, so
        // these must outlive this function.
        static int argc = 1;
        static char name[] = "orvane_app_effects_tests";
        static char* argv[] = {name, nullptr};
        app = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
    }

    static QFont mono(int pixels) {
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(pixels);
        return font;
    }

    static inline QGuiApplication* app = nullptr;
    TextLines lines;
};

TEST_F(TextLinesTest, KeepsOneEntryPerTextFontAndColour) {
    const TextLines::Line first = lines.line(QStringLiteral("REC 00:12"), mono(12), QColor(255, 0, 0));
    const TextLines::Line again = lines.line(QStringLiteral("REC 00:12"), mono(12), QColor(255, 0, 0));
    EXPECT_EQ(first.glyphs.get(), again.glyphs.get());
    EXPECT_EQ(lines.count(), 1u);

    // Alpha belongs to the key: the same red at half opacity is a separate entry.
    const TextLines::Line halfAlpha =
        lines.line(QStringLiteral("REC 00:12"), mono(12), QColor(255, 0, 0, 128));
    EXPECT_NE(halfAlpha.glyphs.get(), first.glyphs.get());
    QFont bold = mono(12);
    bold.setBold(true);
    lines.line(QStringLiteral("REC 00:12"), bold, QColor(255, 0, 0));
    lines.line(QStringLiteral("REC 00:12"), mono(13), QColor(255, 0, 0));
    // Four entries: opaque red, half alpha, bold, and 13 pixels.
    EXPECT_EQ(lines.count(), 4u);

    // The family name loses its spaces, and colour parts are fractions of 255: 128 / 255 gives
    // 0.502.
    EXPECT_EQ(TextLines::key(QStringLiteral("hi"), mono(12), QColor(255, 0, 0, 128)),
              QStringLiteral("hi|DejaVuSansMono-400|12.0|1.000,0.000,0.000,0.502"));
}

TEST_F(TextLinesTest, EmptiesWhenFullThenKeepsTheNewLine) {
    for (std::size_t i = 0; i < TextLines::kLimit; ++i) lines.line(QString::number(i), mono(12), Qt::white);
    EXPECT_EQ(lines.count(), 512u);
    // The line past the limit clears the whole cache before it is stored, so the count drops from
    // 512 to 1.
    lines.line(QStringLiteral("one more"), mono(12), Qt::white);
    EXPECT_EQ(lines.count(), 1u);
}

TEST_F(TextLinesTest, MeasuresTheLine) {
    const TextLines::Line empty = lines.line(QString(), mono(12), Qt::white);
    EXPECT_EQ(empty.width, 0);
    EXPECT_GT(empty.ascent, 0);

    // A monospaced font: ten characters are ten advances.
    const TextLines::Line ten = lines.line(QStringLiteral("0123456789"), mono(20), Qt::white);
    EXPECT_NEAR(ten.width, 10 * QFontMetricsF(mono(20)).horizontalAdvance(u'0'), 0.01);
    EXPECT_GT(ten.ascent, 10);
    EXPECT_GT(ten.descent, 2);
}

TEST_F(TextLinesTest, DrawsOnTheBaselineInItsColour) {
    QImage image(80, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const TextLines::Line line = lines.line(QStringLiteral("HH"), mono(20), QColor(0, 255, 0));
    const TextLines::Line white = lines.line(QStringLiteral("HH"), mono(20), QColor());
    {
        // The scope ends the painter before the pixels are read.
        QPainter painter(&image);
        drawLine(painter, line, QPointF(5, 30));
        drawLine(painter, white, QPointF(45, 30));
    }
    // "H" stands on the baseline and reaches up about its cap height; nothing below.
    int top = 40;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Columns from 40 on belong to the white copy, which starts at x = 45.
        for (int x = 0; x < 40; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Faint antialiased edge pixels are skipped, as their colour is imprecise.
            if (c.alpha() < 128) continue;
            EXPECT_EQ(c.red(), 0);
            EXPECT_EQ(c.green(), 255);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // The baseline y = 30 is the lower edge of row 29, the last row filled.
    EXPECT_NEAR(bottom, 29, 1);
    EXPECT_GE(top, 30 - line.ascent);
    EXPECT_LE(top, 20);
    // An invalid colour draws white.
    bool whiteDrawn = false;
    for (int y = 0; y < 40; ++y)
        for (int x = 45; x < 80; ++x)
            if (image.pixelColor(x, y) == QColor(Qt::white)) whiteDrawn = true;
    EXPECT_TRUE(whiteDrawn);
}

}  // namespace
}  // namespace orvane
