/*
 * Draws the printed parts of the receipt on the CPU and keeps them as two one-channel textures. A
 * request for masks builds a key from the size, the settings and the time to the second; while the
 * key stays the same the textures are reused, otherwise both bitmaps are drawn and uploaded again.
 * Drawing places a header column, an item column and a QR code round the photo area by a layout
 * measured in 1080ths of the height. The QR image is encoded once and kept apart from the key.
 */
#include "app/effects/receipt_layer.h"

#include <qrencode.h>

#include <QDateTime>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <algorithm>
#include <cmath>

#include "platform/gpu/gl.h"

namespace orvane {

namespace {

QRectF toQt(const Rect& r) { return QRectF(r.minX(), r.minY(), r.width(), r.height()); }

// The monospaced system font at a pixel size of `size` (Qt takes whole pixels).
QFont receiptFont(double size, bool bold) {
    // Where this family is not installed, the Monospace hint steers Qt to another fixed-width
    // font, which the columns of prices need to line up.
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    // Qt refuses a pixel size of 0, which a very low picture would round to.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(bold ? QFont::Bold : QFont::Medium);
    return font;
}

// Fills `texture` with the 8-bit rows of `image`; forgets it when the driver gives none.
bool upload(Texture& texture, const QImage& image) {
    // QImage pads rows to four bytes.
    if (uploadChannel(texture, TextureFormat::r8, image.width(), image.height(), image.constBits(),
                      static_cast<int>(image.bytesPerLine()), GL_UNSIGNED_BYTE))
        return true;
    texture = Texture();
    return false;
}

}  // namespace

// The first column is for the header, the last for the items and the QR code; draw relies on that
// order. For the layout with side columns at 1920 × 1080 the photo runs from x = 439.2 to 1480.8,
// and the columns, each 385.2 wide, start at 36 and 1498.8, which leaves 18 pixels beside the
// photo and 36 at the edges.
ReceiptLayer::Layout ReceiptLayer::layout(ReceiptSettings::Layout choice, Size size, double unit) {
    const double w = size.width;
    const double h = size.height;
    const double m = 36 * unit;
    if (choice == ReceiptSettings::Layout::full) {
        return {Rect(0, 150 * unit, w, h - 300 * unit),
                {Rect(m, 16 * unit, w / 2, 130 * unit),
                 Rect(w - m - 220 * unit, h - 144 * unit, 220 * unit, 150 * unit)}};
    }
    const double side = 0.21 * w;
    return {Rect(side + m, 0, w - 2 * (side + m), h),
            {Rect(m, m, side - m / 2, h - 2 * m), Rect(0.79 * w - m / 2, m, side - m / 2, h - 2 * m)}};
}

// Local time to the whole second. It is printed and also ends the key, so its precision decides
// how often the masks are redrawn.
QString ReceiptLayer::timeStamp(TimePoint date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy   HH:mm:ss"));
}

// The first line is the title, which draw sets larger and bold.
std::vector<QString> ReceiptLayer::headerLines(TimePoint date) {
    // Counted in minutes since 1970 UTC, so the number does not depend on the time zone.
    const auto minutes = std::chrono::floor<std::chrono::minutes>(date.time_since_epoch()).count();
    // The second remainder keeps times before 1970 from going negative: minute -1 becomes 99999.
    // Numbers start again after 100,000 minutes, about 69 days.
    const long long number = ((minutes % 100000) + 100000) % 100000;
    return {
        QStringLiteral("ORVANE"),
        QStringLiteral("ОКОННЫЙ МАГАЗИН"),
        QStringLiteral("ул. Окон, д. 1"),
        QStringLiteral("ТЕЛ. 000-00-00"),
        QStringLiteral("------------------------"),
        QStringLiteral("ЧЕК № %1").arg(number, 5, 10, QLatin1Char('0')),
        timeStamp(date),
        QStringLiteral("КАССИР: КАМЕРА 01"),
        QStringLiteral("------------------------"),
        QStringLiteral("КАССОВЫЙ ЧЕК"),
        QStringLiteral("ПРИХОД"),
    };
}

// The sums are plain text, so they must be kept in step by hand: 120 + 300 + 2 × 45 is 510, and
// 600 less 510 is 90.
std::vector<QString> ReceiptLayer::itemLines() {
    return {
        QStringLiteral("motion#     1 × 120.00"), QStringLiteral("face#       1 × 300.00"),
        QStringLiteral("eye#        2 ×  45.00"), QStringLiteral("------------------------"),
        QStringLiteral("ИТОГО           510.00"), QStringLiteral("НАЛИЧНЫМИ       600.00"),
        QStringLiteral("СДАЧА            90.00"), QStringLiteral("------------------------"),
    };
}

std::vector<QString> ReceiptLayer::captionLines() {
    return {QStringLiteral("СКАНИРУЙ,"), QStringLiteral("ЧТОБЫ УВИДЕТЬ"), QStringLiteral("В ЦВЕТЕ")};
}

// Whatever changes the drawing has to be in the key, or old masks would stay on screen. The time
// is added even when text is off, so the masks are rebuilt each second in that case too.
std::string ReceiptLayer::keyFor(int width, int height, const ReceiptSettings& settings, TimePoint now) {
    std::string key = std::to_string(width) + "x" + std::to_string(height);
    key += settings.layout == ReceiptSettings::Layout::full ? " full" : " receipt";
    key += settings.text ? " true" : " false";
    key += settings.qr ? " true " : " false ";
    key += timeStamp(now).toStdString();
    return key;
}

// One pixel per module, scaled up only when drawn. Version 0 lets the library pick the smallest
// code that fits; six bytes at level M need 21 × 21 modules. A failed attempt returns a null image
// and keeps nothing, so the next call tries again.
QImage ReceiptLayer::qrCode() {
    if (!qr_.isNull()) return qr_;
    QRcode* code = QRcode_encodeString("orvane", 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (code == nullptr) return {};
    QImage image(code->width, code->width, QImage::Format_Grayscale8);
    if (!image.isNull()) {
        image.fill(0);
        for (int y = 0; y < code->width; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < code->width; ++x) {
                // Bit 0 of a module byte marks it dark, and dark means ink here, which is 255 in
                // the mask.
                if (code->data[y * code->width + x] & 1) row[x] = 255;
            }
        }
        qr_ = image;
    }
    // Reached with or without an image, so the library's code is released either way.
    QRcode_free(code);
    return qr_;
}

ReceiptLayer::Bitmaps ReceiptLayer::draw(int width, int height, const ReceiptSettings& settings,
                                         TimePoint now) {
    Bitmaps out{QImage(width, height, QImage::Format_Grayscale8),
                QImage(width, height, QImage::Format_Grayscale8)};
    // Qt gives a null image for an empty size or when memory runs out; the caller recognises the
    // failure by the null ink bitmap.
    if (out.ink.isNull() || out.paperOnly.isNull()) return {};
    out.ink.fill(0);
    // Starts as bare paper everywhere; the photo area is then set to 0, and there the print kernel
    // lays its dots.
    out.paperOnly.fill(255);
    const double unit = height / 1080.0;
    const Layout shape = layout(settings.layout, Size{double(width), double(height)}, unit);
    {
        QPainter paper(&out.paperOnly);
        paper.fillRect(toQt(shape.photo), Qt::black);
    }

    QPainter ink(&out.ink);
    ink.setPen(Qt::white);
    if (settings.text) {
        const std::vector<QString> header = headerLines(now);
        const std::vector<QString> items = itemLines();
        for (std::size_t c = 0; c < shape.columns.size(); ++c) {
            const Rect& column = shape.columns[c];
            const std::vector<QString>& lines = c == 0 ? header : items;
            // A narrow picture gives narrow columns: the lines shrink to fit theirs rather than
            // run over its edge.
            double widest = 0;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const bool title = c == 0 && i == 0;
                widest = std::max(widest, QFontMetricsF(receiptFont(unit * (title ? 34 : 19), title))
                                              .horizontalAdvance(lines[i]));
            }
            // Measured at full size first: a line of 300 in a column of 240 gives 0.8, which turns
            // 19 pixels into 15 and a title of 34 into 27.
            const double fit = widest > column.width() ? column.width() / widest : 1.0;
            double y = column.minY();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const bool title = c == 0 && i == 0;
                // Shrunk sizes round down, so the whole pixels never outgrow the column.
                const double size =
                    fit < 1 ? std::max(1.0, std::floor(unit * (title ? 34 : 19) * fit)) : unit * (title ? 34 : 19);
                // y is the baseline, so it moves down before the line is drawn.
                y += size * 1.35;
                // Lines that do not fit are left out. In the full layout at 1080 pixels the header
                // column ends at 146: the baselines 61.9, 87.55, 113.2 and 138.85 fit and 164.5
                // does not, so the title and three lines are printed.
                if (y > column.maxY()) break;
                ink.setFont(receiptFont(size, title));
                ink.drawText(QPointF(column.minX(), y), lines[i]);
            }
        }
    }
    if (settings.qr && !shape.columns.empty()) {
        const Rect& column = shape.columns.back();
        const QImage code = qrCode();
        if (!code.isNull()) {
            // The side follows the height but stays within 62 % of a narrow column. The 100 units
            // kept free below the square are for the caption.
            const double side = std::min(150 * unit, 0.62 * column.width());
            const Rect square(column.midX() - side / 2, column.maxY() - side - 100 * unit, side, side);
            // Sharp modules: nearest-neighbour scaling.
            ink.setRenderHint(QPainter::SmoothPixmapTransform, false);
            // The image is opaque, so its light modules also clear any text line that reached into
            // the square.
            ink.drawImage(toQt(square), code);
            const Rect box(column.minX(), square.maxY() + 4 * unit, column.width(), 110 * unit);
            const QFont font = receiptFont(19 * unit, false);
            ink.setFont(font);
            const QFontMetricsF metrics(font);
            double y = box.minY();
            for (const QString& line : captionLines()) {
                y += 19 * unit * 1.35;
                if (y > box.maxY()) break;
                ink.drawText(QPointF(box.midX() - metrics.horizontalAdvance(line) / 2, y), line);
            }
        }
    }
    return out;
}

// The pointers lead to members and hold until a later call redraws the masks or the layer is gone.
std::optional<std::pair<const Texture*, const Texture*>> ReceiptLayer::masks(int width, int height,
                                                                             const ReceiptSettings& settings,
                                                                             TimePoint now) {
    std::string key = keyFor(width, height, settings, now);
    // The key is stored before drawing, so after a failure it already matches; the emptied ink_ is
    // what makes the next call try again.
    if (key != key_ || !ink_) {
        key_ = std::move(key);
        ++builds_;
        const Bitmaps bitmaps = draw(width, height, settings, now);
        // Stops at the first failure, and one missing mask discards both, so the pair always comes
        // from the same drawing.
        if (bitmaps.ink.isNull() || !upload(ink_, bitmaps.ink) || !upload(paperOnly_, bitmaps.paperOnly)) {
            // Never hand on masks of an earlier size or key.
            ink_ = Texture();
            paperOnly_ = Texture();
            return std::nullopt;
        }
    }
    if (!ink_ || !paperOnly_) return std::nullopt;
    return std::pair<const Texture*, const Texture*>{&ink_, &paperOnly_};
}

}  // namespace orvane
