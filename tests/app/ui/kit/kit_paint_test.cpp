#include "app/ui/kit/kit_paint.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <functional>

#include "tests/app/light/widget_application.h"

namespace orvane {
namespace {

class KitPaintTest : public ::testing::Test {
protected:
    void SetUp() override { testing::widgetApplication(); }
};

QImage painted(const std::function<void(QPainter&)>& paint) {
    QImage image(220, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 40, 50, 200));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QColor(255, 255, 255, 160));
    paint(p);
    p.end();
    return image;
}

// A kept line lands on the very pixels drawText gives, in every alignment, at fractional places, cut
// where it overflows its box, and drawn twice (the second time from the kept layout).
TEST_F(KitPaintTest, AKeptLineDrawsExactlyAsDrawText) {
    struct Case {
        QString text;
        double points;
        KitWeight weight;
        QRectF box;
        int flags;
    };
    const Case cases[] = {
        {QStringLiteral("Окна + звук"),
         11,
         KitWeight::regular,
         {0, 3.5, 90, 14},
         Qt::AlignHCenter | Qt::AlignVCenter},
        {QStringLiteral("Камера FaceTime HD"),
         13.5,
         KitWeight::regular,
         {10.25, 7.3, 150, 16.2},
         Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("Пресет"),
         12,
         KitWeight::semibold,
         {3.7, 0, 120, 40},
         Qt::AlignRight | Qt::AlignBottom},
        {QStringLiteral("0:07"),
         11,
         KitWeight::medium,
         {40, 2, 30, 30},
         Qt::AlignCenter | Qt::TextSingleLine},
        // Wider than its box: cut at the box, as drawText cuts.
        {QStringLiteral("Очень длинное название эффекта"),
         13,
         KitWeight::regular,
         {5.5, 4, 60, 18},
         Qt::AlignLeft | Qt::AlignVCenter},
        {QStringLiteral("Очень длинное название эффекта"),
         13,
         KitWeight::regular,
         {5.5, 4, 60, 18},
         Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip},
        // Left to drawText: a mnemonic and a line break.
        {QStringLiteral("&Файл"),
         11,
         KitWeight::regular,
         {0, 0, 100, 20},
         Qt::AlignLeft | Qt::TextShowMnemonic},
        {QStringLiteral("два\nряда"), 11, KitWeight::regular, {0, 0, 100, 40}, Qt::AlignLeft},
    };
    for (const Case& c : cases) {
        const QFont font = kitFont(c.points, c.weight);
        const QImage expected = painted([&](QPainter& p) {
            p.setFont(font);
            p.drawText(c.box, c.flags, c.text);
        });
        for (int round = 0; round < 2; ++round) {
            const QImage kept = painted([&](QPainter& p) {
                p.setFont(font);
                drawTextLine(p, c.box, c.flags, c.text);
            });
            EXPECT_EQ(kept, expected) << c.text.toStdString() << " round " << round;
        }
    }
}

TEST_F(KitPaintTest, KeptMeasuresEqualFreshOnes) {
    const QFont font = kitFont(13.5, KitWeight::regular);
    const QString text = QStringLiteral("Камера FaceTime HD");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(textWidth(font, text), QFontMetricsF(font).horizontalAdvance(text));
        EXPECT_EQ(lineHeight(font), QFontMetricsF(font).height());
        EXPECT_EQ(elidedText(font, text, Qt::ElideMiddle, 60),
                  QFontMetricsF(font).elidedText(text, Qt::ElideMiddle, 60));
    }
    // Fonts of one size and weight are one font; another weight is another.
    EXPECT_EQ(kitFont(13.5, KitWeight::regular), kitFont(13.5, KitWeight::regular));
    EXPECT_NE(kitFont(13.5, KitWeight::regular), kitFont(13.5, KitWeight::semibold));
    EXPECT_EQ(kitFont(13.5).pixelSize(), 14);
}

// A group casts one shadow of all it covers: under an opaque bar, under a thin stroke, and a
// weaker one under a half-clear fill; it falls down by its offset, fades out within its reach,
// and the group itself lies on top unchanged.
TEST_F(KitPaintTest, AGroupCastsOneSoftShadowOfEverythingItCovers) {
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        paintWithShadow(p, QRectF(20, 20, 160, 40), QColor::fromRgbF(0, 0, 0, 0.35), 6, {0, 1},
                        [](QPainter& group) {
                            group.fillRect(QRectF(20, 20, 40, 20), QColor(200, 0, 0));
                            group.fillRect(QRectF(80, 20, 40, 20), QColor::fromRgbF(1, 0, 0, 0.18));
                            group.setPen(QPen(QColor(200, 0, 0), 1.5));
                            group.drawLine(QPointF(140, 20), QPointF(140, 40));
                        });
    }
    const auto grey = [&](int x, int y) { return qGray(image.pixel(x, y)); };
    EXPECT_EQ(image.pixel(30, 30), QColor(200, 0, 0).rgb()) << "the group on top";
    // Under the bar, under the half-clear fill and under the stroke's end.
    const int underBar = grey(40, 43), underClear = grey(100, 43), underStroke = grey(140, 43);
    EXPECT_LT(underBar, 245);
    EXPECT_LT(underClear, 253);
    EXPECT_LT(underBar, underClear);
    EXPECT_LT(underStroke, 253);
    // Moved down: more below than above the bar.
    EXPECT_LT(grey(40, 43), grey(40, 16));
    // Gone beyond its reach.
    EXPECT_EQ(grey(40, 70), 255);
    EXPECT_EQ(grey(5, 30), 255);
}

}  // namespace
}  // namespace orvane
