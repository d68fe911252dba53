/*
 * Works out how heavy a take is and words its size, and reduces a recorded picture to a thumbnail.
 * The model-based functions first choose a screen, derive the file's pixels from it and the take
 * settings, and then grade that size together with the frame rate.
 */
#include "app/ui/cards/record_file_label.h"

#include <QColorSpace>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/model/app_model.h"
#include "app/model/app_screen.h"
#include "app/ui/kit/ui_text.h"
#include "platform/log/machine.h"

namespace orvane {

RecordScreen RecordScreen::of(const AppModel& model) {
    if (const auto& setup = model.recordSetupScreen()) return {setup->size, setup->scale};
    if (const auto stage = AppScreen::current()) return {stage->frame.size, stage->scale};
    return {{2560, 1440}, 2};
}

int FileLabel::loadGrade(Size pixels, std::int64_t fps, bool weak) {
    // 1920 × 1080 at 30 frames a second is one unit of work.
    const double rate = pixels.width * pixels.height * static_cast<double>(fps) / 62'208'000.0;
    // At 60 frames a second 1920 × 1080 gives 2.0 and grade 2, while 3840 × 2160 gives 8.0 and
    // grade 3.
    const int grade = rate <= 1.2 ? 1 : rate <= 4.5 ? 2 : 3;
    return grade + (weak ? 1 : 0);
}

QString FileLabel::loadWord(int grade) {
    if (grade == 1) return uiText("легко");
    if (grade == 2) return uiText("средне");
    // Also covers grade 4, which loadGrade() gives for a heavy take on a weak machine.
    return uiText("тяжело");
}

Size FileLabel::pixels(const AppModel& model) {
    const RecordScreen screen = RecordScreen::of(model);
    return model.recordSettings().region(screen.size, screen.scale).pixels;
}

QString FileLabel::shortText(Size pixels) {
    const double side = std::trunc(std::min(pixels.width, pixels.height));
    // Must come before the cast below, since a non-finite double has no integer value.
    if (!std::isfinite(side)) return QStringLiteral("—");
    if (side == 2160) return QStringLiteral("4K");
    return QString::number(static_cast<long long>(side)) + QStringLiteral("p");
}

bool FileLabel::heavy(const AppModel& model, bool weak) {
    // The grade is not limited, so a medium take counts as heavy on a weak machine: 2 + 1 = 3.
    return loadGrade(pixels(model), model.recordSettings().fps, weak) > 2;
}

bool FileLabel::heavy(const AppModel& model) { return heavy(model, Machine::shared().isWeak); }

QString RecordFormat::weight(std::int64_t m, const QLocale& locale) {
    if (m <= 999) return uiText("≈%1 МБ/мин", {QString::number(m)});
    return uiText("≈%1 ГБ/мин", {locale.toString(static_cast<double>(m) / 1000.0, 'f', 1)});
}

std::optional<QImage> RecordFormat::thumbnail(const QImage& picture) {
    if (picture.isNull() || picture.width() < 1) return std::nullopt;
    // A 1920 × 1080 picture gives 135. The product is taken in 64 bits so a tall picture cannot
    // overflow it, and a very wide one still gets one row.
    const int height =
        std::max(1, static_cast<int>(static_cast<long long>(picture.height()) * 240 / picture.width()));
    QImage out(240, height, QImage::Format_RGBA8888_Premultiplied);
    if (out.isNull()) return std::nullopt;
    out.setColorSpace(QColorSpace::SRgb);
    out.fill(Qt::transparent);
    QImage source = picture;
    // A picture without a valid colour space is drawn with its values unchanged.
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace::SRgb) {
        source = source.convertedToColorSpace(QColorSpace::SRgb);
    }
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(0, 0, 240, height), source);
    // Ends painting before the image is copied into the result.
    p.end();
    return out;
}

}  // namespace orvane
